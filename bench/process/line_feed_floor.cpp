// The floor of a line-feed search: reads FILE from the start in reads of
// BLOCK bytes and finds each line feed with memchr, up to COUNT of them
// (0: all). Prints how many it found and the offset just after the last.
//
//   line_feed_floor FILE BLOCK [COUNT]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: line_feed_floor FILE BLOCK [COUNT]\n");
    return 2;
  }
  const size_t block = std::strtoull(argv[2], nullptr, 10);
  const unsigned long long limit = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || block == 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> buffer(block);
  unsigned long long found = 0, offset = 0, after = 0;
  for (;;) {
    const ssize_t length = read(fd, buffer.data(), block);
    if (length <= 0) break;
    const char* p = buffer.data();
    const char* end = p + length;
    while (const void* hit = std::memchr(p, '\n', end - p)) {
      p = static_cast<const char*>(hit) + 1;
      after = offset + (p - buffer.data());
      if (++found == limit) {
        std::printf("%llu %llu\n", found, after);
        return 0;
      }
    }
    offset += length;
  }
  std::printf("%llu %llu\n", found, after);
  return 0;
}
