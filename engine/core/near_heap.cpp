/*
 * Hands out word-aligned blocks by first fit, deriving the free gaps from the ordered map of live
 * blocks. Freed neighbours therefore merge without extra work.
 */
#include "engine/core/near_heap.h"

#include <algorithm>

namespace engine {

// An odd start moves up to the next even offset: 0x6801 becomes 0x6802.
NearHeap::NearHeap(uint32_t start, uint32_t end) : start_((start + 1) & ~1u), end_(end) {}

uint16_t NearHeap::Allocate(uint32_t size) {
  if (size == 0) size = 1;
  size = (size + 1) & ~1u;
  // First fit: walk the gaps between live blocks in address order.
  uint32_t gap_start = start_;
  // The pass at end() tries the gap behind the last block before giving up.
  for (auto it = blocks_.begin();; ++it) {
    uint32_t gap_end = it == blocks_.end() ? end_ : it->first;
    if (gap_end >= gap_start && gap_end - gap_start >= size) {
      blocks_.emplace(gap_start, size);
      return static_cast<uint16_t>(gap_start);
    }
    if (it == blocks_.end()) return 0;
    gap_start = it->first + it->second;
  }
}

// Only a block's exact start offset is a key, so an offset inside a block releases nothing.
bool NearHeap::Free(uint16_t offset) { return blocks_.erase(offset) == 1; }

uint32_t NearHeap::BlockSize(uint16_t offset) const {
  auto it = blocks_.find(offset);
  return it == blocks_.end() ? 0 : it->second;
}

uint32_t NearHeap::FreeBytes() const {
  uint32_t used = 0;
  for (const auto& [offset, size] : blocks_) used += size;
  return end_ - start_ - used;
}

uint32_t NearHeap::LargestFree() const {
  uint32_t largest = 0;
  uint32_t gap_start = start_;
  for (const auto& [offset, size] : blocks_) {
    largest = std::max(largest, offset - gap_start);
    gap_start = offset + size;
  }
  return std::max(largest, end_ - gap_start);
}

}  // namespace engine
