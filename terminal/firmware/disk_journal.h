// The rollback journal of one data file on the disk.
//
// Before a change overwrites or cuts bytes of the file, their original
// content is copied into a journal file beside it, together with the file's
// original length (or the mark that the change creates the file). A journal
// found later (the process was killed or the machine lost power) holds
// everything needed to put the file back exactly as it was: its saved bytes
// are written back and the file is cut to its original length, or the file
// the change created is removed. Writing the saved bytes back again gives
// the same file, so a rollback that is itself interrupted is simply repeated.
//
// Journal file, all numbers little-endian (frozen, journals outlive the
// process that wrote them):
//   header, 32 bytes:
//    0  8 bytes  magic "TSKJRNL2"
//    8  u64      the data file's length when the journal was begun
//   16  u32      flags: bit 0 the change creates the data file
//   20  u32      salt, drawn for each journal begun
//   24  u32      0
//   28  u32      CRC-32C of bytes 0 to 27
//   entries from 32, one after the other, each:
//    0  u64      offset in the data file
//    8  u64      length
//   16  u32      CRC-32C of the salt (4 bytes), bytes 0 to 15 and the saved bytes
//   20  u32      0
//   24  `length` original bytes
// The journal is made durable (with sync) before the data file's first
// change and after each entry, so every byte the data file has lost is in a
// whole entry. What a torn write or a power loss leaves of the journal is
// therefore never taken for more than it is: a header whose checksum fails
// means the file had not changed yet, and the journal is removed without
// touching it; the entries are written back up to the first whose checksum
// fails (a torn entry, or one left from an earlier change, whose salt
// differs), since its bytes and all after it were saved for changes that
// had not begun.
//
// A journal of the earlier layout (magic "TSKJRNL1": the original length,
// the end of its last whole entry, entries without checksums), left by an
// earlier build, is rolled back as that build would have.
//
// A committed journal is not removed but cleared (its header zeroed, which
// no checksum matches), so that the file's next change reuses it without
// creating a name in the directory again.
//
// The process that makes a change holds a lock on its journal (flock)
// from before its header is written until the change ends; a journal found
// locked belongs to a change in progress elsewhere and is not rolled back.
// Apart from its file's removal, a journal is removed only under its lock,
// by a holder that has checked that its name still leads to it, so a
// change that waited for the lock (another disk looking the journal over)
// and finds its journal gone makes a new one, and no disk ever takes a live
// change's journal for one left behind. The lock goes with the process, so
// a journal left by a killed one is rolled back as ever.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "terminal/firmware/host_calls.h"
#include "terminal/firmware/seek_services.h"

namespace terminal {

class DiskJournal {
 public:
  // The journal's name beside a data file: no DOS name reaches it, because
  // DOS names cannot hold ':'.
  static std::string NameFor(std::string_view file_name);
  static bool IsJournalName(std::string_view name);
  // Whether the journal file at `path` would put anything back.
  static bool HoldsChange(const std::filesystem::path& path);

  // Rolls the journal of the data file `file_name` in `dir_fd`, when there
  // is one, back into that file and removes it. True when there was none or
  // it was rolled back; false when it could not be (the journal stays for
  // the next try).
  static bool Recover(HostCalls& calls, int dir_fd, const std::string& file_name, bool sync);

  // `calls` borrowed; it must outlive the journal.
  explicit DiskJournal(HostCalls& calls) : calls_(calls) {}
  ~DiskJournal();
  DiskJournal(const DiskJournal&) = delete;
  DiskJournal& operator=(const DiskJournal&) = delete;

  // Starts a journal for the data file `file_name` in `dir_fd`, open as
  // `data_fd` (readable and writable; borrowed, it must outlive the journal
  // or the journal must end first). `kept_fd`, when given, is that file's
  // journal kept by Commit, which is used again (the journal takes it
  // over). False (and nothing changed) when the journal cannot be written.
  bool Begin(int dir_fd, const std::string& file_name, int data_fd, bool sync, int kept_fd = -1);
  // The same for a data file that does not exist yet: its rollback removes
  // it. The file is created after this, and its descriptor given to
  // SetData before its first change.
  bool BeginCreation(int dir_fd, const std::string& file_name, bool sync);
  void SetData(int data_fd) { data_fd_ = data_fd; }
  bool active() const { return journal_fd_ >= 0; }

  // Saves the bytes of [offset, offset + length) that lie inside the
  // original length and are not saved yet, and makes the journal ready for
  // a change of them. False when that failed; the caller must then not
  // change them.
  bool Protect(uint64_t offset, uint64_t length);
  // The same with the bytes' current content given.
  bool ProtectKnown(uint64_t offset, std::span<const uint8_t> known);
  // The journal made durable (with sync) before a change that saves
  // nothing (a growth, an append). Protect does it too.
  bool Ready();

  // Bytes the journal holds.
  uint64_t size() const { return end_; }

  // The change is complete: the data file (and the name of a file the
  // change created) made durable, then the journal cleared. True when the
  // change is durable; `kept_fd` then receives the open journal, which the
  // caller keeps for the file's next change or gives to Discard. False when
  // it could not be made durable: the file was rolled back (or, when even
  // that failed, the journal stays for the next start).
  bool Commit(int& kept_fd);
  // Removes a journal kept by Commit and closes it.
  static void Discard(HostCalls& calls, int dir_fd, const std::string& file_name, int kept_fd);
  // The file goes back to its content when Begin was called (a created one
  // is removed), and the journal is removed.
  bool RollBack();

 private:
  bool Start(int dir_fd, const std::string& file_name, int data_fd, bool sync, int kept_fd, bool creates);
  bool WriteHeader();
  // Saves [offset, offset + length), from `known` (its current content)
  // when given, else from the data file.
  bool AppendEntry(uint64_t offset, uint64_t length, const uint8_t* known);
  bool Save(uint64_t offset, uint64_t length, const uint8_t* known);
  void Close();

  HostCalls& calls_;
  int dir_fd_ = -1;
  int data_fd_ = -1;
  int journal_fd_ = -1;
  std::string file_name_;
  bool sync_ = true;
  bool creates_ = false;
  bool dirty_ = false;     // written since it was last made durable
  bool new_name_ = false;  // its name (or the created file's) not yet durable in the directory
  uint32_t salt_ = 0;
  uint64_t original_size_ = 0;
  uint64_t end_ = 0;
  std::map<uint64_t, uint64_t> saved_;  // start -> end of ranges saved, disjoint
};

// A data file under change, for the seek services: every write and every cut
// saves the bytes it overwrites in the journal first (from what the service
// says they hold, else read from the file), so no move can destroy a byte
// the journal does not have.
class JournaledFile : public BlockFile {
 public:
  // Both borrowed.
  JournaledFile(BlockFile& file, DiskJournal& journal) : file_(file), journal_(journal) {}

  long ReadAt(uint64_t offset, std::span<uint8_t> out) override { return file_.ReadAt(offset, out); }
  bool WriteAt(uint64_t offset, std::span<const uint8_t> data) override;
  int64_t Size() override { return file_.Size(); }
  bool SetSize(uint64_t size) override;
  bool Overwriting(uint64_t offset, std::span<const uint8_t> known) override {
    return journal_.ProtectKnown(offset, known);
  }

 private:
  BlockFile& file_;
  DiskJournal& journal_;
};

}  // namespace terminal
