#include "terminal/firmware/host_disk.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace terminal {
namespace {

// The components of a DOS name relative to the root, with "." dropped and
// ".." applied; nullopt for a name that is absolute, has a drive or climbs out.
std::optional<std::vector<std::string>> SplitDosName(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace

HostDisk::HostDisk(std::filesystem::path root) : root_(std::move(root)) {}

HostDisk::~HostDisk() {
  for (const auto& [handle, fd] : handles_) ::close(fd);
}

std::optional<std::filesystem::path> HostDisk::Find(std::string_view dos_name) const {
  auto parts = SplitDosName(dos_name);
  if (!parts) return std::nullopt;
  std::filesystem::path path = root_;
  for (const std::string& part : *parts) {
    auto found = names_.Find(path, part);
    if (!found) return std::nullopt;
    path = *found;
  }
  return path;
}

std::optional<std::filesystem::path> HostDisk::PathForCreate(std::string_view dos_name) const {
  if (auto existing = Find(dos_name)) return existing;
  auto parts = SplitDosName(dos_name);
  if (!parts) return std::nullopt;
  std::filesystem::path dir = root_;
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    auto found = names_.Find(dir, (*parts)[i]);
    if (!found) return std::nullopt;
    dir = *found;
  }
  return dir / parts->back();
}

std::optional<int> HostDisk::Open(std::string_view name, Mode mode) {
  std::optional<std::filesystem::path> path;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; path = Find(name); break;
    case Mode::kWrite: flags |= O_WRONLY; path = Find(name); break;
    case Mode::kReadWrite: flags |= O_RDWR; path = Find(name); break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; path = PathForCreate(name); break;
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; path = PathForCreate(name); break;
    case Mode::kReadAppend: flags |= O_RDWR | O_CREAT | O_APPEND; path = PathForCreate(name); break;
  }
  std::error_code error;
  if (!path || std::filesystem::is_directory(*path, error)) return std::nullopt;
  int fd = ::open(path->c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
  return AddHandle(fd);
}

int HostDisk::AddHandle(int fd) {
  int handle = next_handle_++;
  handles_.emplace(handle, fd);
  return handle;
}

void HostDisk::Close(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  ::close(it->second);
  handles_.erase(it);
}

long HostDisk::Read(int handle, std::span<uint8_t> out) {
  int fd = HostDescriptor(handle);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t count = ::read(fd, out.data() + done, out.size() - done);
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<long>(done);
}

long HostDisk::Write(int handle, std::span<const uint8_t> data) {
  int fd = HostDescriptor(handle);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t count = ::write(fd, data.data() + done, data.size() - done);
    if (count <= 0) return done > 0 ? static_cast<long>(done) : -1;
    done += static_cast<size_t>(count);
  }
  return static_cast<long>(done);
}

long HostDisk::Seek(int handle, long offset, Whence whence) {
  int fd = HostDescriptor(handle);
  if (fd < 0) return -1;
  int how = whence == Whence::kStart ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
  off_t position = ::lseek(fd, offset, how);
  return position < 0 ? -1 : static_cast<long>(position);
}

bool HostDisk::Remove(std::string_view name) {
  auto path = Find(name);
  if (!path || std::filesystem::is_directory(*path)) return false;
  std::error_code error;
  return std::filesystem::remove(*path, error);
}

bool HostDisk::Exists(std::string_view name) {
  auto path = Find(name);
  std::error_code error;
  return path && !std::filesystem::is_directory(*path, error);
}

bool HostDisk::Rename(std::string_view from, std::string_view to) {
  auto source = Find(from);
  auto target = PathForCreate(to);
  std::error_code error;
  if (!source || !target || std::filesystem::is_directory(*source, error)) return false;
  // DOS refuses to rename onto another file; the same file under another
  // spelling of its name is no other file.
  if (std::filesystem::exists(*target, error) && !std::filesystem::equivalent(*source, *target, error)) return false;
  std::filesystem::rename(*source, *target, error);
  return !error;
}

std::optional<int> HostDisk::Duplicate(int handle) {
  int fd = HostDescriptor(handle);
  if (fd < 0) return std::nullopt;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  return AddHandle(copy);
}

bool HostDisk::DuplicateTo(int handle, int target) {
  int fd = HostDescriptor(handle);
  if (fd < 0 || target < 5) return false;
  if (target == handle) return true;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  Close(target);
  handles_[target] = copy;
  next_handle_ = std::max(next_handle_, target + 1);
  return true;
}

bool HostDisk::Resize(int handle, uint32_t size) {
  int fd = HostDescriptor(handle);
  return fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

DiskSpace HostDisk::FreeSpace() {
  struct statvfs info;
  if (::statvfs(root_.c_str(), &info) != 0) return {};
  auto clamp = [](unsigned long long value) {
    return static_cast<uint32_t>(std::min<unsigned long long>(value, UINT32_MAX));
  };
  return {clamp(info.f_bavail), clamp(info.f_blocks), clamp(info.f_frsize)};
}

template <typename Service>
SeekResult HostDisk::AtPosition(int handle, Service service) {
  int fd = HostDescriptor(handle);
  if (fd < 0) return {};
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return {};
  SeekResult result;
  {
    DescriptorFile file(fd);
    result = service(file, static_cast<uint64_t>(position));
  }
  ::lseek(fd, static_cast<off_t>(result.position), SEEK_SET);
  return result;
}

SeekResult HostDisk::SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
    return services_.SearchByte(file, position, byte, count, forward);
  });
}

SeekResult HostDisk::SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                                 bool forward) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
    return services_.SearchField(file, position, pattern, field, fields, forward);
  });
}

SeekResult HostDisk::InsertBytes(int handle, uint32_t count) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) { return services_.Insert(file, position, count); });
}

SeekResult HostDisk::DeleteBytes(int handle, uint32_t count) {
  return AtPosition(handle, [&](BlockFile& file, uint64_t position) { return services_.Delete(file, position, count); });
}

int HostDisk::HostDescriptor(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? -1 : it->second;
}

}  // namespace terminal
