/*
 * Maps the keys of the page to the terminal's one-byte key codes from constant tables, handed out
 * as spans that stay valid for the whole run. The keypad table answers whether a button gives a
 * code; the PC key table turns a browser's key name into a code. The two cover different sets: F5
 * gives 0x1B, which no keypad button has.
 */
#include "terminal/device/web_keys.h"

#include <algorithm>

namespace terminal {
namespace {

constexpr KeypadButton kNone = {"", "", 0};

// Row by row as the key matrix lists them; the first three rows have no
// fourth key.
constexpr KeypadRow kKeypad[] = {
    {{{"7", "7", '7'}, {"8", "8", '8'}, {"9", "9", '9'}, kNone}},
    {{{"4", "4", '4'}, {"5", "5", '5'}, {"6", "6", '6'}, kNone}},
    {{{"1", "1", '1'}, {"2", "2", '2'}, {"3", "3", '3'}, kNone}},
    {{{"BS", "backspace", 0x08}, {"0", "0", '0'}, {".", "point", '.'}, {"ABORT", "abort", 0x84}}},
    {{kNone, {"\u25C0", "left (0x11)", 0x11}, {"\u25B6", "right (0x10)", 0x10}, {"SP", "space", ' '}}},
    {{{"F1", "F1", 0x86}, {"\u25B2", "up (0x13)", 0x13}, {"\u25BC", "down (0x12)", 0x12}, {"0x80", "key 0x80", 0x80}}},
    {{{"ENTER", "enter", 0x0D}, {"F2", "F2", 0x87}, {"F3", "F3", 0x88}, {"F4", "F4", 0x89}}},
};

// The terminal UI's keys, where a browser hands them to the page.
constexpr PcKey kPcKeys[] = {
    {"Escape", 0x84},     {"F1", 0x86},        {"F2", 0x87},        {"F3", 0x88},     {"F4", 0x89},
    {"F5", 0x1B},         {"F6", 0x80},        {"ArrowRight", 0x10}, {"ArrowLeft", 0x11}, {"ArrowDown", 0x12},
    {"ArrowUp", 0x13},    {"Enter", 0x0D},     {"Backspace", 0x08},
};

// Text for display only: no lookup here reads it, so a change to kPcKeys needs the matching change
// in this table.
constexpr LegendEntry kLegend[] = {
    {"Esc", "abort (0x84)"},
    {"F1-F4", "F1-F4"},
    {"F5", "escape (0x1B)"},
    {"F6", "key 0x80"},
    {"Arrows", "0x10-0x13"},
    {"Enter", "ENTER"},
    {"Bksp", "backspace"},
    {"Ctrl-S", "to the scan box"},
    {"Scan box", "type a scan, Enter sends it"},
};

}  // namespace

std::span<const KeypadRow> KeypadLayout() { return kKeypad; }

bool OnKeypad(uint8_t key) {
  for (const KeypadRow& row : kKeypad) {
    for (const KeypadButton& button : row) {
      // Empty places hold key 0, so without the label check OnKeypad(0) would be true.
      if (*button.label != 0 && button.key == key) return true;
    }
  }
  return false;
}

std::span<const PcKey> PcKeys() { return kPcKeys; }

std::optional<uint8_t> DeviceKeyOfPcKey(std::string_view name) {
  auto named = std::find_if(std::begin(kPcKeys), std::end(kPcKeys), [&](const PcKey& k) { return name == k.name; });
  if (named != std::end(kPcKeys)) return named->key;
  // A single character stands for itself, "x" giving 0x78; control bytes, DEL and bytes from 0x80
  // up give nullopt.
  if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F) return static_cast<uint8_t>(name[0]);
  return std::nullopt;
}

std::span<const LegendEntry> PageLegend() { return kLegend; }

}  // namespace terminal
