// The character set of a job's texts: sources are UTF-8, and the texts of
// a Chinese (language 1) or Japanese (language 2) job are written in GB2312
// or Shift_JIS, the double-byte sets of the terminal's fonts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jobgen {

// The iconv name of the character set of `language`, or empty when texts
// go into the job as they are written.
std::string_view TextCharsetOf(int language);

// `utf8` in `charset`; false with a message when it is not UTF-8 or holds
// a character that the set lacks. ASCII texts come back unchanged.
bool ConvertText(std::string_view charset, std::string_view utf8, std::string* out, std::string* err);

// `text`, written in `charset`, as UTF-8; nullopt when it is no text in it.
std::optional<std::string> TextToUtf8(std::string_view charset, std::string_view text);

}  // namespace jobgen
