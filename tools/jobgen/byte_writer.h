// Little-endian bytes and LEB128 numbers appended to a buffer, with
// patching of lengths written before what they measure (ELF, DWARF).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jobgen {

class ByteWriter {
 public:
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }

  void U8(uint64_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
  void U16(uint64_t value) { Little(value, 2); }
  void U32(uint64_t value) { Little(value, 4); }
  void Uleb(uint64_t value) {
    do {
      uint8_t byte = value & 0x7F;
      value >>= 7;
      U8(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
  }
  void Sleb(int64_t value) {
    for (bool more = true; more;) {
      uint8_t byte = value & 0x7F;
      value >>= 7;  // arithmetic: the sign stays
      more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
      U8(more ? byte | 0x80 : byte);
    }
  }
  // The text and its NUL.
  void String(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    U8(0);
  }
  void Bytes(const std::vector<uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void Align(size_t alignment, uint8_t fill = 0) {
    while (bytes_.size() % alignment != 0) U8(fill);
  }
  // A 32-bit placeholder to Patch later; returns its position.
  size_t Placeholder32() {
    size_t at = bytes_.size();
    U32(0);
    return at;
  }
  void Patch32(size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  void Little(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) U8(value >> (8 * i));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace jobgen
