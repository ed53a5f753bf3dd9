/*
 * Fills a binding table with the handlers of the C run time by handing it to each module's binder,
 * and finds unused names for temporary files from a counter that the run time keeps between calls.
 */
#include "terminal/services/c_library.h"

#include <cstdio>

#include "engine/core/engine.h"
#include "terminal/services/service_bindings.h"

namespace engine {

void BindCLibraryFunctions(LibBindings& bindings) {
  BindCStdioFunctions(bindings);
  BindCFormatFunctions(bindings);
  BindCHandleFunctions(bindings);
  BindCHeapFunctions(bindings);
  BindCProcessFunctions(bindings);
  BindCStringFunctions(bindings);
  BindCMemoryFunctions(bindings);
  BindCTypeFunctions(bindings);
}

std::string NextTemporaryName(Engine& engine) {
  CRunTime& runtime = engine.c_runtime();
  for (int tries = 0; tries < 100000; ++tries) {
    // Runs from 1 to 99999; after 99999 comes 1 again.
    runtime.temp_counter = runtime.temp_counter % 99999 + 1;
    char name[16];
    std::snprintf(name, sizeof name, "TMP%05u.$$$", static_cast<unsigned>(runtime.temp_counter));
    if (!engine.firmware().files.Exists(name)) return name;
  }
  return {};
}

}  // namespace engine
