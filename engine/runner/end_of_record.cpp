// The end-of-record action of a link: the current record to its data file.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/runner/node_runner.h"

namespace engine {
namespace {

constexpr uint8_t kRecordWriteDisabled = 0x02;
constexpr int kWriteRecordErrorSlot = 22;

std::string RecordText(Engine& engine, int record_id, int item) {
  uint16_t text = GetProperty(engine, MakePropertyKey(kKindTables, record_id, item));
  return text == 0 ? std::string() : engine.ds().ReadText(text);
}

// Builds record `record_id` from the node values and appends it to its data
// file; false when that fails. The record store is not part of the engine
// yet: until it is, nothing can be written.
bool AppendCurrentRecord(Engine&, int, const std::string&) { return false; }

}  // namespace

void WriteEndOfRecord(Engine& engine, int record_id) {
  if (record_id == 0) {
    engine.WriteLog("DoGoto, EOR, record not defined\n");
    engine.ReportError("EOR w/o record", true);
  }
  uint16_t settings = GetProperty(engine, MakePropertyKey(kKindTables, record_id, 9));
  if (settings != 0 && (engine.ds().Byte(settings) & kRecordWriteDisabled)) {
    engine.WriteLog("EOR has been disabled\n");
  } else {
    std::string name = RecordText(engine, record_id, 7);
    engine.WriteLog("write record [%s] to data file [%s]\n", {name, RecordText(engine, record_id, 8)});
    if (!AppendCurrentRecord(engine, record_id, name)) {
      engine.ReportError(JobMessage(engine, kWriteRecordErrorSlot), true);
    }
  }
  engine.node_state().repeat_reset = false;
}

}  // namespace engine
