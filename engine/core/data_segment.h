// Where things live in the terminal's memory while taskel runs.
//
// The engine's data segment (DS = SS) holds, in this order: the engine's fixed
// data below the job data base, the job data area, more engine data, the
// engine stack and the near heap from which the code buffer and malloc's
// blocks come. Job code reaches everything here by 16-bit offsets, so every
// buffer that a lib function hands to job code is placed in this segment.
// These offsets are part of what job code sees: change them only together
// with the job data base.
#pragma once

#include <cstdint>

#include "engine/core/job_format.h"

namespace engine {

using job_format::kJobDataAreaSize;
using job_format::kJobDataBase;

// Segments.
inline constexpr uint16_t kDataSegment = 0x1000;
// The engine's own code: the lib function entries and the return point of
// job procedure calls. The CPU hands control to host code for this segment.
inline constexpr uint16_t kHostSegment = 0xF000;
inline constexpr uint16_t kLibEntry60 = 0x0060;
inline constexpr uint16_t kLibEntry61 = 0x0061;
inline constexpr uint16_t kLibEntry62 = 0x0062;
inline constexpr uint16_t kReturnPoint = 0x0100;

// Engine fixed data, below the job data base. Offset 0 to 0x0F stays zero so
// that a null text reads as empty.
inline constexpr uint16_t kCommandText = 0x0010;     // 129 bytes
inline constexpr uint16_t kCommandTextSize = 129;
inline constexpr uint16_t kJobName = 0x00A0;         // 14 bytes
inline constexpr uint16_t kJobNameSize = 14;
inline constexpr uint16_t kStartNodeName = 0x00B0;   // 129 bytes
inline constexpr uint16_t kStartNodeNameSize = 129;
inline constexpr uint16_t kInputBuffer = 0x0140;     // 129 bytes
inline constexpr uint16_t kInputBufferSize = 129;
inline constexpr uint16_t kEnteredData = 0x01D0;     // 129 bytes
inline constexpr uint16_t kRecordBuffer = 0x0260;    // 1026 bytes
inline constexpr uint16_t kRecordBufferSize = 1026;
inline constexpr uint16_t kScratchBuffer = 0x0670;   // 1040 bytes
inline constexpr uint16_t kScratchBufferSize = 1040;
// The node name buffer also takes the run-job command "taskel.exe JOB
// /sn:NODE " with the longest job name (13 characters) and node name (62)
// that a job can use: 93 bytes with the NUL.
inline constexpr uint16_t kNodeNameBuffer = 0x0A80;  // 96 bytes
inline constexpr uint16_t kNodeNameBufferSize = 96;
inline constexpr uint16_t kLongestNodeName = 62;
static_assert(sizeof "taskel.exe " - 1 + (kJobNameSize - 1) + sizeof " /sn:" - 1 + kLongestNodeName + 2 <=
              kNodeNameBufferSize);
inline constexpr uint16_t kFloatResult = 0x0AE0;     // 4 bytes
inline constexpr uint16_t kDoubleResult = 0x0AE8;    // 8 bytes
// 0x0AF0 to 0x0FFF: texts that services return to job code.
inline constexpr uint16_t kServiceTexts = 0x0AF0;
// 0x1000 to 0x1FFF: the C run time's streams and state.
inline constexpr uint16_t kRunTimeData = 0x1000;
inline constexpr uint16_t kRunTimeDataSize = 0x1000;
// 0x2000 to 0x2AEF: further engine data.
inline constexpr uint16_t kMoreEngineData = 0x2000;
// The code type and second attribute of the last scan that the input
// routine accepted (ReadScan stores them through pointers).
inline constexpr uint16_t kLastCodeType = 0x2000;  // word
inline constexpr uint16_t kLastCodeInfo = 0x2002;  // word

// The job data area, from kJobDataBase (job_format.h).
inline constexpr uint16_t kJobDataEnd = kJobDataBase + kJobDataAreaSize;  // 0x52F0

// Engine stack: 2048 bytes below kStackTop.
inline constexpr uint16_t kStackBottom = 0x6000;
inline constexpr uint16_t kStackTop = 0x6800;

// The near heap, to the end of the segment.
inline constexpr uint16_t kHeapStart = 0x6800;
inline constexpr uint32_t kHeapEnd = 0x10000;

}  // namespace engine
