// The beeper (INT 3Fh).
#pragma once

#include <cstdint>

namespace terminal {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep(uint16_t tone, uint16_t length) = 0;
};

}  // namespace terminal
