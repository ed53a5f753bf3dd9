// The terminal's disk as a host directory.
//
// The directory is the disk's root and the current directory of every
// program run. DOS names are matched without regard to case against what the
// directory holds, so a file created as "ORDER.txt" is found as "Order.txt"
// and no second file appears. A name that would leave the root (an absolute
// path, a drive letter, a ".." that climbs out) does not open.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/firmware/firmware.h"

namespace terminal {

class HostDisk : public Files {
 public:
  explicit HostDisk(std::filesystem::path root);
  ~HostDisk() override;
  HostDisk(const HostDisk&) = delete;
  HostDisk& operator=(const HostDisk&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // The host path of an existing file or directory for a DOS name, matched
  // without regard to case; nullopt when it does not exist or leaves the root.
  std::optional<std::filesystem::path> Find(std::string_view dos_name) const;
  // The host path under which `dos_name` is to be created: the existing
  // file's path when there is one, else the name as given in its (existing)
  // directory; nullopt when the name leaves the root or has no directory.
  std::optional<std::filesystem::path> PathForCreate(std::string_view dos_name) const;

  std::optional<int> Open(std::string_view name, Mode mode) override;
  void Close(int handle) override;
  long Read(int handle, std::span<uint8_t> out) override;
  long Write(int handle, std::span<const uint8_t> data) override;
  long Seek(int handle, long offset, Whence whence) override;
  bool Remove(std::string_view name) override;

  // The host descriptor behind a handle, or -1.
  int HostDescriptor(int handle) const;

 private:
  std::filesystem::path root_;
  std::map<int, int> handles_;  // DOS handle -> host descriptor
  int next_handle_ = 5;         // 0 to 4 are DOS's standard devices
};

}  // namespace terminal
