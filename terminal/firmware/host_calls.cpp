/*
 * Each wrapper asks the fault plan first and makes the system call only when nothing is injected,
 * so a planned failure looks to the caller like one from the kernel. Failures come back as -1 with
 * errno set, except from Allocate, which returns the error number. Lock alone retries after a
 * signal; the others hand EINTR back to the caller.
 */
#include "terminal/firmware/host_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace terminal {

bool HostCalls::Fails(Call call, int fd) {
  if (faults_ == nullptr) return false;
  int error = faults_->Before(call, fd);
  if (error == 0) return false;
  errno = error;
  return true;
}

int HostCalls::OpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  if (Fails(Call::kOpen, dir_fd)) return -1;
  return ::openat(dir_fd, name, flags, mode);
}

int HostCalls::Fstat(int fd, struct stat* info) {
  if (Fails(Call::kStat, fd)) return -1;
  return ::fstat(fd, info);
}

ssize_t HostCalls::Pread(int fd, void* out, size_t length, uint64_t offset) {
  if (Fails(Call::kRead, fd)) return -1;
  return ::pread(fd, out, length, static_cast<off_t>(offset));
}

ssize_t HostCalls::Pwrite(int fd, const void* data, size_t length, uint64_t offset) {
  if (Fails(Call::kWrite, fd)) return -1;
  if (faults_ != nullptr) {
    // If the plan answers 3 for an 8-byte write, 3 bytes reach the file and the caller still gets
    // -1 with EIO, with no word of how much landed. An answer of 8 goes on to the ordinary write
    // below.
    size_t written = faults_->Written(fd, {static_cast<const uint8_t*>(data), length}, offset);
    if (written < length) {
      if (written > 0 && ::pwrite(fd, data, written, static_cast<off_t>(offset)) < 0) return -1;
      errno = EIO;
      return -1;
    }
  }
  return ::pwrite(fd, data, length, static_cast<off_t>(offset));
}

int HostCalls::SyncData(int fd) {
  if (Fails(Call::kSync, fd)) return -1;
  return ::fdatasync(fd);
}

int HostCalls::SyncDirectory(int fd) {
  if (Fails(Call::kSync, fd)) return -1;
  return ::fsync(fd);
}

int HostCalls::Truncate(int fd, uint64_t size) {
  if (Fails(Call::kResize, fd)) return -1;
  return ::ftruncate(fd, static_cast<off_t>(size));
}

int HostCalls::Allocate(int fd, uint64_t offset, uint64_t length) {
  // posix_fallocate returns its error instead of setting errno, so the errno Fails has just set is
  // passed on as the result.
  if (Fails(Call::kResize, fd)) return errno;
  return ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
}

ssize_t HostCalls::CopyRange(int from, uint64_t* from_offset, int to, uint64_t* to_offset, size_t length) {
  if (Fails(Call::kCopy, to)) return -1;
  // The kernel advances these copies by the bytes it copied, which may be fewer than length; the
  // caller's offsets follow them.
  auto in = static_cast<off_t>(*from_offset);
  auto out = static_cast<off_t>(*to_offset);
  ssize_t count = ::copy_file_range(from, &in, to, &out, length, 0);
  *from_offset = static_cast<uint64_t>(in);
  *to_offset = static_cast<uint64_t>(out);
  return count;
}

int HostCalls::UnlinkAt(int dir_fd, const char* name, int flags) {
  if (Fails(Call::kUnlink, dir_fd)) return -1;
  return ::unlinkat(dir_fd, name, flags);
}

int HostCalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (Fails(Call::kRename, from_dir)) return -1;
  return ::renameat(from_dir, from, to_dir, to);
}

int HostCalls::Lock(int fd, bool wait) {
  if (Fails(wait ? Call::kLock : Call::kTryLock, fd)) return -1;
  int result;
  do {
    result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace terminal
