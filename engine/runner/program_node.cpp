// The program node: runs one job procedure.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/runner/node_runner.h"

namespace engine {

void RunProgramNode(Engine& engine, int id) {
  // The table entry's value is the procedure's code offset itself.
  uint16_t entry = GetProperty(engine, MakePropertyKey(static_cast<int>(NodeType::kProgram), id, 1));
  std::string name = NodeName(engine, id);
  engine.WriteLog("%d. run node program [%s]\n", {engine.node_state().NextStep(), name});
  if (entry == 0) {
    engine.ReportError("entry of " + name + " not found!", true);
    return;
  }
  engine.CallJobProcedure(entry, {});
}

}  // namespace engine
