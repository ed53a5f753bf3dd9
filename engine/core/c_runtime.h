// The state of the C run time that job code calls through INT 60h: its
// streams, errno, the position of strtok, the seed of rand, the counter of
// tmpnam, the heap blocks that malloc handed out and the text or binary
// mode of each DOS handle. One per program run, owned by the engine.
//
// Layout of the run-time data area (offsets in the data segment):
//   0x1000  the stream table: 20 FILE structures of 8 bytes
//   0x10A0  tmpnam's own buffer (16 bytes)
//   0x10B0  fcvt's digits (272 bytes)
//   0x11C0  the rest is free
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "engine/core/c_streams.h"
#include "engine/core/data_segment.h"
#include "terminal/firmware/firmware.h"

namespace engine {

inline constexpr uint16_t kTmpNameBuffer = kRunTimeData + 0x00A0;
inline constexpr uint16_t kTmpNameSize = 16;
inline constexpr uint16_t kConvertBuffer = kRunTimeData + 0x00B0;
inline constexpr uint16_t kConvertBufferSize = 0x110;
static_assert(kStreamTable + kStreamCount * kStreamSize <= kTmpNameBuffer);

class CRunTime {
 public:
  CRunTime(terminal::Firmware& firmware, terminal::Memory& memory)
      : streams_(firmware.files, firmware.console, terminal::SegmentView(memory, kDataSegment), error_) {}

  CStreams& streams() { return streams_; }
  int& error() { return error_; }

  // strtok's place in the text it is cutting (0: none).
  uint16_t strtok_next = 0;
  // rand's state: seed * 214013 + 2531011, bits 16 to 30 are the result.
  uint32_t rand_seed = 1;
  // The last number that tmpnam and mktemp used.
  uint32_t temp_counter = 0;
  // Blocks of malloc, calloc and realloc: free and realloc touch no other
  // block of the heap (the code buffer lives there too).
  std::set<uint16_t> heap_blocks;
  // Handles that read and write in binary mode (the rest are text mode).
  std::set<int> binary_handles;

 private:
  int error_ = 0;
  CStreams streams_;
};

}  // namespace engine
