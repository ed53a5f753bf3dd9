// The binding functions of the C run time's modules; BindCLibraryFunctions
// (service_bindings.h) calls them all.
#pragma once

#include <string>

#include "engine/core/lib_bindings.h"

namespace engine {

class Engine;

void BindCStdioFunctions(LibBindings& bindings);
void BindCFormatFunctions(LibBindings& bindings);
void BindCHandleFunctions(LibBindings& bindings);
void BindCHeapFunctions(LibBindings& bindings);
void BindCProcessFunctions(LibBindings& bindings);
void BindCStringFunctions(LibBindings& bindings);
void BindCMemoryFunctions(LibBindings& bindings);
void BindCTypeFunctions(LibBindings& bindings);

// A name for a temporary file that does not exist yet ("TMP00001.$$$").
std::string NextTemporaryName(Engine& engine);

}  // namespace engine
