// Font selection and the screen geometry bytes of the job struct.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Selects font 1 (small, 20 by 8) or 0 (large, 16 by 4): the current
// geometry (job struct 191, 192) takes that font's columns and rows, the
// display service switches, and byte 187 records the font. Other numbers do
// nothing; before a job struct is known only the display service is called.
void SetFont(Engine& engine, int16_t font);

}  // namespace engine
