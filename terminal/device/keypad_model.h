// The keypad: the keys handed over and not yet read, in their order, and
// the key table (five layers of 32 codes) that programs set and read.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "terminal/firmware/keypad.h"

namespace terminal {

class KeypadModel : public Keypad {
 public:
  void Deliver(uint8_t key) { keys_.push_back(key); }
  bool has_key() const { return !keys_.empty(); }
  size_t waiting() const { return keys_.size(); }
  // The oldest key; only when has_key().
  uint8_t Take() {
    uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void SetKeyMap(std::span<const uint8_t> table) override;
  void GetKeyMap(std::span<uint8_t> out) override;

 private:
  std::deque<uint8_t> keys_;
  std::array<uint8_t, kKeyMapSize> key_map_{};
};

}  // namespace terminal
