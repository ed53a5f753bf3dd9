// The job struct and the tables that hang from it: node types, node names,
// the property table and the event procedure.
//
// All offsets are data-segment offsets; the struct lies where the job's entry
// stub says. Lookups never fail hard: unknown ids, names and keys give 0 or
// the empty text, with the log lines the engine log shows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "engine/core/job_format.h"

namespace engine {

class Engine;

using namespace job_format;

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
// Every node of the node name table, as (id, name), in table order.
std::vector<std::pair<int, std::string>> NamedNodes(Engine& engine);
// The event procedure's answer for `key`.
uint16_t CallJobEvent(Engine& engine, uint16_t key);
// The slots of the job's standard messages (the texts are the job's own).
enum MessageSlot : int {
  kMessageExitQuestion,
  kMessageDone,
  kMessageAbort,
  kMessageBrowse,
  kMessageData,
  kMessageEdit,
  kMessageFound,
  kMessageModifyField,
  kMessageNoData,
  kMessageNotFound,
  kMessageSearch,
  kMessageSearchNext,
  kMessageWait,
  kMessageEraseAll,
  kMessageEraseLast,
  kMessageSendData,
  kMessageNoRecord,
  kMessageTotal,
  kMessageFileNotFound,
  kMessageOpenFileError,
  kMessageReadFileError,
  kMessageWriteFileError,
  kMessageWriteRecordError,
};
static_assert(kMessageWriteRecordError + 1 == job_format::kMessageCount);

// Standard message `slot` (0 to 22) of the job.
std::string JobMessage(Engine& engine, int slot);
// A byte of the job struct, or 0 when none is known.
uint8_t JobStructByte(Engine& engine, uint16_t field);

}  // namespace engine
