/*
 * Reads a whole regular file into a string and writes a string out through a temporary file, with
 * failure reported as false.
 */
#include "tools/lookup_index/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace lookup_index {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // The size from fstat sets how much is read, which makes sense only for a regular file.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      // One read may return fewer bytes than asked for, so the loop goes on from done.
      ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (got <= 0) {
        ok = got == 0;
        bytes->resize(done);  // the file shrank while it was read
        break;
      }
      done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that it runs even after a short write; its result counts because
  // buffered bytes may reach the file only then.
  ok = std::fclose(out) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace lookup_index
