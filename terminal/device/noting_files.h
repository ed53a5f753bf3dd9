// The disk as the device hands it to a program run: every call goes on to
// the disk after telling the device that the program did work, so that a
// status poll after a file call is not taken for a wait.
#pragma once

#include <functional>

#include "terminal/firmware/files.h"

namespace terminal {

class NotingFiles final : public Files {
 public:
  // `disk` must outlive this object.
  NotingFiles(Files& disk, std::function<void()> note) : disk_(disk), note_(std::move(note)) {}

  std::optional<int> Open(std::string_view name, Mode mode) override { return Note().Open(name, mode); }
  bool Close(int handle) override { return Note().Close(handle); }
  long Read(int handle, std::span<uint8_t> out) override { return Note().Read(handle, out); }
  long Write(int handle, std::span<const uint8_t> data) override { return Note().Write(handle, data); }
  long Seek(int handle, long offset, Whence whence) override { return Note().Seek(handle, offset, whence); }
  bool Remove(std::string_view name) override { return Note().Remove(name); }
  bool Exists(std::string_view name) override { return Note().Exists(name); }
  bool Rename(std::string_view from, std::string_view to) override { return Note().Rename(from, to); }
  std::optional<int> Duplicate(int handle) override { return Note().Duplicate(handle); }
  bool DuplicateTo(int handle, int target) override { return Note().DuplicateTo(handle, target); }
  bool Resize(int handle, uint32_t size) override { return Note().Resize(handle, size); }
  DiskSpace FreeSpace() override { return Note().FreeSpace(); }
  SeekResult SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) override {
    return Note().SearchByte(handle, byte, count, forward);
  }
  SeekResult SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                         bool forward) override {
    return Note().SearchField(handle, pattern, field, fields, forward);
  }
  SeekResult InsertBytes(int handle, uint32_t count) override { return Note().InsertBytes(handle, count); }
  SeekResult DeleteBytes(int handle, uint32_t count) override { return Note().DeleteBytes(handle, count); }
  std::optional<FileStamp> Stamp(int handle) override { return disk_.Stamp(handle); }

 private:
  Files& Note() {
    note_();
    return disk_;
  }

  Files& disk_;
  std::function<void()> note_;
};

}  // namespace terminal
