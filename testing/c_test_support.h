// A fixture for tests of the C run time's lib functions: an engine on a
// test terminal, texts placed in the data segment, and calls as job code
// makes them.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {

class CRunTimeTest : public ::testing::Test {
 protected:
  // A text (with its zero byte) in free engine data; returns its offset.
  uint16_t Put(std::string_view text) {
    uint16_t at = next_;
    engine_.ds().Write(at, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    engine_.ds().SetByte(static_cast<uint16_t>(at + text.size()), 0);
    next_ = static_cast<uint16_t>(next_ + text.size() + 2) & 0xFFFE;
    return at;
  }
  // Room for a result.
  uint16_t Buffer(size_t size = 128) {
    uint16_t at = next_;
    engine_.ds().Fill(at, 0xEE, size);
    next_ = static_cast<uint16_t>(next_ + size);
    return at;
  }
  std::string Text(uint16_t at) { return engine_.ds().ReadText(at); }
  uint32_t Call(std::string_view name, const std::vector<uint16_t>& words) { return CallLib(engine_, name, words); }
  uint16_t Call16(std::string_view name, const std::vector<uint16_t>& words) {
    return static_cast<uint16_t>(Call(name, words));
  }

  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
  uint16_t next_ = kMoreEngineData;
};

// The words of a double as printf finds it on the stack, low word first.
inline std::vector<uint16_t> DoubleWords(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  return {static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits >> 32),
          static_cast<uint16_t>(bits >> 48)};
}

inline std::vector<uint16_t> FloatWords(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  return {static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16)};
}

inline std::vector<uint16_t> Join(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace engine::testing
