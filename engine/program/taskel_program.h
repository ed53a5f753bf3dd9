// taskel, the program: the whole engine's lib function tables, its start-up
// and its error display. This layer sits on top of every engine layer and is
// the only one that knows them all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_program.h"
#include "engine/core/lib_bindings.h"

namespace engine {

class TaskelProgram final : public EngineProgram {
 public:
  const LibBindings& bindings() const override;
  // The start-up (startup.cpp): terminal checks, command line, job loading,
  // the run of the job and the common end.
  int Start(Engine& engine, const std::vector<std::string>& args) const override;
  void ShowError(Engine& engine, std::string_view text, bool fatal) const override;
};

// The one taskel program (it holds no state).
const TaskelProgram& Taskel();

// The tables of the whole engine: every layer's lib functions.
const LibBindings& EngineLibBindings();

}  // namespace engine
