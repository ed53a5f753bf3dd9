// The numbers of the job file format that the engine, jobgen and every job
// file share. They reach files and the engine's memory, so they are frozen: change
// none of them.
#pragma once

#include <cstdint>
#include <span>

namespace job_format {

// File offsets.
inline constexpr uint32_t kDosHeaderSize = 28;
inline constexpr uint32_t kJobHeaderOffset = 28;
inline constexpr uint32_t kJobHeaderSize = 15;
inline constexpr uint32_t kCodeFileOffset = 48;  // after 5 zero bytes
// The DOS size fields count 5 bytes less than the file holds.
inline constexpr uint32_t kImageSizeShortfall = 5;

// Code offsets inside the job code block.
inline constexpr uint16_t kStubCommandText = 0x16;
inline constexpr uint16_t kStubCommandTextSize = 39;
inline constexpr uint16_t kStubLoadingText = 0x3D;
inline constexpr uint16_t kEntryStub = 0x4B;
inline constexpr uint16_t kReturnTrampoline = 0x4F;
inline constexpr uint16_t kTrampolineSegmentWord = 0x50;
inline constexpr uint16_t kTrampolineOffsetWord = 0x54;
inline constexpr uint16_t kProcedures = 0x58;

// The engine's data segment.
inline constexpr uint16_t kJobDataBase = 0x2AF0;
inline constexpr uint16_t kJobDataAreaSize = 10240;

// Job struct: 254 bytes, field offsets.
inline constexpr uint16_t kStructModelText = 0;     // 33 bytes
inline constexpr uint16_t kStructProjectPath = 33;  // 129 bytes
inline constexpr uint16_t kStructFontFile = 162;    // 13 bytes
inline constexpr uint16_t kStructByte175 = 175;
inline constexpr uint16_t kStructLanguage = 176;
inline constexpr uint16_t kStructNodeCount = 177;
inline constexpr uint16_t kStructLinkCount = 179;
inline constexpr uint16_t kStructNodeTypeTable = 181;
inline constexpr uint16_t kStructNodeList = 183;
inline constexpr uint16_t kStructLinkTable = 185;
inline constexpr uint16_t kStructFont = 187;
inline constexpr uint16_t kStructBeeper = 188;
inline constexpr uint16_t kStructByte189 = 189;
inline constexpr uint16_t kStructScannerMode = 190;
inline constexpr uint16_t kStructColumns = 191;
inline constexpr uint16_t kStructRows = 192;
inline constexpr uint16_t kStructSmallColumns = 193;
inline constexpr uint16_t kStructSmallRows = 194;
inline constexpr uint16_t kStructLargeColumns = 195;
inline constexpr uint16_t kStructLargeRows = 196;
inline constexpr uint16_t kStructStartNode = 197;
inline constexpr uint16_t kStructDecimals = 199;
inline constexpr uint16_t kStructFlags = 200;
inline constexpr uint16_t kStructByte201 = 201;
inline constexpr uint16_t kStructMessages = 202;  // 23 text pointers
inline constexpr uint16_t kStructPropertyTable = 248;
inline constexpr uint16_t kStructEventProcedure = 250;
inline constexpr uint16_t kStructCheckWord = 252;
inline constexpr uint16_t kStructSize = 254;

inline constexpr uint16_t kStructCheck = 0x3ABC;
inline constexpr int kMessageCount = 23;
inline constexpr uint8_t kJobFlagLog = 0x01;
inline constexpr uint8_t kJobFlagNoExitQuestion = 0x02;

inline constexpr uint32_t kLinkRecordSize = 6;

// Node types, by their numbers in the node type table.
enum class NodeType : uint8_t {
  kNone = 0,  // no such node
  kMenu = 1,
  kCollect = 2,
  kMath = 3,
  kUpload = 4,
  kErase = 5,
  kProgram = 6,
  kEdit = 7,
  kRunJob = 8,
};

// Property kinds above the node types.
inline constexpr int kKindLink = 9;
inline constexpr int kKindTables = 10;
inline constexpr int kKindSettings = 11;
inline constexpr int kKindGotoKeys = 12;

// type × 4000 + id × 12 + item, in 16-bit arithmetic, so different triples
// may give one key (12/0/132 and 12/11/0).
constexpr uint16_t MakePropertyKey(int type, int id, int item) {
  return static_cast<uint16_t>(type * 4000 + id * 12 + item);
}

// The job header, 15 bytes at file offset 28.
struct JobHeader {
  uint8_t length;  // 0x0F
  uint16_t image_size;
  uint16_t code_length;
  uint16_t data_size;
  uint16_t data_length;
  uint16_t data_base;
  uint16_t clear_start;
  uint16_t clear_length;
};

// Decodes the header's 15 bytes (little-endian words).
constexpr JobHeader DecodeJobHeader(std::span<const uint8_t, kJobHeaderSize> bytes) {
  auto word = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  return {bytes[0], word(1), word(3), word(5), word(7), word(9), word(11), word(13)};
}

}  // namespace job_format
