// The display services' share of the engine state.
#pragma once

#include <cstdint>

namespace engine {

struct DisplayState {
  // The first byte of a double-byte character that has been output but not
  // yet drawn. The wide font writer sets it; NewLine, SetCursorPos,
  // GetCursorPos and ClearScreen clear it so that half a character never
  // combines with text written at another place.
  uint16_t pending_lead_byte = 0;
};

}  // namespace engine
