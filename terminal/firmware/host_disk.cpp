/*
 * Serves DOS file handles from a host directory, with at most one open change per file, found by
 * device and inode. Open resolves a name to a parent directory and a leaf, rolls back a journal
 * left there and records a handle. The first write, resize, insert or delete starts a change;
 * later ones join it, and closing the last handle that took part commits it. A step of it that
 * fails rolls all of it back and marks those handles failed. Reads and searches go straight to the
 * file, so they see a change before it is committed.
 */
#include "terminal/firmware/host_disk.h"

#include "terminal/firmware/directory_stamp.h"
#include "terminal/firmware/journal_free_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace terminal {
namespace {

// The components of a DOS name relative to the root, with "." dropped and
// ".." applied; nullopt for a name that is absolute, has a drive or climbs out.
std::optional<std::vector<std::string>> SplitDosName(std::string_view name) {
  if (name.empty() || name.size() > kLongestDosName || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs once more when start equals the size, so a trailing separator yields an empty part, which
  // is dropped. "A\.\B" and "A/B" both give A, B; "A\..\..\X" pushes A, pops it and is refused at
  // the second "..", before X is looked at.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  // A name such as "A\.." comes down to the root itself, which is no file.
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace

// The root may not exist yet: a failed open here is tried again by the next call of RootFd.
HostDisk::HostDisk(std::filesystem::path root, bool sync) : root_(std::move(root)), sync_(sync) { RootFd(); }

int HostDisk::RootFd() {
  // Opened at the first use once the directory exists; journals left
  // behind anywhere on the disk are rolled back then.
  if (!root_fd_.ok()) {
    root_fd_ = HostFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_fd_.ok()) RecoverTree(root_fd_.get(), 0);
  }
  return root_fd_.get();
}

// Handles go first, because closing them commits their changes and a commit can add to the kept
// journals, which are then discarded.
HostDisk::~HostDisk() {
  while (!handles_.empty()) Close(handles_.begin()->first);
  while (!kept_.empty()) DiscardKept(kept_.begin()->first);
}

// Walks down from the root one component at a time, replacing each with the spelling the host
// directory has for it. The first component without a match ends the search.
std::optional<std::filesystem::path> HostDisk::Find(std::string_view dos_name) const {
  auto parts = SplitDosName(dos_name);
  if (!parts) return std::nullopt;
  std::filesystem::path path = root_;
  for (const std::string& part : *parts) {
    auto found = names_.Find(path, part);
    if (!found) return std::nullopt;
    path = *found;
  }
  return path;
}

// An existing file wins under whatever case it is spelled, so creating "a.txt" beside "A.TXT"
// reuses the latter. Otherwise only the last component may be missing: the directories before it
// must exist, and the new leaf keeps the caller's spelling.
std::optional<std::filesystem::path> HostDisk::PathForCreate(std::string_view dos_name) const {
  if (auto existing = Find(dos_name)) return existing;
  auto parts = SplitDosName(dos_name);
  if (!parts) return std::nullopt;
  std::filesystem::path dir = root_;
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    auto found = names_.Find(dir, (*parts)[i]);
    if (!found) return std::nullopt;
    dir = *found;
  }
  return dir / parts->back();
}

// Callers work from the parent's descriptor and a leaf rather than from a full path, so their
// steps on one name all refer to the same directory.
std::optional<PlaceBeneath> HostDisk::Place(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return OpenParentBeneath(calls_, RootFd(), path->lexically_relative(root_));
}

// True means the caller may go on with the file. The check by device and inode matters because
// recovering a journal of this disk's own would undo a change still in progress.
bool HostDisk::RecoverLeftBehind(const PlaceBeneath& place) {
  // With no change open and no journal kept, a journal found here cannot be this disk's own, so
  // the stat is spared.
  if (changes_.empty() && kept_.empty()) return DiskJournal::Recover(calls_, place.dir.get(), place.leaf, sync_);
  std::optional<struct stat> info = StatAt(place.dir.get(), place.leaf);
  // Our own: a change in progress, or a journal kept for the next one.
  if (info && (changes_.count({info->st_dev, info->st_ino}) != 0 || kept_.count({info->st_dev, info->st_ino}) != 0)) {
    return true;
  }
  return DiskJournal::Recover(calls_, place.dir.get(), place.leaf, sync_);
}

void HostDisk::RecoverTree(int dir_fd, int depth) {
  // Directories at depth 0 to 16 have their own journals recovered; those below are not entered.
  constexpr int kDepthLimit = 16;
  // A directory marked free of journals since its last change is not read.
  struct stat info;
  if (::fstat(dir_fd, &info) != 0) return;
  // Taken, like the stat above, before the directory is read, so that an entry added during the
  // reading counts as later than the search.
  const int64_t searched_at = DirectoryStamp::Now();
  if (std::optional<std::vector<std::string>> marked = ReadJournalFreeMark(dir_fd, info)) {
    if (depth >= kDepthLimit) return;
    // The mark also lists the subdirectories, so the descent goes on without reading this
    // directory. Each of them is still checked by its own mark.
    for (const std::string& name : *marked) {
      HostFd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.ok()) RecoverTree(sub.get(), depth + 1);
    }
    return;
  }
  // A fresh descriptor, since fdopendir takes it over and closedir closes it, while dir_fd stays
  // the caller's. Opening "." also gives the listing a read position of its own.
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> journals;
  std::vector<std::string> subdirectories;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (DiskJournal::IsJournalName(name)) {
      // The journal name of an empty leaf is the bare suffix, so cutting its length leaves the
      // file's name: 9 characters with a suffix of 4 leave the first 5.
      journals.push_back(name.substr(0, name.size() - DiskJournal::NameFor("").size()));
    } else if (entry->d_type == DT_DIR) {
      subdirectories.push_back(name);
    }
  }
  ::closedir(dir);
  // Recovery waits until the listing is closed, because it may add or remove entries in the
  // directory being read.
  for (const std::string& file : journals) DiskJournal::Recover(calls_, dir_fd, file, sync_);
  // A directory that held journals gets no mark this time, so the next start reads it in full
  // again.
  if (journals.empty()) WriteJournalFreeMark(dir_fd, info, searched_at, subdirectories);
  if (depth >= kDepthLimit) return;
  for (const std::string& name : subdirectories) {
    HostFd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.ok()) RecoverTree(sub.get(), depth + 1);
  }
}

// A shortcut for Open: nullopt means only that the full path must decide, not that the file is
// missing. The handle gets no directory of its own, which DirFd reads as the root.
std::optional<int> HostDisk::OpenAtRoot(std::string_view name, Mode mode) {
  if (name.empty() || name.size() > kLongestDosName || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      RootFd() < 0) {
    return std::nullopt;
  }
  // Only the spelling that every DOS name of the file reaches.
  std::optional<std::filesystem::path> chosen = names_.Find(root_, name);
  // Asking for "data.txt" where the disk has "DATA.TXT" ends here and is left to the full open.
  if (!chosen || chosen->filename() != name) return std::nullopt;
  OpenFile file;
  file.readable = mode != Mode::kWrite;
  file.writable = mode != Mode::kRead;
  file.leaf = std::string(name);
  struct stat info;
  file.fd = OpenRegularAt(calls_, root_fd_.get(), file.leaf, mode == Mode::kRead ? O_RDONLY : O_RDWR, 0644, &info);
  if (!file.fd.ok()) return std::nullopt;
  file.key = {info.st_dev, info.st_ino};
  // Without a journal beside it, or with one that is this disk's own, the
  // file is whole as it stands; a journal left behind is rolled back by the
  // full open.
  if (changes_.count(file.key) == 0 && kept_.count(file.key) == 0 &&
      (StatAt(root_fd_.get(), DiskJournal::NameFor(file.leaf)) || errno != ENOENT)) {
    return std::nullopt;
  }
  return AddHandle(std::move(file));
}

std::optional<int> HostDisk::Open(std::string_view name, Mode mode) {
  // The common case first: an existing file at the root, named as it is
  // spelled there.
  if (mode == Mode::kRead || mode == Mode::kWrite || mode == Mode::kReadWrite) {
    if (std::optional<int> handle = OpenAtRoot(name, mode)) return handle;
  }
  bool creates = mode == Mode::kCreate || mode == Mode::kAppend || mode == Mode::kReadAppend;
  std::optional<PlaceBeneath> place = Place(creates ? PathForCreate(name) : Find(name));
  // Recovery comes before the existence test below, since a rollback can change what is found
  // under the name.
  if (!place || !RecoverLeftBehind(*place)) return std::nullopt;
  // Only a name that is truly absent is created. Another stat error goes on to the ordinary open,
  // which reports the failure.
  if (creates && !StatAt(place->dir.get(), place->leaf) && errno == ENOENT) return OpenCreating(std::move(*place), mode);
  OpenFile file;
  file.readable = mode != Mode::kWrite && mode != Mode::kAppend;
  file.writable = mode != Mode::kRead;
  file.append = mode == Mode::kAppend || mode == Mode::kReadAppend;
  // Files that are written open for reading as well, so that the journal
  // can save what a change overwrites; appends are placed at the end here.
  // The file exists: kCreate empties it below, under the journal.
  const int flags = mode == Mode::kRead ? O_RDONLY : O_RDWR;
  struct stat info;
  file.fd = OpenRegularAt(calls_, place->dir.get(), place->leaf, flags, 0644, &info);
  // A host file that grants writing but not reading can still serve a mode that never reads, so
  // kWrite and kAppend get a second try.
  if (!file.fd.ok() && errno == EACCES && !file.readable) {
    file.fd = OpenRegularAt(calls_, place->dir.get(), place->leaf, O_WRONLY, 0644, &info);
  }
  if (!file.fd.ok()) return std::nullopt;
  file.key = {info.st_dev, info.st_ino};
  file.dir = std::move(place->dir);
  file.leaf = std::move(place->leaf);
  int handle = AddHandle(std::move(file));
  // The handle must exist before the file is emptied, because Resize works through it and makes
  // the cut part of a change: a rollback brings the old contents back. A file that is empty
  // already starts no change.
  if (mode == Mode::kCreate && info.st_size > 0 && !Resize(handle, 0)) {
    Close(handle);
    return std::nullopt;
  }
  return handle;
}

// Creating the file is itself a change, which the new handle joins at once. Closing the handle
// therefore commits an empty file even if nothing was written to it.
std::optional<int> HostDisk::OpenCreating(PlaceBeneath place, Mode mode) {
  auto change = std::make_unique<Change>(calls_);
  change->dir = place.dir.Duplicate();
  change->leaf = place.leaf;
  // The journal is begun before the file exists, so an interruption right after the creation
  // leaves a journal beside the new file.
  if (!change->dir.ok() || !change->journal.BeginCreation(change->dir.get(), place.leaf, sync_)) return std::nullopt;
  OpenFile file;
  struct stat info;
  file.fd = OpenRegularAt(calls_, place.dir.get(), place.leaf, O_RDWR | O_CREAT | O_EXCL, 0644, &info);
  if (file.fd.ok()) change->data = file.fd.Duplicate();
  // Covers two failures: the data descriptor is set only when both the creation and its
  // duplication succeeded.
  if (!change->data.ok()) {
    change->journal.RollBack();
    return std::nullopt;
  }
  change->journal.SetData(change->data.get());
  file.readable = mode != Mode::kAppend;
  file.writable = true;
  file.append = mode == Mode::kAppend || mode == Mode::kReadAppend;
  file.key = {info.st_dev, info.st_ino};
  file.dir = std::move(place.dir);
  file.leaf = std::move(place.leaf);
  // Copied now, as the file is moved into the handle table on the next line.
  const FileKey key = file.key;
  int handle = AddHandle(std::move(file));
  change->handles.insert(handle);
  changes_.emplace(key, std::move(change));
  return handle;
}

int HostDisk::DirFd(const OpenFile& file) { return file.dir.ok() ? file.dir.get() : RootFd(); }

int HostDisk::AddHandle(OpenFile file) {
  int handle = next_handle_++;
  handles_.emplace(handle, std::move(file));
  return handle;
}

HostDisk::OpenFile* HostDisk::Handle(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

// Returns the file's one change, starting it if there is none, and adds the handle to it. The
// change belongs to changes_, so the pointer is good only until EndChange. Null means that no
// journal could be begun and nothing may be written.
HostDisk::Change* HostDisk::BeginChange(int handle, OpenFile& file) {
  auto it = changes_.find(file.key);
  if (it == changes_.end()) {
    auto change = std::make_unique<Change>(calls_);
    // The change holds descriptors of its own, because the handle that started it may be closed
    // while another handle still takes part.
    change->dir = HostFd(::fcntl(DirFd(file), F_DUPFD_CLOEXEC, 0));
    change->data = file.fd.Duplicate();
    change->leaf = file.leaf;
    int kept_fd = -1;
    if (auto kept = kept_.find(file.key); kept != kept_.end()) {
      // Only while its name still leads to it (nothing else removed it).
      struct stat own;
      std::optional<struct stat> named = StatAt(DirFd(file), DiskJournal::NameFor(file.leaf));
      if (kept->second.leaf == file.leaf && named && ::fstat(kept->second.fd, &own) == 0 &&
          own.st_dev == named->st_dev && own.st_ino == named->st_ino) {
        // Taking the descriptor out leaves -1 behind, so DiscardKept below merely drops the entry.
        // If the name no longer leads to this journal, the descriptor stays and is discarded with
        // it.
        kept_fd = std::exchange(kept->second.fd, -1);
      }
      DiscardKept(file.key);
    }
    if (!change->dir.ok() || !change->data.ok() ||
        !change->journal.Begin(change->dir.get(), file.leaf, change->data.get(), sync_, kept_fd)) {
      return nullptr;
    }
    it = changes_.emplace(file.key, std::move(change)).first;
  }
  it->second->handles.insert(handle);
  return it->second.get();
}

// Commits or rolls back and forgets the change; with none open there is nothing to lose, so the
// answer is true. References to the change end here.
bool HostDisk::EndChange(const FileKey& key, bool commit) {
  auto it = changes_.find(key);
  if (it == changes_.end()) return true;
  Change& change = *it->second;
  int kept_fd = -1;
  bool committed = commit && change.journal.Commit(kept_fd);
  if (!commit) change.journal.RollBack();
  if (!committed) {
    // Each handle that took part must learn of the loss: its later writes are refused and its
    // Close returns false. Handles that only read the file are not marked.
    for (int handle : change.handles) {
      if (OpenFile* file = Handle(handle)) file->failed = true;
    }
  } else if (kept_fd >= 0) {
    // The directory is moved out of the change, so this has to come before the change is erased.
    Keep(key, std::move(change.dir), change.leaf, kept_fd);
  }
  changes_.erase(it);
  return committed;
}

void HostDisk::Keep(const FileKey& key, HostFd dir, const std::string& leaf, int fd) {
  DiscardKept(key);
  // Makes room before inserting. The entry that goes is the first in the map, whatever its age.
  if (kept_.size() >= kMostKeptJournals) DiscardKept(kept_.begin()->first);
  kept_[key] = KeptJournal{std::move(dir), leaf, fd};
}

void HostDisk::DiscardKept(const FileKey& key) {
  auto it = kept_.find(key);
  if (it == kept_.end()) return;
  // The descriptor is -1 when BeginChange has taken the journal over; discarding it then would
  // destroy the one now in use.
  if (it->second.fd >= 0) DiskJournal::Discard(calls_, it->second.dir.get(), it->second.leaf, it->second.fd);
  // Erased by iterator and last, since the key passed in may be a reference into this very entry.
  kept_.erase(it);
}

bool HostDisk::Close(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  bool ok = !it->second.failed;
  auto change = changes_.find(it->second.key);
  // With handles 5 and 6 both writing one file, closing 5 leaves the change open and closing 6
  // commits it. A handle that only reads does not hold the commit back.
  if (change != changes_.end() && change->second->handles.erase(handle) != 0 && change->second->handles.empty()) {
    ok = EndChange(it->second.key, true) && ok;
  }
  // The handle goes last, because EndChange is given a reference to its key and looks handles up
  // to mark them.
  handles_.erase(it);
  return ok;
}

std::optional<FileStamp> HostDisk::Stamp(int handle) {
  OpenFile* file = Handle(handle);
  // While a change is open the bytes can still be written or rolled back, so no stamp could stand
  // for them.
  if (file == nullptr || file->failed || changes_.count(file->key) != 0) return std::nullopt;
  const int64_t now = DirectoryStamp::Now();  // before the file's times are read
  struct stat info;
  if (::fstat(file->fd.get(), &info) != 0) return std::nullopt;
  // The file's modification and change times settle as a directory's do.
  if (!DirectoryStamp::Of(info).SettledAt(now)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size), DirectoryStamp::Nanoseconds(info.st_ctim)};
}

long HostDisk::Read(int handle, std::span<uint8_t> out) {
  OpenFile* file = Handle(handle);
  if (file == nullptr || !file->readable) return -1;
  const off_t offset = static_cast<off_t>(*file->position);
  size_t done = 0;
  // Loops because the host may return less than asked. Only the end of the file gives a short
  // result: 100 bytes wanted with 30 left return 30. An error midway returns -1 and leaves the
  // position where it was, even if some bytes were already read.
  while (done < out.size()) {
    ssize_t count = calls_.Pread(file->fd.get(), out.data() + done, out.size() - done,
                                 static_cast<uint64_t>(offset) + done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  *file->position += done;
  return static_cast<long>(done);
}

long HostDisk::Write(int handle, std::span<const uint8_t> data) {
  OpenFile* file = Handle(handle);
  if (file == nullptr || !file->writable || file->failed) return -1;
  int fd = file->fd.get();
  off_t offset = static_cast<off_t>(*file->position);
  // Each append goes to the current end, whatever Seek set before, and the shared position
  // follows.
  if (file->append) {
    struct stat info;
    if (calls_.Fstat(fd, &info) != 0) {
      // Nothing of a change the handle takes part in (the creation of the
      // file, say) stays.
      if (auto change = changes_.find(file->key); change != changes_.end() && change->second->handles.count(handle)) {
        EndChange(file->key, false);
      }
      return -1;
    }
    offset = info.st_size;
    *file->position = static_cast<uint64_t>(offset);
  }
  // An empty write starts no change, though an append has already moved the position to the end.
  if (data.empty()) return 0;
  Change* change = BeginChange(handle, *file);
  if (change == nullptr) return -1;
  // The old bytes must be in the journal before the first one is overwritten. A failure costs the
  // whole change, not just this write: if three writes succeeded and the fourth fails, all four
  // are undone.
  if (!change->journal.Protect(static_cast<uint64_t>(offset), data.size())) {
    EndChange(file->key, false);
    return -1;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t count = calls_.Pwrite(fd, data.data() + done, data.size() - done, static_cast<uint64_t>(offset) + done);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is treated as an error too, since retrying it might never end.
    if (count <= 0) {
      // A full disk or a write error: nothing of the change stays.
      EndChange(file->key, false);
      return -1;
    }
    done += static_cast<size_t>(count);
  }
  *file->position = static_cast<uint64_t>(offset) + done;
  return static_cast<long>(done);
}

long HostDisk::Seek(int handle, long offset, Whence whence) {
  OpenFile* file = Handle(handle);
  if (file == nullptr) return -1;
  int64_t base = 0;
  if (whence == Whence::kCurrent) {
    base = static_cast<int64_t>(*file->position);
  } else if (whence == Whence::kEnd) {
    struct stat info;
    if (calls_.Fstat(file->fd.get(), &info) != 0) return -1;
    base = info.st_size;
  }
  // A position before the start is refused and leaves the position as it was.
  int64_t position = base + offset;
  // Position 10 moved by -12 gives -2 and is refused. A position past the end of the file is
  // accepted.
  if (position < 0 || position > INT64_MAX / 2) return -1;
  *file->position = static_cast<uint64_t>(position);
  return static_cast<long>(position);
}

// Only a regular file with a single hard link is removed. An open change is committed rather than
// rolled back, so its handles are not marked failed.
bool HostDisk::Remove(std::string_view name) {
  std::optional<PlaceBeneath> place = Place(Find(name));
  if (!place) return false;
  std::optional<struct stat> info = StatAt(place->dir.get(), place->leaf);
  if (!info || !S_ISREG(info->st_mode) || info->st_nlink != 1) return false;
  // The file goes, and with it any change of it in progress.
  EndChange({info->st_dev, info->st_ino}, true);
  DiscardKept({info->st_dev, info->st_ino});
  // The journal goes before the file, so that none is left to be applied to a later file of the
  // same name. Usually there is none, so the result is ignored.
  calls_.UnlinkAt(place->dir.get(), DiskJournal::NameFor(place->leaf).c_str());
  // Gone for good only once the directory is synced: a power loss would
  // bring it back.
  return calls_.UnlinkAt(place->dir.get(), place->leaf.c_str()) == 0 &&
         (!sync_ || calls_.SyncDirectory(place->dir.get()) == 0);
}

bool HostDisk::Exists(std::string_view name) {
  std::optional<PlaceBeneath> place = Place(Find(name));
  if (!place) return false;
  std::optional<struct stat> info = StatAt(place->dir.get(), place->leaf);
  // The same test as in Remove and Rename: directories and files with a second hard link count as
  // absent.
  return info && S_ISREG(info->st_mode) && info->st_nlink == 1;
}

bool HostDisk::Rename(std::string_view from, std::string_view to) {
  std::optional<PlaceBeneath> source = Place(Find(from));
  std::optional<PlaceBeneath> target = Place(PathForCreate(to));
  if (!source || !target) return false;
  std::optional<struct stat> info = StatAt(source->dir.get(), source->leaf);
  if (!info || !S_ISREG(info->st_mode) || info->st_nlink != 1) return false;
  // DOS refuses to rename onto another file; the same file under another
  // spelling of its name is no other file.
  std::optional<struct stat> existing = StatAt(target->dir.get(), target->leaf);
  if (existing && (existing->st_dev != info->st_dev || existing->st_ino != info->st_ino)) return false;
  // The journal keeps the file's name: a change in progress ends first.
  FileKey key{info->st_dev, info->st_ino};
  EndChange(key, true);
  DiscardKept(key);
  // This disk's own journals are gone by now, so one still found was left behind. It is tied to
  // the old name and must be rolled back before the file moves away from it.
  if (!RecoverLeftBehind(*source)) return false;
  if (calls_.RenameAt(source->dir.get(), source->leaf.c_str(), target->dir.get(), target->leaf.c_str()) != 0) {
    return false;
  }
  // Open handles follow the file, because the next change names its journal after their directory
  // and leaf.
  for (auto& [handle, file] : handles_) {
    if (file.key != key) continue;
    file.dir = target->dir.Duplicate();
    file.leaf = target->leaf;
  }
  return SyncDirectories(source->dir.get(), target->dir.get());
}

bool HostDisk::SyncDirectories(int first, int second) {
  if (!sync_) return true;
  struct stat one;
  struct stat two;
  // Within one directory a single sync is enough. If either stat fails, the two count as different
  // and both are synced.
  bool same = ::fstat(first, &one) == 0 && ::fstat(second, &two) == 0 && one.st_dev == two.st_dev &&
              one.st_ino == two.st_ino;
  return calls_.SyncDirectory(first) == 0 && (same || calls_.SyncDirectory(second) == 0);
}

// Sharing the position pointer makes a seek on one handle move the other. The copy joins a change
// only once it writes.
std::optional<int> HostDisk::Duplicate(int handle) {
  OpenFile* file = Handle(handle);
  if (file == nullptr) return std::nullopt;
  OpenFile copy;
  copy.fd = file->fd.Duplicate();
  copy.dir = file->dir.Duplicate();
  // A handle opened at the root has no directory descriptor, so a missing copy is a failure only
  // when there was one to copy.
  if (!copy.fd.ok() || (file->dir.ok() && !copy.dir.ok())) return std::nullopt;
  copy.leaf = file->leaf;
  copy.position = file->position;
  copy.key = file->key;
  copy.readable = file->readable;
  copy.writable = file->writable;
  copy.append = file->append;
  return AddHandle(std::move(copy));
}

bool HostDisk::DuplicateTo(int handle, int target) {
  if (Handle(handle) == nullptr || target < 5) return false;
  if (target == handle) return true;
  std::optional<int> copy = Duplicate(handle);
  if (!copy) return false;
  Close(target);
  auto node = handles_.extract(*copy);
  node.key() = target;
  handles_.insert(std::move(node));
  next_handle_ = std::max(next_handle_, target + 1);
  return true;
}

bool HostDisk::Resize(int handle, uint32_t size) {
  OpenFile* file = Handle(handle);
  if (file == nullptr || !file->writable) return false;
  // The bytes from the new end on are what a cut loses: going from 1000 to 300 saves those from
  // 300. The position is handed back as it came, since AtPosition stores whatever the result
  // holds.
  SeekResult result = Changing(handle, size, [&](BlockFile& block_file, uint64_t position) {
    SeekResult done;
    done.ok = block_file.SetSize(size);
    done.position = static_cast<uint32_t>(position);
    return done;
  });
  return result.ok;
}

DiskSpace HostDisk::FreeSpace() {
  struct statvfs info;
  if (::statvfs(root_.c_str(), &info) != 0) return {};
  // A count too large for 32 bits is held at the maximum instead of wrapping: 5000000000 units are
  // reported as 4294967295.
  auto clamp = [](unsigned long long value) {
    return static_cast<uint32_t>(std::min<unsigned long long>(value, UINT32_MAX));
  };
  return {clamp(info.f_bavail), clamp(info.f_blocks), clamp(info.f_frsize)};
}

// Lends the service the open file and its position, then stores the position it reports, also when
// it fails. An unknown handle yields a result with ok false.
template <typename Service>
SeekResult HostDisk::AtPosition(int handle, Service service) {
  OpenFile* open_file = Handle(handle);
  if (open_file == nullptr) return {};
  // Held: the service may end a change, but the handle stays.
  std::shared_ptr<uint64_t> position = open_file->position;
  SeekResult result;
  {
    DescriptorFile file(calls_, open_file->fd.get());
    result = service(file, *position);
  }
  *position = result.position;
  return result;
}

SeekResult HostDisk::SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
    return services_.SearchByte(file, position, byte, count, forward);
  });
}

SeekResult HostDisk::SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                                 bool forward) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
    return services_.SearchField(file, position, pattern, field, fields, forward);
  });
}

// Runs a service that alters the file inside the handle's change, with its writes passing through
// the journal. If the service fails, the whole change is rolled back, earlier writes included.
template <typename Service>
SeekResult HostDisk::Changing(int handle, int64_t protect_from, Service service) {
  OpenFile* file = Handle(handle);
  if (file == nullptr || !file->writable || file->failed) return {};
  Change* change = BeginChange(handle, *file);
  if (change == nullptr) return {};
  FileKey key = file->key;
  // With sync, everything the move will overwrite goes into the journal in
  // one entry, made durable once; without, the move hands each block's
  // bytes to the journal as it goes, so that they are read only once.
  if (sync_ && !change->journal.Protect(static_cast<uint64_t>(std::max<int64_t>(protect_from, 0)), UINT64_MAX / 2)) {
    EndChange(key, false);
    return {};
  }
  SeekResult result = AtPosition(handle, [&](BlockFile& plain, uint64_t position) {
    JournaledFile journaled(plain, change->journal);
    return service(journaled, position);
  });
  if (!result.ok) EndChange(key, false);
  return result;
}

SeekResult HostDisk::InsertBytes(int handle, uint32_t count) {
  // The move up overwrites everything from the end of the gap on, and the
  // caller fills the gap next: all of it is saved at once.
  long position = Seek(handle, 0, Whence::kCurrent);
  if (position < 0) return {};
  return Changing(handle, int64_t{position},
                  [&](BlockFile& file, uint64_t at) { return services_.Insert(file, at, count); });
}

SeekResult HostDisk::DeleteBytes(int handle, uint32_t count) {
  // The move down overwrites everything from the first deleted byte on.
  long position = Seek(handle, 0, Whence::kCurrent);
  // A delete that must be refused, such as 30 bytes at position 10, does not go through Changing,
  // where the failure would roll back the program's earlier writes to the file.
  if (position < 0 || static_cast<uint64_t>(position) < count) {
    return AtPosition(handle, [&](BlockFile& file, uint64_t at) { return services_.Delete(file, at, count); });
  }
  // Protection starts kRewriteBeforeCut bytes ahead of the first deleted byte. Near the start of
  // the file this goes below 0, and Changing raises it to 0.
  return Changing(handle, int64_t{position} - count - kRewriteBeforeCut,
                  [&](BlockFile& file, uint64_t at) { return services_.Delete(file, at, count); });
}

// The descriptor still belongs to the handle: the caller must not close it, and it ends with the
// handle.
int HostDisk::HostDescriptor(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? -1 : it->second.fd.get();
}

}  // namespace terminal
