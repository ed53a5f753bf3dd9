// Bounded access to texts and blocks that job code points at.
//
// The C functions of INT 60h take offsets and counts from job code. These
// helpers read and write them inside the data segment only: a text without
// its zero byte ends at the segment's end, a block that would run past the
// end is cut there, and nothing is written through the null pointer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/firmware/memory.h"

namespace engine {

// Bytes from offset to the end of the segment.
inline size_t RoomToEnd(uint16_t offset) { return terminal::kSegmentSize - offset; }

// The count of bytes at offset that lie inside the segment.
inline size_t ClipToSegment(uint16_t offset, size_t count) { return std::min(count, RoomToEnd(offset)); }

// The zero-terminated text at offset (cut at the end of the segment).
inline std::string ReadCText(terminal::SegmentView ds, uint16_t offset) { return ds.ReadText(offset); }

inline std::vector<uint8_t> ReadBlock(terminal::SegmentView ds, uint16_t offset, size_t count) {
  std::vector<uint8_t> bytes(ClipToSegment(offset, count));
  ds.Read(offset, bytes);
  return bytes;
}

// Writes bytes, cut at the end of the segment; returns how many were written.
inline size_t WriteBlock(terminal::SegmentView ds, uint16_t offset, std::span<const uint8_t> bytes) {
  if (offset == 0) return 0;
  size_t count = ClipToSegment(offset, bytes.size());
  ds.Write(offset, bytes.first(count));
  return count;
}

// Writes text and its zero byte; a text that would pass the end of the
// segment is cut so that its zero byte is the segment's last byte. Returns
// the characters written.
inline size_t WriteCText(terminal::SegmentView ds, uint16_t offset, std::string_view text) {
  if (offset == 0) return 0;
  size_t count = std::min(text.size(), RoomToEnd(offset) - 1);
  ds.Write(offset, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), count));
  ds.SetByte(static_cast<uint16_t>(offset + count), 0);
  return count;
}

}  // namespace engine
