// The beeper's lib functions.
#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/alarm.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

void LibBeep(Engine& engine, LibCall& call) { Beep(engine, call.Int(0), call.Int(1)); }
void LibAlarm(Engine& engine, LibCall& call) {
  uint16_t reason = call.Pointer(1);
  if (reason == 0) {
    Alarm(engine, call.Int(0), std::nullopt);
  } else {
    Alarm(engine, call.Int(0), engine.ds().ReadText(reason));
  }
}
void LibSetSoundSwitch(Engine& engine, LibCall& call) { SetSoundSwitch(engine, call.Int(0)); }
void LibSetSoundLevel(Engine& engine, LibCall& call) { SetSoundLevel(engine, call.Int(0)); }

}  // namespace

void BindSoundLibFunctions(LibBindings& bindings) {
  bindings.Bind("Beep", LibBeep);
  bindings.Bind("Alarm", LibAlarm);
  bindings.Bind("SetSoundSwitch", LibSetSoundSwitch);
  bindings.Bind("SetSoundLevel", LibSetSoundLevel);
}

}  // namespace engine
