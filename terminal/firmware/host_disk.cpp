#include "terminal/firmware/host_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace terminal {
namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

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

std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir, std::string_view name) {
  std::error_code error;
  std::filesystem::path exact = dir / std::string(name);
  if (std::filesystem::exists(exact, error)) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (SameNameIgnoringCase(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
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
    auto found = FindEntry(path, part);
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
    auto found = FindEntry(dir, (*parts)[i]);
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
  }
  if (!path || std::filesystem::is_directory(*path)) return std::nullopt;
  int fd = ::open(path->c_str(), flags, 0644);
  if (fd < 0) return std::nullopt;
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

int HostDisk::HostDescriptor(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? -1 : it->second;
}

}  // namespace terminal
