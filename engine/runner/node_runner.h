// The node runner: runs the loaded job from its start node to its end.
#pragma once

namespace engine {

class Engine;

// Runs the job; returns when it has ended.
void RunJob(Engine& engine);

}  // namespace engine
