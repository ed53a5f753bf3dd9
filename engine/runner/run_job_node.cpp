// The run-job node: asks DOS to run taskel again with another job file and
// start node once this run has ended.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/runner/node_runner.h"

namespace engine {
namespace {

constexpr int kRunJob = static_cast<int>(NodeType::kRunJob);

std::string PropertyText(Engine& engine, int id, int item) {
  uint16_t text = GetProperty(engine, MakePropertyKey(kRunJob, id, item));
  return text == 0 ? std::string() : engine.ds().ReadText(text, kNodeNameBufferSize);
}

}  // namespace

void RunRunJobNode(Engine& engine, int id) {
  std::string job = PropertyText(engine, id, 1);
  std::string start = PropertyText(engine, id, 2);
  engine.WriteLog("%d. run node run-job [%s]\n", {engine.node_state().NextStep(), NodeName(engine, id)});
  // The command is made in the node name buffer. One that does not fit is
  // not cut (that would start another job or node than the one named) but
  // refused with a message; the job then ends as after any run-job node.
  std::string command = "taskel.exe " + job + " /sn:" + start + " ";
  if (command.size() >= kNodeNameBufferSize) {
    engine.ReportError("run-job command too long", false);
    return;
  }
  engine.ds().WriteText(kNodeNameBuffer, command);
  engine.firmware().exec.RunAfterExit(command);
}

}  // namespace engine
