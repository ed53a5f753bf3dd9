// The rollback journal of one data file on the disk.
//
// Before a change overwrites or cuts bytes of the file, their original
// content is copied into a journal file beside it, together with the file's
// original length; when the change is complete the journal is removed. A
// journal found later (the process was killed or the machine lost power)
// holds everything needed to put the file back exactly as it was: its saved
// bytes are written back and the file is cut to its original length.
// Writing the saved bytes back again gives the same file, so a rollback that
// is itself interrupted is simply repeated.
//
// Journal file, all numbers little-endian (frozen, journals outlive the
// process that wrote them):
//   0  8 bytes  magic "TSKJRNL1"
//   8  u64      the data file's length when the journal was begun
//  16  u64      end of the last complete entry (the entries end here)
//  24  u64      0
//  32  entries: u64 offset, u64 length, then `length` original bytes
// An entry counts only once the end field covers it, so a torn entry is
// never written back. With sync on, each entry is made durable before the
// end field moves, and the end field before the data file changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "terminal/firmware/seek_services.h"

namespace terminal {

class DiskJournal {
 public:
  // The journal's name beside a data file: no DOS name reaches it, because
  // DOS names cannot hold ':'.
  static std::string NameFor(std::string_view file_name);
  static bool IsJournalName(std::string_view name);

  // Rolls the journal of the data file `file_name` in `dir_fd`, when there
  // is one, back into that file and removes it. True when there was none or it was rolled back; false
  // when it could not be (the journal stays for the next try).
  static bool Recover(int dir_fd, const std::string& file_name, bool sync);

  DiskJournal() = default;
  ~DiskJournal();
  DiskJournal(const DiskJournal&) = delete;
  DiskJournal& operator=(const DiskJournal&) = delete;

  // Starts a journal for the data file `file_name` in `dir_fd`, open as
  // `data_fd` (readable and writable; borrowed, it must outlive the journal
  // or the journal must end first). `kept_fd`, when given, is that file's
  // journal kept by CommitKeeping, whose room is used again (the journal
  // takes it over). False (and nothing changed) when the journal cannot be
  // written.
  bool Begin(int dir_fd, const std::string& file_name, int data_fd, bool sync, int kept_fd = -1);
  bool active() const { return journal_fd_ >= 0; }

  // Saves the bytes of [offset, offset + length) that lie inside the
  // original length and are not saved yet. False when they could not be
  // saved; the caller must then not change them.
  bool Protect(uint64_t offset, uint64_t length);
  // The same with the bytes' current content given.
  bool ProtectKnown(uint64_t offset, std::span<const uint8_t> known);

  // Bytes the journal holds.
  uint64_t size() const { return end_; }
  // Bytes its file takes: what it holds, or more when it was kept from an
  // earlier, larger change.
  uint64_t room() const { return std::max(end_, room_); }

  // The change is complete: the data file is made durable (with sync) and
  // the journal removed.
  bool Commit();
  // The same, but the journal's file stays with its header no longer valid,
  // so that the next change of the file writes into room already allocated;
  // the open journal goes to the caller. -1 when the change could not be
  // made durable (it was rolled back) or the journal could not be kept (it
  // was removed as by Commit).
  int CommitKeeping();
  // Removes a journal kept by CommitKeeping and closes it.
  static void Discard(int dir_fd, const std::string& file_name, int kept_fd);
  // The file goes back to its content when Begin was called, and the
  // journal is removed.
  bool RollBack();

 private:
  // Saves [offset, offset + length), from `known` (its current content)
  // when given, else from the data file.
  bool AppendEntry(uint64_t offset, uint64_t length, const uint8_t* known);
  bool Save(uint64_t offset, uint64_t length, const uint8_t* known);
  // Writes the saved bytes of the journal back into the data file and cuts
  // it to its original length.
  static bool Restore(int journal_fd, int data_fd, bool sync);
  void Close();

  int dir_fd_ = -1;
  int data_fd_ = -1;
  int journal_fd_ = -1;
  std::string journal_name_;
  bool sync_ = true;
  uint64_t original_size_ = 0;
  uint64_t end_ = 0;
  uint64_t room_ = 0;  // the journal file's length when it was taken over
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
