// The DOS console: standard output to the screen, keyboard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal {

class Console {
 public:
  virtual ~Console() = default;
  // Function 02h: one character of standard output (CR, LF, BS and BEL act
  // as a DOS console does).
  virtual void Write(uint8_t ch) = 0;
  // Functions 01h (echo) and 07h (no echo): waits for one key.
  virtual uint8_t ReadKey(bool echo) = 0;
  // Function 0Bh: true when a key is waiting.
  virtual bool KeyReady() = 0;
  // Function 0Ah: line input with a request of `size` bytes, the ENTER
  // included, so at most size - 1 characters; echoed, BS edits. Returns the
  // text without the ENTER; a size of 0 returns at once with nothing.
  virtual std::string ReadLine(size_t size) = 0;
};

}  // namespace terminal
