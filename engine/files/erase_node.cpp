/*
 * Runs an erase node by reading its mode and file name from the node's properties and handing the
 * name to one of two handlers. Both handlers keep the same order: check that the file exists, ask,
 * then touch the disk, so a missing file or a "no" changes nothing. A mode that matches neither
 * handler ends the run after the log line.
 */
#include "engine/files/erase_node.h"

#include <string>

#include "engine/core/engine.h"
#include "engine/core/file_node_settings.h"
#include "engine/core/job_struct.h"
#include "engine/files/record_store.h"
#include "terminal/services/keyboard.h"

namespace engine {
namespace {

using file_node_settings::kEraseAll;
using file_node_settings::kEraseLast;

constexpr int kErase = static_cast<int>(NodeType::kErase);

std::string FileName(Engine& engine, int id) {
  // The property is an offset to the name, and 0 means it is not set. The empty name returned then
  // fails in FileExists like a missing file.
  uint16_t text = GetProperty(engine, MakePropertyKey(kErase, id, 2));
  return text == 0 ? std::string() : engine.ds().ReadText(text);
}

// The file is there; otherwise its name is logged and shown, and nothing is
// asked.
bool FileExists(Engine& engine, const std::string& file, std::string_view log_line) {
  // An empty name goes straight to the not-found path without a disk lookup.
  if (!file.empty() && engine.firmware().files.Exists(file)) return true;
  engine.WriteLog(log_line, {file});
  engine.PrintF("\n%s\n%s\n", JobMessage(engine, kMessageFileNotFound).c_str(), file.c_str());
  return false;
}

void EraseAll(Engine& engine, const std::string& file) {
  if (!FileExists(engine, file, "delete all records [%s], file not found\n")) return;
  if (AskYesNo(engine, JobMessage(engine, kMessageEraseAll), 0) == 0) return;
  engine.WriteLog("delete all records [%s]\n", {file});
  // The log line above is written before the removal, so it stands even when Remove fails; only
  // "Done" depends on the result.
  if (engine.firmware().files.Remove(file)) engine.PrintF("\n%s\n", JobMessage(engine, kMessageDone).c_str());
}

void EraseLast(Engine& engine, const std::string& file) {
  if (!FileExists(engine, file, "delete last record [%s], file not found\n")) return;
  if (AskYesNo(engine, JobMessage(engine, kMessageEraseLast), 0) == 0) return;
  // No log line is written here because DeleteLastRecord logs its own work. A nonzero result also
  // covers a file with no records, where nothing is cut and "Done" still appears.
  if (DeleteLastRecord(engine, file) != 0) engine.PrintF("\n%s\n", JobMessage(engine, kMessageDone).c_str());
}

}  // namespace

void RunEraseNode(Engine& engine, int id) {
  uint16_t mode_byte = GetProperty(engine, MakePropertyKey(kErase, id, 1));
  uint8_t mode = mode_byte == 0 ? 0 : engine.ds().Byte(mode_byte);
  // NextStep runs before the mode is looked at, so a node with an unknown mode still uses up a
  // step number.
  engine.WriteLog("%d. run node erase [%s]\n", {engine.node_state().NextStep(), NodeName(engine, id)});
  if (mode == kEraseAll) {
    EraseAll(engine, FileName(engine, id));
  } else if (mode == kEraseLast) {
    EraseLast(engine, FileName(engine, id));
  }
}

}  // namespace engine
