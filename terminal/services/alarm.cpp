#include "terminal/services/alarm.h"

#include "engine/core/engine.h"

namespace engine {

void Alarm(Engine& engine, int count, std::optional<std::string_view> reason) {
  for (int i = 0; i < count; ++i) engine.firmware().beeper.Beep(5, 1);
  engine.WriteLog("alarm: %s\n", {reason.value_or("unknown reason")});
}

}  // namespace engine
