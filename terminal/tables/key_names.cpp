/*
 * Translates between key names and key codes by searching one small table in either direction.
 * Both searches return the first match, so names and codes must be unique for a round trip to
 * work.
 */
#include "terminal/tables/key_names.h"

#include <array>

namespace terminal {
namespace {

constexpr std::array<NamedKey, 14> kKeyNames = {{
    {"ENTER", 0x0D}, {"BS", 0x08},   {"SPACE", 0x20}, {"ESC", 0x1B},  {"TAB", 0x09},
    {"F1", 0x86},    {"F2", 0x87},   {"F3", 0x88},    {"F4", 0x89},   {"ABORT", 0x84},
    {"RIGHT", 0x10}, {"LEFT", 0x11}, {"DOWN", 0x12},  {"UP", 0x13},
}};

// Changes ASCII letters alone and does not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b, NameCase name_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the caller's name is raised, so table names have to be upper case to match when case is
    // ignored.
    if ((name_case == NameCase::kIgnored ? Upper(a[i]) : a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const NamedKey> KeyNames() { return kKeyNames; }

std::optional<uint8_t> KeyCodeOfName(std::string_view name, NameCase name_case) {
  for (const NamedKey& key : kKeyNames) {
    if (SameName(name, key.name, name_case)) return key.code;
  }
  return std::nullopt;
}

std::optional<std::string_view> NameOfKeyCode(uint8_t code) {
  for (const NamedKey& key : kKeyNames) {
    if (key.code == code) return key.name;
  }
  return std::nullopt;
}

}  // namespace terminal
