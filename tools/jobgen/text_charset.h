// The character set of a job's texts: sources are UTF-8, and the texts of
// a Chinese (language 1) or Japanese (language 2) job are written in GB2312
// or Shift_JIS, the double-byte sets of the terminal's fonts; those of every
// other language in ISO 8859-1, the set of its built-in font.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jobgen {

// The set of a job's texts until its `language` setting names another.
inline constexpr std::string_view kWesternCharset = "ISO-8859-1";

// The iconv name of the character set of `language`'s texts.
std::string_view TextCharsetOf(int language);

// `utf8` in `charset`: ASCII as it is, every other character as its code
// in the set. False with a message, and *at the offset in `utf8` of the
// character, when it is not UTF-8 or holds a character that the set lacks.
bool ConvertText(std::string_view charset, std::string_view utf8, std::string* out, std::string* err,
                 size_t* at = nullptr);

// The character of `charset` whose code starts `bytes`: as UTF-8, the
// length of its code and its Unicode value.
struct CharsetCharacter {
  std::string utf8;
  size_t length = 0;
  char32_t code = 0;
};
// Nullopt when `bytes` starts with no code of the set, or with one that
// ConvertText would not give back from the character.
std::optional<CharsetCharacter> CharacterAt(std::string_view charset, std::string_view bytes);

}  // namespace jobgen
