/*
 * Checks first-fit reuse, rounding to words and the refusal of oversized requests and unknown
 * offsets.
 */
#include "engine/core/near_heap.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(NearHeap, FirstFitReusesFreedGaps) {
  NearHeap heap(0x6800, 0x10000);
  uint16_t a = heap.Allocate(100);
  uint16_t b = heap.Allocate(1);
  uint16_t c = heap.Allocate(50);
  EXPECT_EQ(a, 0x6800);
  EXPECT_EQ(b, 0x6800 + 100);
  EXPECT_EQ(c, 0x6800 + 102);  // sizes round up to words
  EXPECT_TRUE(heap.Free(a));
  EXPECT_EQ(heap.Allocate(60), a);
  // The 60 bytes at a leave 40 of its old 100, too few for another 60, so the block goes behind c.
  EXPECT_EQ(heap.Allocate(60), 0x6800 + 102 + 50);  // the gap left is 40 bytes
}

TEST(NearHeap, RefusesWhatDoesNotFitAndUnknownBlocks) {
  NearHeap heap(0x6800, 0x10000);
  EXPECT_EQ(heap.Allocate(0x10000), 0);
  uint16_t all = heap.Allocate(0x10000 - 0x6800);
  EXPECT_EQ(all, 0x6800);
  EXPECT_EQ(heap.Allocate(2), 0);
  // 0x6802 lies inside the live block but is not its start.
  EXPECT_FALSE(heap.Free(0x6802));
  EXPECT_FALSE(heap.Free(0));
  EXPECT_TRUE(heap.Free(all));
  EXPECT_FALSE(heap.Free(all));
  EXPECT_EQ(heap.LargestFree(), 0x10000u - 0x6800);
}

}  // namespace
}  // namespace engine
