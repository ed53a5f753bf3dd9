// The keys of pdt's web page: the terminal's keypad as buttons, laid out as
// its key matrix (the digit layer that the application jobs give the
// terminal), and the PC keys of the page with their legend, the same keys
// as the terminal UI's where a browser lets a page have them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal {

struct KeypadButton {
  const char* label;  // empty: no key sits there
  const char* name;   // what a screen reader says
  uint8_t key;
};

inline constexpr int kKeypadColumns = 4;
using KeypadRow = std::array<KeypadButton, kKeypadColumns>;
std::span<const KeypadRow> KeypadLayout();
// Whether a button of the keypad gives `key`.
bool OnKeypad(uint8_t key);

struct PcKey {
  const char* name;  // as a browser names it (KeyboardEvent.key)
  uint8_t key;
};
std::span<const PcKey> PcKeys();
// The device key of a PC key: a name of PcKeys(), or one printable ASCII
// character; nullopt for any other.
std::optional<uint8_t> DeviceKeyOfPcKey(std::string_view name);

struct LegendEntry {
  const char* keys;
  const char* meaning;
};
std::span<const LegendEntry> PageLegend();

}  // namespace terminal
