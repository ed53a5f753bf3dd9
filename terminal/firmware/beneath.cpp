#include "terminal/firmware/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace terminal {

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

HostFd HostFd::Duplicate() const { return HostFd(fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

std::optional<PlaceBeneath> OpenParentBeneath(HostCalls& calls, int root_fd, const std::filesystem::path& relative) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    std::string name = part.string();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    parts.push_back(std::move(name));
  }
  if (parts.empty() || root_fd < 0) return std::nullopt;
  HostFd dir(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    HostFd next(calls.OpenAt(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return std::nullopt;
    dir = std::move(next);
  }
  if (!dir.ok()) return std::nullopt;
  return PlaceBeneath{std::move(dir), parts.back()};
}

HostFd OpenRegularAt(HostCalls& calls, int dir_fd, const std::string& leaf, int flags, mode_t mode,
                     struct stat* info) {
  // O_NONBLOCK: a FIFO or a device answers at once instead of waiting for
  // a peer; it is refused below anyway.
  const int open_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  HostFd fd(calls.OpenAt(dir_fd, leaf.c_str(), open_flags, mode));
  if (!fd.ok()) return fd;
  struct stat own;
  if (info == nullptr) info = &own;
  if (calls.Fstat(fd.get(), info) != 0) return HostFd();
  if (!S_ISREG(info->st_mode) || info->st_nlink != 1) {
    errno = S_ISREG(info->st_mode) ? ELOOP : EINVAL;
    return HostFd();
  }
  // The status flags are the ones just opened with (F_SETFL takes only
  // those of them it can change), so they need not be read back first.
  ::fcntl(fd.get(), F_SETFL, open_flags & ~O_NONBLOCK);
  return fd;
}

std::optional<struct stat> StatAt(int dir_fd, const std::string& leaf) {
  struct stat info;
  if (::fstatat(dir_fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

}  // namespace terminal
