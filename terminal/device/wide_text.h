// What the double-byte character sets show, as UTF-8 text for the screen
// dumps and the terminal UI: a double-byte code (lead byte low) in GB2312 or
// Shift_JIS, and Shift_JIS's half-width katakana (0xA1 to 0xDF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/firmware/video.h"

namespace terminal {

// The character of `code` in `set`, or empty when the set has none there.
std::string WideCharUtf8(WideCharset set, uint16_t code);
// A single byte that `set` shows otherwise than ISO 8859-1 (Shift_JIS's
// half-width katakana), or empty.
std::string SingleByteUtf8(WideCharset set, uint8_t code);
// True when the UTF-8 character takes two columns of a text terminal (East
// Asian wide or fullwidth).
bool TakesTwoColumns(std::string_view utf8);

}  // namespace terminal
