// Faults for the disk's system calls (terminal/firmware/host_calls.h): an
// I/O error at one call, or at every call from one on, and a record of the
// calls made.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "terminal/firmware/host_calls.h"

namespace terminal::testing {

// Fails call number `at` (counted from 1 over every call) with EIO, and with
// `sticky` every call after it too, as a disk that has gone away.
class FailAt : public terminal::HostCalls::Faults {
 public:
  FailAt(int at, bool sticky) : at_(at), sticky_(sticky) {}
  int Before(terminal::HostCalls::Call, int) override {
    ++calls_;
    return calls_ == at_ || (sticky_ && calls_ > at_) ? EIO : 0;
  }
  // Whether the run reached the failing call.
  bool hit() const { return calls_ >= at_; }

 private:
  int at_;
  bool sticky_;
  int calls_ = 0;
};

// Records the syncs: of a directory or of a file.
class SyncRecorder : public terminal::HostCalls::Faults {
 public:
  int Before(terminal::HostCalls::Call call, int fd) override {
    if (call == terminal::HostCalls::Call::kSync) {
      struct stat info;
      bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
      ++(directory ? directory_syncs : file_syncs);
    }
    return 0;
  }
  void Reset() { directory_syncs = file_syncs = 0; }
  int directory_syncs = 0;
  int file_syncs = 0;
};

// The host file's bytes, or nullopt when it does not exist.
inline std::optional<std::string> HostFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[4096];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(got));
  ::close(fd);
  return bytes;
}

}  // namespace terminal::testing
