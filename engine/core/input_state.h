// What the input routine keeps between the collect node that prepares an
// input and the routine that reads it. One per program run, owned by the
// engine.
#pragma once

#include <cstdint>

namespace engine {

// An input field that is drawn only when the first character is typed
// (display flag 5): where it starts and its fill character.
struct DeferredField {
  int row = 0;
  int column = 0;
  uint8_t fill = '_';
};

struct InputState {
  DeferredField deferred_field;
};

}  // namespace engine
