// Opening what lies beneath the disk root, and nothing else.
//
// Every component of a path is opened relative to the one before it without
// following a link, so a link placed in the disk (to a file or a directory
// outside it, or inside it) never opens; and only regular files open as
// files, without ever blocking on a FIFO or a device.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "terminal/firmware/host_calls.h"

namespace terminal {

// An owned host descriptor.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  ~HostFd();
  HostFd(HostFd&& other) noexcept : fd_(other.Release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // A second descriptor of the same open file (or directory).
  HostFd Duplicate() const;

 private:
  int fd_ = -1;
};

// A directory beneath the root (open for reading, so that it can be synced) and a name in it.
struct PlaceBeneath {
  HostFd dir;
  std::string leaf;
};

// The directory of `relative` (a path below the root, without "." or "..")
// and its last component; nullopt when a directory on the way is a link, is
// missing or is no directory.
std::optional<PlaceBeneath> OpenParentBeneath(HostCalls& calls, int root_fd, const std::filesystem::path& relative);

// Opens `leaf` in `dir_fd` with `flags` (O_CREAT allowed): only a regular
// file of one name, never through a link, never blocking. An invalid
// descriptor when refused (errno ELOOP for a file of more names, EINVAL for
// one that is not a regular file). `info`, when given, receives the opened
// file's status.
HostFd OpenRegularAt(HostCalls& calls, int dir_fd, const std::string& leaf, int flags, mode_t mode = 0644,
                     struct stat* info = nullptr);

// The status of `leaf` in `dir_fd` itself (a link is a link); nullopt when
// it does not exist.
std::optional<struct stat> StatAt(int dir_fd, const std::string& leaf);

}  // namespace terminal
