// What the layers above the core give every engine: the lib function
// handlers of the whole engine, the start-up that Engine::Run performs and
// the error display. The program layer (engine/program) provides taskel's;
// the core itself names no layer above it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class LibBindings;

class EngineProgram {
 public:
  virtual ~EngineProgram() = default;

  // The handlers of every lib function that the program serves.
  virtual const LibBindings& bindings() const = 0;
  // Runs the program with its argument words. It ends by Engine::Exit, or
  // returns the exit status when it ends without one.
  virtual int Start(Engine& engine, const std::vector<std::string>& args) const = 0;
  // Shows, logs and sounds an error and waits for a key; Engine::ReportError
  // ends the program after it when the error is fatal.
  virtual void ShowError(Engine& engine, std::string_view text, bool fatal) const = 0;
};

}  // namespace engine
