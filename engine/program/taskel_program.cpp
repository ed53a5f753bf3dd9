/*
 * Connects the engine to the taskel program. The shorter Engine constructor passes Taskel() on,
 * and through that object the lib function table and the error display are reached. The program
 * object and the table are function-local statics, built on first use and kept until the process
 * ends, so references to them stay valid.
 */
#include "engine/program/taskel_program.h"

#include "engine/core/engine.h"
#include "engine/entry/entry_bindings.h"
#include "engine/files/file_bindings.h"
#include "engine/runner/runner_bindings.h"
#include "terminal/services/alarm.h"
#include "terminal/services/font.h"
#include "terminal/services/service_bindings.h"

namespace engine {

Engine::Engine(terminal::Firmware& firmware, EngineConfig config) : Engine(firmware, std::move(config), Taskel()) {}

const TaskelProgram& Taskel() {
  static const TaskelProgram program;
  return program;
}

const LibBindings& TaskelProgram::bindings() const { return EngineLibBindings(); }

void TaskelProgram::ShowError(Engine& engine, std::string_view text, bool fatal) const {
  // `fatal` picks the font and nothing more: the routine returns after the key, so ending the
  // program is left to the caller.
  if (fatal) SetFont(engine, 1);
  engine.Print("\nERROR: ");
  engine.Print(text);
  engine.WriteLog("error: %s\n", {text});
  Alarm(engine, 3, "encounter error");
  // Holds the message on the screen until a key comes; the echo puts that key right after the
  // text.
  engine.GetKeyEcho();
}

const LibBindings& EngineLibBindings() {
  static const LibBindings bindings = [] {
    LibBindings table;
    BindCoreLibFunctions(table);
    BindStringLibFunctions(table);
    BindDisplayLibFunctions(table);
    BindKeyboardLibFunctions(table);
    BindScannerLibFunctions(table);
    BindSoundLibFunctions(table);
    BindClockLibFunctions(table);
    BindSystemLibFunctions(table);
    BindSerialLibFunctions(table);
    BindWideFontLibFunctions(table);
    BindCLibraryFunctions(table);
    BindArithmeticLibFunctions(table);
    BindRecordStoreLibFunctions(table);
    BindRecordFieldLibFunctions(table);
    BindFieldAccessLibFunctions(table);
    BindRunnerLibFunctions(table);
    BindLookupLibFunctions(table);
    BindVerifyLibFunctions(table);
    return table;
  }();
  return bindings;
}

}  // namespace engine
