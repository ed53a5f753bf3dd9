// The key layout table service (INT 21h AH=1Eh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace terminal {

// Five layers of 32 bytes, one key code per position of the key matrix.
inline constexpr size_t kKeyMapSize = 160;

class Keypad {
 public:
  virtual ~Keypad() = default;
  // BH=1: takes the first table.size() bytes of the table (at most kKeyMapSize).
  virtual void SetKeyMap(std::span<const uint8_t> table) = 0;
  // BH=2: copies the table into `out` as far as both go.
  virtual void GetKeyMap(std::span<uint8_t> out) = 0;
};

}  // namespace terminal
