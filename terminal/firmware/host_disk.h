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
#include "terminal/firmware/name_cache.h"
#include "terminal/firmware/seek_services.h"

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
  bool Exists(std::string_view name) override;
  bool Rename(std::string_view from, std::string_view to) override;
  std::optional<int> Duplicate(int handle) override;
  bool DuplicateTo(int handle, int target) override;
  bool Resize(int handle, uint32_t size) override;
  DiskSpace FreeSpace() override;

  SeekResult SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) override;
  SeekResult SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                         bool forward) override;
  SeekResult InsertBytes(int handle, uint32_t count) override;
  SeekResult DeleteBytes(int handle, uint32_t count) override;

  // The host descriptor behind a handle, or -1.
  int HostDescriptor(int handle) const;

 private:
  int AddHandle(int fd);
  // Runs a seek service on the handle's file at its position and leaves the
  // position where the service says.
  template <typename Service>
  SeekResult AtPosition(int handle, Service service);

  std::filesystem::path root_;
  mutable NameCache names_;  // lookups change only what the cache holds
  SeekServices services_;
  std::map<int, int> handles_;  // DOS handle -> host descriptor
  int next_handle_ = 5;         // 0 to 4 are DOS's standard devices
};

}  // namespace terminal
