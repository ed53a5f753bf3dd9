/*
 * Passes beeps to the firmware's beeper and the sound switch and level to its parameters. Alarm
 * spaces its beeps with Delay, which counts instead of reading a clock, so the real pause depends
 * on the processor's speed.
 */
#include "terminal/services/alarm.h"

#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr int kPassesPerPeriod = 666;

}  // namespace

void Beep(Engine& engine, int16_t tone, int16_t length) {
  engine.firmware().beeper.Beep(static_cast<uint16_t>(tone & 0xFF), static_cast<uint16_t>(length & 0xFF));
}

void Alarm(Engine& engine, int count, std::optional<std::string_view> reason) {
  for (int i = 0; i < count; ++i) {
    Beep(engine, 5, 1);
    Delay(40);
  }
  // Logged even when `count` is 0 and nothing sounds.
  engine.WriteLog("alarm: %s\n", {reason.value_or("unknown reason")});
}

int Delay(int n) {
  int periods = (n + 9) / 10;
  // volatile keeps the compiler from dropping a loop that has no other effect.
  volatile int passes = 0;
  for (int period = 0; period < periods; ++period) {
    for (int pass = 0; pass < kPassesPerPeriod; ++pass) passes = passes + 1;
  }
  return periods > 0 ? periods : 0;
}

void SetSoundSwitch(Engine& engine, int16_t flag) {
  engine.firmware().params.SetParameter(terminal::kParamSoundSwitch, static_cast<uint8_t>(flag), 0);
}

void SetSoundLevel(Engine& engine, int16_t level) {
  engine.firmware().params.SetParameter(terminal::kParamSoundLevel, static_cast<uint8_t>(level), 0);
}

}  // namespace engine
