// The same work as the record store's operations, done the plainest way on
// the host file (POSIX reads of 64 KiB blocks, no engine), timed in the same
// process beside them:
//   CountLinesUpTo        head -n LIMIT FILE | wc -l
//   ReadLine              line N read from the start of the file
//   RewriteLineInPlace    one line replaced, the rest of the file moved, synced
//   FindLineStartingWith  grep -m1 -n '^PREFIX' FILE
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class PlainFile {
 public:
  explicit PlainFile(const std::string& path, int flags = O_RDONLY) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~PlainFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;
  int fd() const { return fd_; }

  // Calls `each(block, length, offset)` for the blocks of the file from
  // `offset` until it returns false or the file ends.
  template <typename Each>
  void Blocks(off_t offset, Each each) {
    for (;;) {
      ssize_t got = ::pread(fd_, block_, sizeof block_, offset);
      if (got <= 0 || !each(block_, static_cast<size_t>(got), offset)) return;
      offset += got;
    }
  }

 private:
  int fd_;
  char block_[1 << 16];
};

// Calls `feed(offset)` for each line feed of the file, in order, until it
// returns false. memchr finds them: as fast as counting whole blocks at once
// here, on lines of some 30 bytes.
template <typename Feed>
void EachLineFeed(PlainFile& file, Feed feed) {
  file.Blocks(0, [&](const char* block, size_t length, off_t offset) {
    const char* end = block + length;
    for (const char* at = block; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))));
         ++at) {
      if (!feed(offset + (at - block))) return false;
    }
    return true;
  });
}

// Offsets of the start and the end (the line feed's offset, or the file's
// end) of line `number` (from 1).
inline std::optional<std::pair<off_t, off_t>> FindLine(PlainFile& file, unsigned number) {
  unsigned line = 1;
  off_t start = number == 1 ? 0 : -1, end = -1;
  EachLineFeed(file, [&](off_t feed) {
    if (line == number) {
      end = feed;
      return false;
    }
    if (++line == number) start = feed + 1;
    return true;
  });
  if (start < 0) return std::nullopt;
  if (end < 0) end = ::lseek(file.fd(), 0, SEEK_END);
  return std::make_pair(start, end);
}

inline unsigned CountLinesUpTo(const std::string& path, unsigned limit) {
  PlainFile file(path);
  unsigned count = 0;
  EachLineFeed(file, [&](off_t) { return ++count < limit; });
  return count;
}

inline std::string ReadLine(const std::string& path, unsigned number) {
  PlainFile file(path);
  auto line = FindLine(file, number);
  if (!line) return {};
  std::string text(static_cast<size_t>(line->second - line->first), '\0');
  if (::pread(file.fd(), text.data(), text.size(), line->first) != static_cast<ssize_t>(text.size())) return {};
  return text;
}

// Writes `text` (without its line end) over line `number` and moves the
// rest of the file after it.
inline bool RewriteLineInPlace(const std::string& path, unsigned number, const std::string& text) {
  PlainFile file(path, O_RDWR);
  auto line = FindLine(file, number);
  if (!line) return false;
  std::vector<char> rest;
  file.Blocks(line->second, [&](const char* block, size_t length, off_t) {
    rest.insert(rest.end(), block, block + length);
    return true;
  });
  std::string out = text;
  out.append(rest.begin(), rest.end());
  if (::pwrite(file.fd(), out.data(), out.size(), line->first) != static_cast<ssize_t>(out.size())) return false;
  // Made durable, as the record store makes its changes.
  return ::ftruncate(file.fd(), line->first + static_cast<off_t>(out.size())) == 0 && ::fdatasync(file.fd()) == 0;
}

// The number (from 1) of the first line that starts with `prefix`, or 0:
// a search for the line feed and the prefix, the line feeds before it
// counted.
inline unsigned FindLineStartingWith(const std::string& path, const std::string& prefix) {
  PlainFile file(path);
  const std::string needle = "\n" + prefix;
  std::string buffer = "\n";  // the file's start counts as a line start
  unsigned feeds = 0;          // line feeds of the file before the buffer
  bool first = true;
  unsigned found = 0;
  file.Blocks(0, [&](const char* block, size_t length, off_t) {
    buffer.append(block, length);
    const char* hit = static_cast<const char*>(::memmem(buffer.data(), buffer.size(), needle.data(), needle.size()));
    if (hit != nullptr) {
      size_t at = static_cast<size_t>(hit - buffer.data());
      found = feeds + static_cast<unsigned>(std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at) + 1, '\n')) -
              (first ? 1 : 0) + 1;
      return false;
    }
    size_t keep = std::min(buffer.size(), needle.size() - 1);
    feeds += static_cast<unsigned>(std::count(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep), '\n')) -
             (first ? 1 : 0);
    first = false;
    buffer.erase(0, buffer.size() - keep);
    return true;
  });
  return found;
}

}  // namespace bench
