// Positioned reads and writes on a host descriptor, for the seek services.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/firmware/seek_services.h"

namespace terminal {

DescriptorFile::DescriptorFile(HostCalls& calls, int fd) : calls_(calls), fd_(fd) {
  int flags = ::fcntl(fd_, F_GETFL);
  // Linux ignores the offset of pwrite on an appending descriptor.
  if (flags >= 0 && (flags & O_APPEND) != 0 && ::fcntl(fd_, F_SETFL, flags & ~O_APPEND) == 0) {
    restore_flags_ = flags;
  }
}

DescriptorFile::~DescriptorFile() {
  if (restore_flags_ >= 0) ::fcntl(fd_, F_SETFL, restore_flags_);
}

long DescriptorFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t count = calls_.Pread(fd_, out.data() + done, out.size() - done, offset + done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<long>(done);
}

bool DescriptorFile::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t count = calls_.Pwrite(fd_, data.data() + done, data.size() - done, offset + done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

int64_t DescriptorFile::Size() {
  struct stat info;
  return calls_.Fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool DescriptorFile::SetSize(uint64_t size) {
  int64_t old_size = Size();
  if (old_size < 0) return false;
  // Reserve the room first when growing, so that a full disk is found before
  // any byte has moved.
  if (size > static_cast<uint64_t>(old_size)) {
    int error = calls_.Allocate(fd_, static_cast<uint64_t>(old_size), size - static_cast<uint64_t>(old_size));
    if (error == 0) return true;
    if (error != EOPNOTSUPP && error != EINVAL) return false;
  }
  return calls_.Truncate(fd_, size) == 0;
}

}  // namespace terminal
