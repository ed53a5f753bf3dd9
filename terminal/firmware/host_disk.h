// The terminal's disk as a host directory.
//
// The directory is the disk's root and the current directory of every
// program run. DOS names are matched without regard to case against what the
// directory holds, so a file created as "ORDER.txt" is found as "Order.txt"
// and no second file appears. A name that would leave the root (an absolute
// path, a drive letter, a ".." that climbs out) does not open, and neither
// does a link in the directory or anything that is not a regular file.
//
// Every change of a file's bytes or length runs under a rollback journal
// (disk_journal.h): it begins with the first change through a handle and
// ends when the last handle that changed the file is closed, so an
// operation that opens, changes and closes a file is whole or absent
// whatever moment the process dies at. A change that fails (a full disk, a
// write error) takes the file back at once to where the journal began, and
// the handles that took part change nothing more until they are closed. A
// journal left behind is rolled back at the next open of its file and when
// the disk is set up.
//
// A change is durable (with sync) when the close that ends it returns true:
// a sync or a write that fails at its end rolls it back, and the close says
// so. Opening a file with kCreate empties it under the journal, and a file
// that an open creates is removed again when its change is rolled back. The
// directory is synced when a name appears or goes (a creation, a removal, a
// rename), never for a change of a file's bytes. A file's journal stays,
// cleared, for its next change while the disk lives, so that a change of a
// file changed before costs no directory sync.
//
// Of several entries that differ only in the case of their letters (say
// "Order.txt" and "ORDER.txt", which DOS could not hold), every DOS name
// reaches the one first in byte order (capitals before small letters):
// name_cache.h. Names longer than kLongestDosName do not open.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/firmware/beneath.h"
#include "terminal/firmware/disk_journal.h"
#include "terminal/firmware/firmware.h"
#include "terminal/firmware/host_calls.h"
#include "terminal/firmware/name_cache.h"
#include "terminal/firmware/seek_services.h"

namespace terminal {

class HostDisk : public Files {
 public:
  // With `sync`, journals and changed files are made durable (fsync) before
  // a change is done and when it ends; without, a killed process still
  // loses nothing, but a power loss may.
  explicit HostDisk(std::filesystem::path root, bool sync = true);
  ~HostDisk() override;
  HostDisk(const HostDisk&) = delete;
  HostDisk& operator=(const HostDisk&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The system calls the disk makes, where tests set faults.
  HostCalls& calls() { return calls_; }

  // The host path of an existing file or directory for a DOS name, matched
  // without regard to case; nullopt when it does not exist or leaves the root.
  std::optional<std::filesystem::path> Find(std::string_view dos_name) const;
  // The host path under which `dos_name` is to be created: the existing
  // file's path when there is one, else the name as given in its (existing)
  // directory; nullopt when the name leaves the root or has no directory.
  std::optional<std::filesystem::path> PathForCreate(std::string_view dos_name) const;

  std::optional<int> Open(std::string_view name, Mode mode) override;
  bool Close(int handle) override;
  long Read(int handle, std::span<uint8_t> out) override;
  long Write(int handle, std::span<const uint8_t> data) override;
  long Seek(int handle, long offset, Whence whence) override;
  bool Remove(std::string_view name) override;
  bool Exists(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  std::optional<int> Duplicate(int handle) override;
  bool DuplicateTo(int handle, int target) override;
  bool Resize(int handle, uint32_t size) override;
  DiskSpace FreeSpace() override;

  SeekResult SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) override;
  SeekResult SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                         bool forward) override;
  SeekResult InsertBytes(int handle, uint32_t count) override;
  SeekResult DeleteBytes(int handle, uint32_t count) override;
  std::optional<FileStamp> Stamp(int handle) override;

  // The host descriptor behind a handle, or -1. Its own offset is not the
  // handle's position (the disk reads and writes at positions it keeps).
  int HostDescriptor(int handle) const;

 private:
  using FileKey = std::pair<dev_t, ino_t>;
  struct OpenFile {
    HostFd fd;
    HostFd dir;  // the directory that holds the file, for its journal; none: the root
    std::string leaf;
    // The handle's position, shared with its duplicates as DOS shares it.
    // Reads and writes go to it with positioned calls, so a seek costs no
    // system call; the descriptor's own offset is not used.
    std::shared_ptr<uint64_t> position = std::make_shared<uint64_t>(0);
    FileKey key;
    bool readable = false;
    bool writable = false;
    bool append = false;
    // Its change was rolled back: further changes are refused until it is
    // closed, so that no later step of the failed operation (or a repair
    // it attempts) lands on the file as it was put back.
    bool failed = false;
  };
  // The change in progress on one file and the handles that take part.
  struct Change {
    explicit Change(HostCalls& calls) : journal(calls) {}
    HostFd dir;
    HostFd data;
    std::string leaf;
    DiskJournal journal;
    std::set<int> handles;
  };
  // A journal kept, cleared, after its change for the file's next change:
  // that change creates no name (and syncs no directory), and its writes
  // land in room already allocated.
  struct KeptJournal {
    HostFd dir;
    std::string leaf;
    int fd = -1;
  };
  // Each holds a descriptor open; the oldest goes beyond this.
  static constexpr size_t kMostKeptJournals = 16;
  // A cut of bytes saves this much before them with the rest, since a
  // caller that shortens a line in place rewrites what lies just before the
  // cut next (the record store its new record), which then needs no entry
  // and no sync of its own.
  static constexpr int64_t kRewriteBeforeCut = 4096;

  // The directory and name of a DOS name's host path beneath the root.
  std::optional<PlaceBeneath> Place(const std::optional<std::filesystem::path>& path);
  int RootFd();
  // The directory that holds an open file.
  int DirFd(const OpenFile& file);
  // Opens an existing file named at the root exactly as it is spelled there
  // and left with no journal of another change, without the name lookup;
  // nullopt sends the open the full way.
  std::optional<int> OpenAtRoot(std::string_view name, Mode mode);
  // Opens a file that does not exist yet, creating it under a journal that
  // removes it again when the change is rolled back.
  std::optional<int> OpenCreating(PlaceBeneath place, Mode mode);
  int AddHandle(OpenFile file);
  OpenFile* Handle(int handle);
  // The change of the handle's file, begun when there is none; null when
  // no journal can be written.
  Change* BeginChange(int handle, OpenFile& file);
  // Commits (durably, with sync) or rolls back; true when committed.
  bool EndChange(const FileKey& key, bool commit);
  void Keep(const FileKey& key, HostFd dir, const std::string& leaf, int fd);
  // Syncs the directories of a rename, each once.
  bool SyncDirectories(int first, int second);
  // Removes the kept journal of a file, if any.
  void DiscardKept(const FileKey& key);
  // Rolls back a journal left behind for a file no handle changes now.
  bool RecoverLeftBehind(const PlaceBeneath& place);
  void RecoverTree(int dir_fd, int depth);
  // Runs a seek service on the handle's file at its position and leaves the
  // position where the service says.
  template <typename Service>
  SeekResult AtPosition(int handle, Service service);
  // The same for a service that changes the file: every byte it overwrites
  // or cuts is journaled first (with sync, all from `protect_from` to the
  // end at once), and a failure rolls the change back.
  template <typename Service>
  SeekResult Changing(int handle, int64_t protect_from, Service service);

  HostCalls calls_;
  std::filesystem::path root_;
  HostFd root_fd_;
  bool sync_;
  mutable NameCache names_;  // lookups change only what the cache holds
  SeekServices services_;
  std::map<int, OpenFile> handles_;  // DOS handle -> open file
  std::map<FileKey, std::unique_ptr<Change>> changes_;
  std::map<FileKey, KeptJournal> kept_;
  int next_handle_ = 5;  // 0 to 4 are DOS's standard devices
};

}  // namespace terminal
