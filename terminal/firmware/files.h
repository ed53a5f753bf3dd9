// DOS files on the terminal's disk.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace terminal {

// DOS file handles. Names are DOS names, matched without regard to case; a
// name that would leave the disk root does not open.
class Files {
 public:
  virtual ~Files() = default;
  enum class Mode { kRead, kWrite, kReadWrite, kCreate, kAppend };
  enum class Whence { kStart, kCurrent, kEnd };
  // A handle of 5 or above, or nullopt when the file cannot be opened.
  virtual std::optional<int> Open(std::string_view name, Mode mode) = 0;
  virtual void Close(int handle) = 0;
  // Bytes read or written, or -1 on an error.
  virtual long Read(int handle, std::span<uint8_t> out) = 0;
  virtual long Write(int handle, std::span<const uint8_t> data) = 0;
  // New position, or -1.
  virtual long Seek(int handle, long offset, Whence whence) = 0;
  virtual bool Remove(std::string_view name) = 0;
};

}  // namespace terminal
