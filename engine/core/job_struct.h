// The job struct and the tables that hang from it: node types, node names,
// the property table and the event procedure.
//
// All offsets are data-segment offsets; the struct lies where the job's entry
// stub says. Lookups never fail hard: unknown ids, names and keys give 0 or
// the empty text, with the log lines the engine log shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Engine;

// Field offsets inside the 254-byte job struct.
inline constexpr uint16_t kStructModelText = 0;
inline constexpr uint16_t kStructProjectPath = 33;
inline constexpr uint16_t kStructFontFile = 162;
inline constexpr uint16_t kStructLanguage = 176;
inline constexpr uint16_t kStructNodeCount = 177;
inline constexpr uint16_t kStructLinkCount = 179;
inline constexpr uint16_t kStructNodeTypeTable = 181;
inline constexpr uint16_t kStructNodeList = 183;
inline constexpr uint16_t kStructLinkTable = 185;
inline constexpr uint16_t kStructFont = 187;
inline constexpr uint16_t kStructBeeper = 188;
inline constexpr uint16_t kStructScannerMode = 190;
inline constexpr uint16_t kStructColumns = 191;
inline constexpr uint16_t kStructRows = 192;
inline constexpr uint16_t kStructSmallColumns = 193;  // rows follow at 194
inline constexpr uint16_t kStructLargeColumns = 195;  // rows follow at 196
inline constexpr uint16_t kStructStartNode = 197;
inline constexpr uint16_t kStructDecimals = 199;
inline constexpr uint16_t kStructFlags = 200;
inline constexpr uint16_t kStructMessages = 202;  // 23 text pointers
inline constexpr uint16_t kStructPropertyTable = 248;
inline constexpr uint16_t kStructEventProcedure = 250;
inline constexpr uint16_t kStructCheckWord = 252;
inline constexpr uint16_t kStructSize = 254;

inline constexpr uint16_t kJobStructCheck = 0x3ABC;
inline constexpr uint8_t kJobFlagLog = 0x01;
inline constexpr uint8_t kJobFlagNoExitQuestion = 0x02;
inline constexpr int kMessageCount = 23;

// Node types, by their numbers in the node type table.
enum class NodeType : uint8_t {
  kNone = 0,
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

// type × 4000 + id × 12 + item, in 16-bit arithmetic.
constexpr uint16_t MakePropertyKey(int type, int id, int item) {
  return static_cast<uint16_t>(type * 4000 + id * 12 + item);
}

// The value of the first property with `key`, or 0.
uint16_t GetProperty(Engine& engine, uint16_t key);
// The type of node `id`, or 0 (with a log line).
NodeType GetNodeTypeByID(Engine& engine, int id);
// The id of the node called `name`, or 0 (with a log line).
uint8_t GetNodeIDByName(Engine& engine, std::string_view name);
// The name of node `id` in the node name buffer; its offset is returned. The
// buffer holds the empty text when there is no such node.
uint16_t GetNodeNameByID(Engine& engine, int id);
// The same name as a host text.
std::string NodeName(Engine& engine, int id);
// The event procedure's answer for `key`.
uint16_t CallJobEvent(Engine& engine, uint16_t key);
// Standard message `slot` (0 to 22) of the job.
std::string JobMessage(Engine& engine, int slot);
// A byte of the job struct, or 0 when none is known.
uint8_t JobStructByte(Engine& engine, uint16_t field);

}  // namespace engine
