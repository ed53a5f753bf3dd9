#include "terminal/firmware/disk_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace terminal {
namespace {

constexpr char kMagic[8] = {'T', 'S', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kEndField = 16;
constexpr uint64_t kEntryHeaderSize = 16;
constexpr std::string_view kSuffix = ":journal";
constexpr size_t kCopyBlock = size_t{1} << 20;

void PutU64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetU64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

bool WriteAll(int fd, const uint8_t* data, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t count = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* out, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t count = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    out += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

// Copies `length` bytes between two files, in the kernel where it can.
bool CopyRange(int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t length) {
  while (length > 0) {
    auto in = static_cast<off_t>(from_offset);
    auto out = static_cast<off_t>(to_offset);
    ssize_t count = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(std::min<uint64_t>(length, 1u << 30)), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    from_offset += static_cast<uint64_t>(count);
    to_offset += static_cast<uint64_t>(count);
    length -= static_cast<uint64_t>(count);
  }
  if (length == 0) return true;
  // The kernel copy is not available between these files (or stopped):
  // through a buffer. A real error repeats here and fails.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(length, kCopyBlock)));
  while (length > 0) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
    if (!ReadAll(from, block.data(), chunk, from_offset) || !WriteAll(to, block.data(), chunk, to_offset)) {
      return false;
    }
    from_offset += chunk;
    to_offset += chunk;
    length -= chunk;
  }
  return true;
}

bool SyncIf(bool sync, int fd) { return !sync || ::fsync(fd) == 0; }

}  // namespace

std::string DiskJournal::NameFor(std::string_view file_name) { return std::string(file_name) + std::string(kSuffix); }

bool DiskJournal::IsJournalName(std::string_view name) {
  return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

bool DiskJournal::Restore(int journal_fd, int data_fd, bool sync) {
  uint8_t header[kHeaderSize];
  struct stat info;
  if (::fstat(journal_fd, &info) != 0) return false;
  // A journal without its whole header was begun before any change; one
  // without its magic was kept after its change had ended.
  if (static_cast<uint64_t>(info.st_size) < kHeaderSize || !ReadAll(journal_fd, header, kHeaderSize, 0) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return true;
  }
  const uint64_t original_size = GetU64(header + 8);
  const uint64_t end = std::min<uint64_t>(GetU64(header + kEndField), static_cast<uint64_t>(info.st_size));
  for (uint64_t at = kHeaderSize; at + kEntryHeaderSize <= end;) {
    uint8_t entry[kEntryHeaderSize];
    if (!ReadAll(journal_fd, entry, kEntryHeaderSize, at)) return false;
    uint64_t offset = GetU64(entry);
    uint64_t length = GetU64(entry + 8);
    if (length > end - at - kEntryHeaderSize) break;  // cannot happen unless the journal was damaged
    if (!CopyRange(journal_fd, at + kEntryHeaderSize, data_fd, offset, length)) return false;
    at += kEntryHeaderSize + length;
  }
  return ::ftruncate(data_fd, static_cast<off_t>(original_size)) == 0 && SyncIf(sync, data_fd);
}

bool DiskJournal::Recover(int dir_fd, const std::string& file_name, bool sync) {
  const std::string journal_name = NameFor(file_name);
  int journal_fd = ::openat(dir_fd, journal_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (journal_fd < 0) return errno == ENOENT;
  struct stat info;
  bool ok = ::fstat(journal_fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    int data_fd = ::openat(dir_fd, file_name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (data_fd >= 0) {
      ok = ::fstat(data_fd, &info) == 0 && S_ISREG(info.st_mode) && Restore(journal_fd, data_fd, sync);
      ::close(data_fd);
    } else {
      ok = errno == ENOENT;  // the file is gone: nothing to put back
    }
  }
  ::close(journal_fd);
  if (!ok) return false;
  return ::unlinkat(dir_fd, journal_name.c_str(), 0) == 0 && SyncIf(sync, dir_fd);
}

DiskJournal::~DiskJournal() { Close(); }

void DiskJournal::Close() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
  dir_fd_ = -1;
  data_fd_ = -1;
  saved_.clear();
}

bool DiskJournal::Begin(int dir_fd, const std::string& file_name, int data_fd, bool sync, int kept_fd) {
  Close();
  struct stat info;
  const std::string journal_name = NameFor(file_name);
  int fd = kept_fd >= 0 ? kept_fd
                        : ::openat(dir_fd, journal_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::fstat(data_fd, &info) != 0) {
    Discard(dir_fd, file_name, fd);
    return false;
  }
  std::array<uint8_t, kHeaderSize> header{};
  PutU64(header.data() + 8, static_cast<uint64_t>(info.st_size));
  PutU64(header.data() + kEndField, kHeaderSize);
  // The journal and its name are durable before the file changes. A kept
  // journal gets its new fields before its magic, so that a torn header
  // never pairs the magic with an old end.
  bool ok = true;
  if (kept_fd >= 0 && sync) ok = WriteAll(fd, header.data(), header.size(), 0) && SyncIf(sync, fd);
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  ok = ok && WriteAll(fd, header.data(), header.size(), 0) && SyncIf(sync, fd) && SyncIf(sync, dir_fd);
  if (!ok) {
    Discard(dir_fd, file_name, fd);
    return false;
  }
  dir_fd_ = dir_fd;
  data_fd_ = data_fd;
  journal_fd_ = fd;
  journal_name_ = journal_name;
  sync_ = sync;
  original_size_ = static_cast<uint64_t>(info.st_size);
  end_ = kHeaderSize;
  room_ = kHeaderSize;
  if (struct stat own; kept_fd >= 0 && ::fstat(fd, &own) == 0) room_ = static_cast<uint64_t>(own.st_size);
  return true;
}

void DiskJournal::Discard(int dir_fd, const std::string& file_name, int kept_fd) {
  ::unlinkat(dir_fd, NameFor(file_name).c_str(), 0);
  if (kept_fd >= 0) ::close(kept_fd);
}

bool DiskJournal::AppendEntry(uint64_t offset, uint64_t length, const uint8_t* known) {
  uint8_t entry[kEntryHeaderSize];
  PutU64(entry, offset);
  PutU64(entry + 8, length);
  uint8_t end_field[8];
  uint64_t new_end = end_ + kEntryHeaderSize + length;
  PutU64(end_field, new_end);
  bool saved = known != nullptr ? WriteAll(journal_fd_, known, static_cast<size_t>(length), end_ + kEntryHeaderSize)
                                : CopyRange(data_fd_, offset, journal_fd_, end_ + kEntryHeaderSize, length);
  if (!WriteAll(journal_fd_, entry, sizeof entry, end_) || !saved || !SyncIf(sync_, journal_fd_) ||
      !WriteAll(journal_fd_, end_field, sizeof end_field, kEndField) || !SyncIf(sync_, journal_fd_)) {
    // Whatever reached the journal lies past its end field and is never
    // written back; give the room back.
    if (::ftruncate(journal_fd_, static_cast<off_t>(end_)) != 0) {
      // The end field may have moved: keep the journal long, it still
      // matches the data file, which has not changed.
    }
    return false;
  }
  end_ = new_end;
  return true;
}

bool DiskJournal::Protect(uint64_t offset, uint64_t length) { return Save(offset, length, nullptr); }

bool DiskJournal::ProtectKnown(uint64_t offset, std::span<const uint8_t> known) {
  return Save(offset, known.size(), known.data());
}

bool DiskJournal::Save(uint64_t offset, uint64_t length, const uint8_t* known) {
  if (!active()) return false;
  uint64_t start = std::min(offset, original_size_);
  const uint64_t stop = std::min(offset + length, original_size_);
  while (start < stop) {
    auto next = saved_.upper_bound(start);
    if (next != saved_.begin() && std::prev(next)->second > start) {
      start = std::prev(next)->second;  // saved already
      continue;
    }
    uint64_t gap_end = next == saved_.end() ? stop : std::min(stop, next->first);
    if (!AppendEntry(start, gap_end - start, known == nullptr ? nullptr : known + (start - offset))) return false;
    // Merged with its neighbours, so that the map stays small.
    uint64_t merged_start = start;
    uint64_t merged_end = gap_end;
    if (next != saved_.begin() && std::prev(next)->second == start) {
      merged_start = std::prev(next)->first;
      saved_.erase(std::prev(next));
    }
    if (next != saved_.end() && next->first == gap_end) {
      merged_end = next->second;
      saved_.erase(next);
    }
    saved_[merged_start] = merged_end;
    start = gap_end;
  }
  return true;
}

bool JournaledFile::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  return journal_.Protect(offset, data.size()) && file_.WriteAt(offset, data);
}

bool JournaledFile::SetSize(uint64_t size) {
  int64_t old_size = file_.Size();
  if (old_size < 0) return false;
  if (size < static_cast<uint64_t>(old_size) && !journal_.Protect(size, static_cast<uint64_t>(old_size) - size)) {
    return false;
  }
  return file_.SetSize(size);
}

bool DiskJournal::Commit() {
  if (!active()) return true;
  // A change that cannot be made durable is taken back now rather than at
  // the next use.
  if (!SyncIf(sync_, data_fd_)) {
    RollBack();
    return false;
  }
  bool ok = ::unlinkat(dir_fd_, journal_name_.c_str(), 0) == 0 && SyncIf(sync_, dir_fd_);
  Close();
  return ok;
}

int DiskJournal::CommitKeeping() {
  if (!active()) return -1;
  if (!SyncIf(sync_, data_fd_)) {
    RollBack();
    return -1;
  }
  // With its magic gone the journal is no journal any more: that is the
  // commit, as the removal is for Commit.
  const uint8_t cleared[sizeof kMagic] = {};
  if (!WriteAll(journal_fd_, cleared, sizeof cleared, 0) || !SyncIf(sync_, journal_fd_)) {
    if (::unlinkat(dir_fd_, journal_name_.c_str(), 0) == 0) SyncIf(sync_, dir_fd_);
    Close();
    return -1;
  }
  int fd = journal_fd_;
  journal_fd_ = -1;
  Close();
  return fd;
}

bool DiskJournal::RollBack() {
  if (!active()) return true;
  bool ok = Restore(journal_fd_, data_fd_, sync_) && ::unlinkat(dir_fd_, journal_name_.c_str(), 0) == 0;
  if (ok) SyncIf(sync_, dir_fd_);
  Close();
  return ok;
}

}  // namespace terminal
