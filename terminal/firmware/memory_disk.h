// A disk in memory: files by exact name, handles from 5 up with their own
// positions, the seek services over the bytes. For fuzzing and benchmarks,
// where nothing may touch the host's files. Names are taken as given (no
// DOS case folding, no directories).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "terminal/firmware/files.h"
#include "terminal/firmware/seek_services.h"

namespace terminal {

// Keeps each file as a byte vector under its exact name and hands out handles, each pairing a
// pointer to such a vector with a position of its own. Open makes the pair, Read, Write and Seek
// look it up and move its position, and Close drops the pair only, so the bytes outlive the
// handle. The search, insert and delete calls go through AtPosition, which presents the vector as
// a BlockFile, runs the service at the handle's position and stores the position that comes back.
// No buffer stands between handles and bytes, so handles on one file see each other's writes at
// once.
class MemoryDisk : public Files {
 public:
  void Put(std::string name, std::vector<uint8_t> bytes) { files_[std::move(name)] = std::move(bytes); }

  std::optional<int> Open(std::string_view name, Mode mode) override {
    auto it = files_.find(std::string(name));
    if (it == files_.end()) {
      // These three modes need the file to exist; the others make an empty one under this name.
      if (mode == Mode::kRead || mode == Mode::kWrite || mode == Mode::kReadWrite) return std::nullopt;
      it = files_.emplace(std::string(name), std::vector<uint8_t>{}).first;
    }
    // kWrite keeps the old bytes and starts over them, so "AB" written to "old" leaves "ABd".
    if (mode == Mode::kCreate) it->second.clear();
    int handle = next_++;
    // The pointer stays good while other files are added, since a std::map never moves its
    // elements. The append modes choose the end only here; a later Seek moves such a handle like
    // any other.
    open_[handle] = {&it->second, mode == Mode::kAppend || mode == Mode::kReadAppend ? it->second.size() : 0};
    return handle;
  }
  bool Close(int handle) override { return open_.erase(handle) == 1; }
  long Read(int handle, std::span<uint8_t> out) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    // Seek or Resize can leave the position past the end; without this check the unsigned
    // subtraction below would wrap.
    if (position >= file->size()) return 0;
    size_t count = std::min(out.size(), file->size() - position);
    std::copy_n(file->begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
    position += count;
    return static_cast<long>(count);
  }
  long Write(int handle, std::span<const uint8_t> data) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    // Must come before the resize: an empty write past the end would otherwise grow the file.
    if (data.empty()) return 0;
    // A gap is filled with zeros: 2 bytes written at position 5 of a 3-byte file make it 7 long,
    // with bytes 3 and 4 zero.
    if (file->size() < position + data.size()) file->resize(position + data.size());
    std::copy(data.begin(), data.end(), file->begin() + static_cast<std::ptrdiff_t>(position));
    position += data.size();
    return static_cast<long>(data.size());
  }
  long Seek(int handle, long offset, Whence whence) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    long base = whence == Whence::kStart ? 0 : whence == Whence::kCurrent ? static_cast<long>(position)
                                                                          : static_cast<long>(file->size());
    // A refused seek leaves the position alone. Going past the end is allowed and grows nothing
    // until a write.
    if (base + offset < 0) return -1;
    position = static_cast<size_t>(base + offset);
    return static_cast<long>(position);
  }
  bool Remove(std::string_view name) override { return files_.erase(std::string(name)) == 1; }
  bool Exists(std::string_view name) override { return files_.count(std::string(name)) == 1; }
  bool Rename(std::string_view from, std::string_view to) override {
    auto it = files_.find(std::string(from));
    if (it == files_.end() || files_.count(std::string(to)) == 1) return false;
    files_[std::string(to)] = std::move(it->second);
    files_.erase(std::string(from));
    return true;
  }
  std::optional<int> Duplicate(int handle) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return std::nullopt;
    int copy = next_++;
    // Copies the position as it is now; from here on the two handles move apart but share the
    // bytes.
    open_[copy] = it->second;
    return copy;
  }
  bool DuplicateTo(int handle, int target) override {
    auto it = open_.find(handle);
    if (it == open_.end() || target < 5) return false;
    open_[target] = it->second;
    // Keeps Open and Duplicate from giving out the target's number again: target 9 makes the next
    // new handle at least 10.
    next_ = std::max(next_, target + 1);
    return true;
  }
  bool Resize(int handle, uint32_t size) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    it->second.first->resize(size);
    return true;
  }
  DiskSpace FreeSpace() override { return {1024, 2048, 512}; }

  SeekResult SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) override {
    return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
      return services_.SearchByte(file, position, byte, count, forward);
    });
  }
  SeekResult SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                                   bool forward) override {
    return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
      return services_.SearchField(file, position, pattern, field, fields, forward);
    });
  }
  SeekResult InsertBytes(int handle, uint32_t count) override {
    return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
      return services_.Insert(file, position, count);
    });
  }
  SeekResult DeleteBytes(int handle, uint32_t count) override {
    return AtPosition(handle, [&](BlockFile& file, uint64_t position) {
      return services_.Delete(file, position, count);
    });
  }

 private:
  // Holds a reference only, so it must not outlive the vector; AtPosition makes one for each call.
  class VectorFile : public BlockFile {
   public:
    explicit VectorFile(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
      if (offset >= bytes_.size()) return 0;
      size_t count = std::min<size_t>(out.size(), bytes_.size() - offset);
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
      return static_cast<long>(count);
    }
    bool WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      if (data.empty()) return true;
      if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size());
      std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
      return true;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    bool SetSize(uint64_t size) override {
      bytes_.resize(size);
      return true;
    }

   private:
    std::vector<uint8_t>& bytes_;
  };

  template <typename Service>
  SeekResult AtPosition(int handle, Service service) {
    auto it = open_.find(handle);
    if (it == open_.end()) return {};
    VectorFile file(*it->second.first);
    SeekResult result = service(file, it->second.second);
    // Stored whether or not the service succeeded, so the position in the result counts on failure
    // too.
    it->second.second = result.position;
    return result;
  }

  SeekServices services_{4096};
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<int, std::pair<std::vector<uint8_t>*, size_t>> open_;
  int next_ = 5;
};

}  // namespace terminal
