// The beeper's lib functions.
#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/alarm.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

// Offset 0 means no reason at all, which differs from an offset to an empty text: that one still
// passes a string.
void LibAlarm(Engine& engine, int16_t count, uint16_t reason) {
  if (reason == 0) {
    Alarm(engine, count, std::nullopt);
  } else {
    Alarm(engine, count, engine.ds().ReadText(reason));
  }
}

}  // namespace

// Alarm is bound through LibAlarm, since a job passes a segment offset, not an optional text.
void BindSoundLibFunctions(LibBindings& bindings) {
  bindings.Bind<Beep>("Beep");
  bindings.Bind<LibAlarm>("Alarm");
  bindings.Bind<SetSoundSwitch>("SetSoundSwitch");
  bindings.Bind<SetSoundLevel>("SetSoundLevel");
}

}  // namespace engine
