// The near heap of the engine's data segment: the code buffer and the blocks
// of malloc come from here.
//
// The bookkeeping is kept on the host side, not in headers inside the
// segment, so that job code that writes past a block cannot break the heap.
#pragma once

#include <cstdint>
#include <map>

namespace engine {

class NearHeap {
 public:
  // Manages the offsets [start, end) of the segment.
  NearHeap(uint32_t start, uint32_t end);

  // Offset of a block of `size` bytes (at least 1) aligned to 2, or 0 when
  // there is no room.
  uint16_t Allocate(uint32_t size);
  // Releases a block returned by Allocate. Returns false for an offset that is
  // not the start of a live block (which is then left alone).
  bool Free(uint16_t offset);
  // Size of the live block at offset, or 0.
  uint32_t BlockSize(uint16_t offset) const;
  // Bytes in free gaps, and the largest gap.
  uint32_t FreeBytes() const;
  uint32_t LargestFree() const;

 private:
  uint32_t start_;
  uint32_t end_;
  std::map<uint32_t, uint32_t> blocks_;  // offset -> size, live blocks only
};

}  // namespace engine
