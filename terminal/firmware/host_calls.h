// The system calls through which the disk reaches host files, and the place
// where a test makes any of them fail (or runs another process's step
// between two of them).
//
// The disk (host_disk.h), its journal and its block files make every call
// that reads, writes, syncs, sizes, opens, renames, removes or locks a host file
// through one object of this class. Without a fault plan each call is the
// system call itself; with one, the plan is asked first and may fail the
// call with an errno (or, for a write, make it land only in part).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace terminal {

class HostCalls {
 public:
  enum class Call { kOpen, kStat, kRead, kWrite, kSync, kResize, kCopy, kUnlink, kRename, kLock, kTryLock };

  // What a test injects. Called before each call; `fd` is the descriptor the
  // call works on (the directory's for open, unlink and rename).
  class Faults {
   public:
    virtual ~Faults() = default;
    // An errno to fail the call with (the call is not made), or 0.
    virtual int Before(Call call, int fd) = 0;
    // For a write that Before let through: the number of its first bytes
    // that are written (a torn write writes fewer and fails with EIO).
    virtual size_t Written(int /*fd*/, std::span<const uint8_t> data, uint64_t /*offset*/) { return data.size(); }
  };

  // `faults` borrowed, null for none.
  void SetFaults(Faults* faults) { faults_ = faults; }

  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode = 0);
  int Fstat(int fd, struct stat* info);
  ssize_t Pread(int fd, void* out, size_t length, uint64_t offset);
  ssize_t Pwrite(int fd, const void* data, size_t length, uint64_t offset);
  // The file's data (and the size, which reading it needs) made durable.
  int SyncData(int fd);
  // A directory's entries made durable.
  int SyncDirectory(int fd);
  int Truncate(int fd, uint64_t size);
  // posix_fallocate: 0 or an error number.
  int Allocate(int fd, uint64_t offset, uint64_t length);
  ssize_t CopyRange(int from, uint64_t* from_offset, int to, uint64_t* to_offset, size_t length);
  int UnlinkAt(int dir_fd, const char* name, int flags = 0);
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to);
  // An exclusive lock of the whole file (flock): `wait` until another
  // holder lets it go (Call::kLock), or fail at once with EWOULDBLOCK
  // (Call::kTryLock).
  int Lock(int fd, bool wait);

 private:
  // True (errno set) when the plan fails the call.
  bool Fails(Call call, int fd);

  Faults* faults_ = nullptr;
};

}  // namespace terminal
