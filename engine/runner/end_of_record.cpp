// The end-of-record action of a link: the current record to its data file.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/files/record_defs.h"
#include "engine/files/record_store.h"
#include "engine/runner/node_runner.h"

namespace engine {
namespace {


}  // namespace

void WriteEndOfRecord(Engine& engine, int record_id) {
  if (record_id == 0) {
    engine.WriteLog("DoGoto, EOR, record not defined\n");
    engine.ReportError("EOR w/o record", true);
    return;
  }
  if (IsRecordWriteDisabled(engine, record_id)) {
    engine.WriteLog("EOR has been disabled\n");
  } else {
    RecordDef def = LoadRecordDef(engine, record_id);
    engine.WriteLog("write record [%s] to data file [%s]\n", {def.name, def.file});
    // A record too long for the record buffer is as much a failure as a
    // file that cannot be written: nothing is appended either way.
    bool written = BuildRecord(engine, record_id) != 0 &&
                   AppendRecordByName(engine, def.name, RecordBufferText(engine)) != 0;
    if (!written) engine.ReportError(JobMessage(engine, kMessageWriteRecordError), true);
  }
  engine.node_state().repeat_reset = false;
}

}  // namespace engine
