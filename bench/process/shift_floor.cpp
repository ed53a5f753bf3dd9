// The floor of inserting or deleting a record in place: finds the start of
// line N (from 1) as line_feed_floor does (memchr in 128 KiB reads), then
// moves the rest of the file with pread and pwrite in blocks of 128 KiB, up
// by the length of TEXT (insert, TEXT and CR LF written at the line's start)
// or down over line N (delete), and sets the file's new size. No sync.
//
//   shift_floor insert FILE N TEXT
//   shift_floor delete FILE N
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 128 * 1024;

// Offset of the start of line n (n >= 1), or -1.
long long LineStart(int fd, unsigned long long n, std::vector<char>& buffer) {
  if (n == 1) return 0;
  unsigned long long found = 0, offset = 0;
  for (;;) {
    const ssize_t length = pread(fd, buffer.data(), kBlock, offset);
    if (length <= 0) return -1;
    const char* p = buffer.data();
    const char* end = p + length;
    while (const void* hit = std::memchr(p, '\n', end - p)) {
      p = static_cast<const char*>(hit) + 1;
      if (++found == n - 1) return offset + (p - buffer.data());
    }
    offset += length;
  }
}

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool insert = argc == 5 && std::strcmp(argv[1], "insert") == 0;
  const bool remove = argc == 4 && std::strcmp(argv[1], "delete") == 0;
  if (!insert && !remove) {
    std::fprintf(stderr, "usage: shift_floor insert FILE N TEXT | shift_floor delete FILE N\n");
    return 2;
  }
  const int fd = open(argv[2], O_RDWR);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return Fail(argv[2]);
  std::vector<char> buffer(kBlock);
  const long long start = LineStart(fd, std::strtoull(argv[3], nullptr, 10), buffer);
  if (start < 0) {
    std::fprintf(stderr, "shift_floor: no line %s\n", argv[3]);
    return 1;
  }
  const long long size = st.st_size;
  if (insert) {
    const std::string text = std::string(argv[4]) + "\r\n";
    const long long gap = static_cast<long long>(text.size());
    // From the end backwards, so that nothing is overwritten before it moved.
    for (long long left = size - start; left > 0;) {
      const long long chunk = std::min<long long>(kBlock, left);
      const long long from = start + left - chunk;
      if (pread(fd, buffer.data(), chunk, from) != chunk || pwrite(fd, buffer.data(), chunk, from + gap) != chunk)
        return Fail("shift");
      left -= chunk;
    }
    if (pwrite(fd, text.data(), gap, start) != gap) return Fail("write");
    return 0;
  }
  // Delete: the line's end, then the rest moved down from the front.
  long long end = start;
  for (;;) {
    const ssize_t length = pread(fd, buffer.data(), kBlock, end);
    if (length <= 0) {
      end = size;
      break;
    }
    if (const void* hit = std::memchr(buffer.data(), '\n', length)) {
      end += static_cast<const char*>(hit) - buffer.data() + 1;
      break;
    }
    end += length;
  }
  const long long cut = end - start;
  for (long long done = 0; end + done < size;) {
    const long long chunk = std::min<long long>(kBlock, size - end - done);
    if (pread(fd, buffer.data(), chunk, end + done) != chunk || pwrite(fd, buffer.data(), chunk, start + done) != chunk)
      return Fail("shift");
    done += chunk;
  }
  if (ftruncate(fd, size - cut) != 0) return Fail("truncate");
  return 0;
}
