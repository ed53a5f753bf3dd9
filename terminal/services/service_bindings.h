// The binding functions of the terminal services' lib functions, one per
// module (each defined in its module).
#pragma once

namespace engine {

class LibBindings;

void BindStringLibFunctions(LibBindings& bindings);
void BindDisplayLibFunctions(LibBindings& bindings);
void BindKeyboardLibFunctions(LibBindings& bindings);
void BindScannerLibFunctions(LibBindings& bindings);
void BindSoundLibFunctions(LibBindings& bindings);
void BindClockLibFunctions(LibBindings& bindings);
void BindSystemLibFunctions(LibBindings& bindings);
void BindSerialLibFunctions(LibBindings& bindings);
void BindWideFontLibFunctions(LibBindings& bindings);
// The C library of INT 60h and the arithmetic of INT 61h.
void BindCLibraryFunctions(LibBindings& bindings);
void BindArithmeticLibFunctions(LibBindings& bindings);

}  // namespace engine
