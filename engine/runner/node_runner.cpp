#include "engine/runner/node_runner.h"

#include "engine/core/engine.h"

namespace engine {

// The node types and link selection are not here yet: the job ends at once.
void RunJob(Engine& engine) { engine.WriteLog("run job...\n"); }

}  // namespace engine
