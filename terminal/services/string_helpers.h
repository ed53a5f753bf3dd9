// StrPut and StrJoin, the text splicing routines of job code, on texts in
// the engine's data segment.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Copies `count` characters of src from `start` into dest at `pos` in the
// manner of strncpy (pos -1 appends, count -1 takes the rest of src), ending
// dest after them when they reach past its end. A null src cuts dest at pos
// (pos -1: nothing). A start beyond src leaves dest alone. Returns dest.
uint16_t StrPut(Engine& engine, uint16_t dest, int16_t pos, uint16_t src, int16_t start, int16_t count);
// dest = a followed by b. Returns dest.
uint16_t StrJoin(Engine& engine, uint16_t dest, uint16_t a, uint16_t b);

}  // namespace engine
