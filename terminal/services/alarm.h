// The beeper as the engine uses it: single beeps, the alarm and its delay,
// the sound switch and level.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

class Engine;

// One beep (INT 3Fh: AL tone, BL length, the low bytes of the arguments).
void Beep(Engine& engine, int16_t tone, int16_t length);
// Beeps `count` times (tone 5, length 1), each followed by Delay(40), and
// logs "alarm: %s\n" with the reason, "unknown reason" when there is none.
void Alarm(Engine& engine, int count, std::optional<std::string_view> reason);
// A busy wait of (n + 9) / 10 periods of a counted loop; returns the number
// of periods made (none for n of 0 or less).
int Delay(int n);
void SetSoundSwitch(Engine& engine, int16_t flag);
void SetSoundLevel(Engine& engine, int16_t level);

}  // namespace engine
