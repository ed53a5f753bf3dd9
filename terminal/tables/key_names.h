// The names of the terminal's keys that are no printable character, as job
// sources (jobgen) and pdt scripts write them: ENTER, BS, SPACE, ESC, TAB,
// F1 to F4, ABORT (0x84) and the cursor keys RIGHT, LEFT, DOWN, UP.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal {

struct NamedKey {
  std::string_view name;  // upper case
  uint8_t code;
};

// Every named key, each code once.
std::span<const NamedKey> KeyNames();

enum class NameCase { kExact, kIgnored };

// The code of the key called `name`, nullopt for no named key.
std::optional<uint8_t> KeyCodeOfName(std::string_view name, NameCase name_case = NameCase::kExact);

// The name of the key `code`, nullopt when it has none.
std::optional<std::string_view> NameOfKeyCode(uint8_t code);

}  // namespace terminal
