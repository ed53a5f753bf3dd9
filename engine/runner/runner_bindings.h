// The binding function of the node runner's lib functions.
#pragma once

namespace engine {

class LibBindings;

void BindRunnerLibFunctions(LibBindings& bindings);

}  // namespace engine
