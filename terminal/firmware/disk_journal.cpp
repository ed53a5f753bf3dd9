#include "terminal/firmware/disk_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "terminal/firmware/beneath.h"
#include "terminal/firmware/checksum.h"

namespace terminal {
namespace {

constexpr char kMagic[8] = {'T', 'S', 'K', 'J', 'R', 'N', 'L', '2'};
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kEntryHeaderSize = 24;
constexpr uint32_t kCreatesFile = 1;
constexpr std::string_view kSuffix = ":journal";
constexpr size_t kCopyBlock = size_t{1} << 20;

void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutU64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{in[i]} << (8 * i);
  return value;
}
uint64_t GetU64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

bool WriteAll(HostCalls& calls, int fd, const uint8_t* data, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t count = calls.Pwrite(fd, data, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

bool ReadAll(HostCalls& calls, int fd, uint8_t* out, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t count = calls.Pread(fd, out, length, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    out += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

// Copies `length` bytes between two files, in the kernel where it can.
bool CopyRange(HostCalls& calls, int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t length) {
  while (length > 0) {
    ssize_t count = calls.CopyRange(from, &from_offset, to, &to_offset,
                                    static_cast<size_t>(std::min<uint64_t>(length, 1u << 30)));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    length -= static_cast<uint64_t>(count);
  }
  if (length == 0) return true;
  // The kernel copy is not available between these files (or stopped):
  // through a buffer. A real error repeats here and fails.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(length, kCopyBlock)));
  while (length > 0) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
    if (!ReadAll(calls, from, block.data(), chunk, from_offset) ||
        !WriteAll(calls, to, block.data(), chunk, to_offset)) {
      return false;
    }
    from_offset += chunk;
    to_offset += chunk;
    length -= chunk;
  }
  return true;
}

// Whether `name` in `dir_fd` is the file open as `fd`. Every journal name is
// removed only by a holder of the journal's lock that has checked this, so
// a name checked under the lock stays the journal's while it is held.
bool NameLeadsTo(int dir_fd, const std::string& name, int fd) {
  struct stat own;
  struct stat named;
  return ::fstat(fd, &own) == 0 && ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

// How often a change tries to make its journal its own while other disks
// take the name from under it.
constexpr int kMostJournalAttempts = 16;

bool SyncIf(bool sync, HostCalls& calls, int fd) { return !sync || calls.SyncData(fd) == 0; }
bool SyncDirectoryIf(bool sync, HostCalls& calls, int fd) { return !sync || calls.SyncDirectory(fd) == 0; }

// The checksum of an entry: its salt, its offset and length, its bytes.
uint32_t EntryChecksumStart(uint32_t salt, const uint8_t* entry_header) {
  uint8_t salt_bytes[4];
  PutU32(salt_bytes, salt);
  return Crc32c(Crc32c(0, salt_bytes), {entry_header, 16});
}

struct Header {
  uint64_t original_size = 0;
  uint32_t flags = 0;
  uint32_t salt = 0;
  // A journal of the earlier layout, left by an earlier build: magic
  // "TSKJRNL1", the original length, the end of its last whole entry, then
  // entries of u64 offset, u64 length and the bytes, without checksums.
  bool earlier = false;
  uint64_t earlier_end = 0;
};
constexpr char kEarlierMagic[8] = {'T', 'S', 'K', 'J', 'R', 'N', 'L', '1'};

std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header) {
  std::array<uint8_t, kHeaderSize> bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  PutU64(bytes.data() + 8, header.original_size);
  PutU32(bytes.data() + 16, header.flags);
  PutU32(bytes.data() + 20, header.salt);
  PutU32(bytes.data() + 28, Crc32c(0, {bytes.data(), 28}));
  return bytes;
}

// The header, when the journal has a whole and valid one.
std::optional<Header> DecodeHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), kEarlierMagic, sizeof kEarlierMagic) == 0) {
    return Header{GetU64(bytes.data() + 8), 0, 0, true, GetU64(bytes.data() + 16)};
  }
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetU32(bytes.data() + 28) != Crc32c(0, bytes.first(28))) {
    return std::nullopt;
  }
  return Header{GetU64(bytes.data() + 8), GetU32(bytes.data() + 16), GetU32(bytes.data() + 20)};
}

std::optional<Header> ReadHeader(HostCalls& calls, int journal_fd) {
  uint8_t bytes[kHeaderSize];
  if (!ReadAll(calls, journal_fd, bytes, kHeaderSize, 0)) return std::nullopt;
  return DecodeHeader(bytes);
}

// Writes the whole entries of the journal back into the data file, up to the
// first that is not whole, and cuts the file to its original length.
// The same for a journal of the earlier layout: its entries up to its end
// field.
bool RestoreEarlier(HostCalls& calls, int journal_fd, const Header& header, uint64_t size, int data_fd, bool sync) {
  constexpr uint64_t kEarlierEntryHeader = 16;
  const uint64_t end = std::min(header.earlier_end, size);
  for (uint64_t at = kHeaderSize; at + kEarlierEntryHeader <= end;) {
    uint8_t entry[kEarlierEntryHeader];
    if (!ReadAll(calls, journal_fd, entry, kEarlierEntryHeader, at)) return false;
    const uint64_t offset = GetU64(entry);
    const uint64_t length = GetU64(entry + 8);
    if (length > end - at - kEarlierEntryHeader) break;
    if (!CopyRange(calls, journal_fd, at + kEarlierEntryHeader, data_fd, offset, length)) return false;
    at += kEarlierEntryHeader + length;
  }
  return calls.Truncate(data_fd, header.original_size) == 0 && SyncIf(sync, calls, data_fd);
}

bool Restore(HostCalls& calls, int journal_fd, const Header& header, int data_fd, bool sync) {
  struct stat info;
  if (calls.Fstat(journal_fd, &info) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (header.earlier) return RestoreEarlier(calls, journal_fd, header, size, data_fd, sync);
  std::vector<uint8_t> block;
  for (uint64_t at = kHeaderSize; at + kEntryHeaderSize <= size;) {
    uint8_t entry[kEntryHeaderSize];
    if (!ReadAll(calls, journal_fd, entry, kEntryHeaderSize, at)) return false;
    const uint64_t offset = GetU64(entry);
    const uint64_t length = GetU64(entry + 8);
    if (length > size - at - kEntryHeaderSize) break;
    // The whole entry is checked before any of it is written back.
    uint32_t crc = EntryChecksumStart(header.salt, entry);
    block.resize(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(length, 1), kCopyBlock)));
    for (uint64_t done = 0; done < length;) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - done, block.size()));
      if (!ReadAll(calls, journal_fd, block.data(), chunk, at + kEntryHeaderSize + done)) return false;
      crc = Crc32c(crc, {block.data(), chunk});
      done += chunk;
    }
    if (crc != GetU32(entry + 16)) break;
    bool restored = length <= block.size()
                        ? WriteAll(calls, data_fd, block.data(), static_cast<size_t>(length), offset)
                        : CopyRange(calls, journal_fd, at + kEntryHeaderSize, data_fd, offset, length);
    if (!restored) return false;
    at += kEntryHeaderSize + length;
  }
  return calls.Truncate(data_fd, header.original_size) == 0 && SyncIf(sync, calls, data_fd);
}

uint32_t NewSalt() {
  // Differs from the salt of any earlier journal in the same file, which is
  // all it has to do.
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mixed = (static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec)) ^
                   (static_cast<uint64_t>(::getpid()) << 40);
  mixed *= 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32);
}

}  // namespace

std::string DiskJournal::NameFor(std::string_view file_name) { return std::string(file_name) + std::string(kSuffix); }

bool DiskJournal::IsJournalName(std::string_view name) {
  return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

bool DiskJournal::HoldsChange(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t bytes[kHeaderSize] = {};
  in.read(reinterpret_cast<char*>(bytes), kHeaderSize);
  return in.gcount() == static_cast<std::streamsize>(kHeaderSize) && DecodeHeader(bytes).has_value();
}

bool DiskJournal::Recover(HostCalls& calls, int dir_fd, const std::string& file_name, bool sync) {
  const std::string journal_name = NameFor(file_name);
  HostFd journal;
  for (int attempt = 0;; ++attempt) {
    journal = HostFd(calls.OpenAt(dir_fd, journal_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!journal.ok()) return errno == ENOENT;
    struct stat info;
    if (calls.Fstat(journal.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A journal held by a live process (another pdt on the same disk, or a
    // disk above this one) is that process's change in progress: left alone.
    if (calls.Lock(journal.get(), false) != 0) return !ReadHeader(calls, journal.get()).has_value();
    // Held; unless its name went to another journal since it was opened
    // (the one it was removed for), which is looked at instead.
    if (NameLeadsTo(dir_fd, journal_name, journal.get())) break;
    if (attempt + 1 == kMostJournalAttempts) return false;
  }
  // A journal without a valid header was begun (or cleared) while the file
  // had not changed: nothing to put back.
  if (std::optional<Header> header = ReadHeader(calls, journal.get())) {
    if ((header->flags & kCreatesFile) != 0) {
      // The change created the file: it goes, durably, before its journal.
      if (calls.UnlinkAt(dir_fd, file_name.c_str()) != 0 && errno != ENOENT) return false;
      if (!SyncDirectoryIf(sync, calls, dir_fd)) return false;
    } else {
      HostFd data = OpenRegularAt(calls, dir_fd, file_name, O_RDWR);
      if (data.ok()) {
        if (!Restore(calls, journal.get(), *header, data.get(), sync)) return false;
      } else if (errno != ENOENT) {
        return false;  // a file refused (a link, not a regular file) or an error: the journal stays
      }
    }
  }
  return calls.UnlinkAt(dir_fd, journal_name.c_str()) == 0 && SyncDirectoryIf(sync, calls, dir_fd);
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
  return Start(dir_fd, file_name, data_fd, sync, kept_fd, false);
}

bool DiskJournal::BeginCreation(int dir_fd, const std::string& file_name, bool sync) {
  return Start(dir_fd, file_name, -1, sync, -1, true);
}

bool DiskJournal::Start(int dir_fd, const std::string& file_name, int data_fd, bool sync, int kept_fd, bool creates) {
  Close();
  // Locked while the change lasts, so that no other process rolls it back
  // under it, and locked before it says anything. Another disk that looks
  // the journal over holds the lock for a moment and removes a journal it
  // finds empty or cleared: the journal is this change's once its lock is
  // held and its name still leads to it; otherwise a new one is made.
  const std::string journal_name = NameFor(file_name);
  int fd = kept_fd;
  bool made = false;
  for (int attempt = 0;; ++attempt) {
    if (fd < 0) {
      if (attempt >= kMostJournalAttempts) return false;
      fd = calls_.OpenAt(dir_fd, journal_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      made = true;
    }
    if (calls_.Lock(fd, true) != 0) {
      Discard(calls_, dir_fd, file_name, fd);
      return false;
    }
    if (NameLeadsTo(dir_fd, journal_name, fd)) break;
    ::close(fd);
    fd = -1;
  }
  struct stat info{};
  if (!creates && calls_.Fstat(data_fd, &info) != 0) {
    Discard(calls_, dir_fd, file_name, fd);
    return false;
  }
  dir_fd_ = dir_fd;
  data_fd_ = data_fd;
  journal_fd_ = fd;
  file_name_ = file_name;
  sync_ = sync;
  creates_ = creates;
  new_name_ = made;
  salt_ = NewSalt();
  original_size_ = creates ? 0 : static_cast<uint64_t>(info.st_size);
  end_ = kHeaderSize;
  // Made durable with the first entry, or by Ready before a change that
  // saves nothing.
  if (!WriteHeader()) {
    journal_fd_ = -1;
    Discard(calls_, dir_fd, file_name, fd);
    Close();
    return false;
  }
  return true;
}

bool DiskJournal::WriteHeader() {
  std::array<uint8_t, kHeaderSize> header =
      EncodeHeader({original_size_, creates_ ? kCreatesFile : 0, salt_, false, 0});
  dirty_ = true;
  return WriteAll(calls_, journal_fd_, header.data(), header.size(), 0);
}

void DiskJournal::Discard(HostCalls& calls, int dir_fd, const std::string& file_name, int kept_fd) {
  // Only under its lock and while the name still leads to this journal:
  // another program may have removed it since, and a new change of the
  // file made its own. A disk that holds the lock now is looking the empty
  // journal over and removes it itself.
  const std::string name = NameFor(file_name);
  if (kept_fd < 0 || (::flock(kept_fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(dir_fd, name, kept_fd))) {
    calls.UnlinkAt(dir_fd, name.c_str());
  }
  if (kept_fd >= 0) ::close(kept_fd);
}

bool DiskJournal::Ready() {
  if (!active()) return false;
  if (dirty_ && !SyncIf(sync_, calls_, journal_fd_)) return false;
  dirty_ = false;
  // The journal's name (and the name of a file the change creates) must be
  // found after a power loss, or nothing would roll the change back.
  if (new_name_ && !SyncDirectoryIf(sync_, calls_, dir_fd_)) return false;
  new_name_ = false;
  return true;
}

bool DiskJournal::AppendEntry(uint64_t offset, uint64_t length, const uint8_t* known) {
  uint8_t entry[kEntryHeaderSize] = {};
  PutU64(entry, offset);
  PutU64(entry + 8, length);
  uint32_t crc = EntryChecksumStart(salt_, entry);
  const uint64_t data_at = end_ + kEntryHeaderSize;
  // The bytes first, the entry's header with their checksum last.
  if (known != nullptr) {
    crc = Crc32c(crc, {known, static_cast<size_t>(length)});
    if (!WriteAll(calls_, journal_fd_, known, static_cast<size_t>(length), data_at)) return false;
  } else {
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(length, 1), kCopyBlock)));
    for (uint64_t done = 0; done < length;) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - done, block.size()));
      if (!ReadAll(calls_, data_fd_, block.data(), chunk, offset + done)) return false;
      crc = Crc32c(crc, {block.data(), chunk});
      if (!WriteAll(calls_, journal_fd_, block.data(), chunk, data_at + done)) return false;
      done += chunk;
    }
  }
  PutU32(entry + 16, crc);
  dirty_ = true;
  if (!WriteAll(calls_, journal_fd_, entry, sizeof entry, end_)) return false;
  end_ = data_at + length;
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
  return Ready();
}

bool JournaledFile::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  return journal_.Protect(offset, data.size()) && file_.WriteAt(offset, data);
}

bool JournaledFile::SetSize(uint64_t size) {
  int64_t old_size = file_.Size();
  if (old_size < 0) return false;
  const bool cuts = size < static_cast<uint64_t>(old_size);
  if (!(cuts ? journal_.Protect(size, static_cast<uint64_t>(old_size) - size) : journal_.Ready())) return false;
  return file_.SetSize(size);
}

bool DiskJournal::Commit(int& kept_fd) {
  kept_fd = -1;
  if (!active()) return true;
  // A change that cannot be made durable is taken back now rather than at
  // the next use.
  if (!Ready() || !SyncIf(sync_, calls_, data_fd_)) {
    RollBack();
    return false;
  }
  // With its header zeroed the journal is no journal any more: that is the
  // commit.
  const uint8_t cleared[kHeaderSize] = {};
  if (!WriteAll(calls_, journal_fd_, cleared, sizeof cleared, 0) || !SyncIf(sync_, calls_, journal_fd_)) {
    RollBack();
    return false;
  }
  // Kept unlocked: another process may remove it as the empty journal it is.
  ::flock(journal_fd_, LOCK_UN);
  kept_fd = std::exchange(journal_fd_, -1);
  Close();
  return true;
}

bool DiskJournal::RollBack() {
  if (!active()) return true;
  // The header again first: a failed commit may have cleared it.
  const Header header{original_size_, creates_ ? kCreatesFile : 0, salt_, false, 0};
  bool ok = WriteHeader();
  if (creates_) {
    ok = ok && (calls_.UnlinkAt(dir_fd_, file_name_.c_str()) == 0 || errno == ENOENT) &&
         SyncDirectoryIf(sync_, calls_, dir_fd_);
  } else {
    ok = ok && Restore(calls_, journal_fd_, header, data_fd_, sync_);
  }
  ok = ok && calls_.UnlinkAt(dir_fd_, NameFor(file_name_).c_str()) == 0;
  Close();
  return ok;
}

}  // namespace terminal
