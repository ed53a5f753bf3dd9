// The character classes of picture masks, as the engine's picture check
// matches them and jobgen checks a mask's characters:
//   a l u   letter, lower case, upper case      p   digit
//   0       digit, '+', '-'                     n   digit, + - . e E
//   x       0x20 to 0x7F                        z _ any character
// '#' (drop a character) and '@' (exact mode on or off) are no classes;
// every other letter and the digits 1 to 9 mean nothing (an invalid mask),
// and all else is a literal.
#pragma once

#include <optional>
#include <string_view>

namespace terminal {

// The class characters, for messages.
inline constexpr std::string_view kPictureClasses = "a l u p 0 n x z _";

// Whether the class `mask` accepts `data`; nullopt when `mask` is no class.
constexpr std::optional<bool> PictureClassAccepts(char mask, char data) {
  auto in = [data](char low, char high) { return data >= low && data <= high; };
  bool letter = in('a', 'z') || in('A', 'Z');
  bool digit = in('0', '9');
  switch (mask) {
    case 'a': return letter;
    case 'l': return in('a', 'z');
    case 'u': return in('A', 'Z');
    case 'p': return digit;
    case '0': return digit || data == '+' || data == '-';
    case 'n': return digit || data == '+' || data == '-' || data == '.' || data == 'e' || data == 'E';
    case 'x': return static_cast<unsigned char>(data) >= 0x20 && static_cast<unsigned char>(data) <= 0x7F;
    case 'z':
    case '_': return true;
    default: return std::nullopt;
  }
}

constexpr bool IsPictureClass(char mask) { return PictureClassAccepts(mask, ' ').has_value(); }

// A letter or digit that is no class: it makes the mask invalid.
constexpr bool IsInvalidPictureCharacter(char mask) {
  bool letter = (mask >= 'a' && mask <= 'z') || (mask >= 'A' && mask <= 'Z');
  bool digit = mask >= '0' && mask <= '9';
  return (letter || digit) && !IsPictureClass(mask);
}

// Neither a class, '#', '@' nor invalid: the character stands for itself.
constexpr bool IsPictureLiteral(char mask) {
  return mask != '#' && mask != '@' && !IsPictureClass(mask) && !IsInvalidPictureCharacter(mask);
}

}  // namespace terminal
