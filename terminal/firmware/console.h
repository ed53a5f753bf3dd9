// The DOS console: standard output to the screen, keyboard input.
#pragma once

#include <cstdint>

namespace terminal {

class Console {
 public:
  virtual ~Console() = default;
  // One character of standard output (CR, LF, BS and BEL act as a DOS console does).
  virtual void Write(uint8_t ch) = 0;
  // Waits for one key; with echo the key is also written to the console.
  virtual uint8_t ReadKey(bool echo) = 0;
  // True when a key is waiting.
  virtual bool KeyReady() = 0;
};

}  // namespace terminal
