/*
 * Converts texts between UTF-8 and a job's character set through iconv. ConvertText goes through
 * the text one character at a time, so that an error can name the character and its offset.
 * CharacterAt works the other way and checks its result by sending it back through ConvertText. No
 * converter is kept between calls.
 */
#include "tools/jobgen/text_charset.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace jobgen {

std::string_view TextCharsetOf(int language) {
  switch (language) {
    case 1: return "GB2312";
    case 2: return "SHIFT_JIS";
    default: return kWesternCharset;
  }
}

namespace {

// The sets' longest code, in bytes.
constexpr size_t kLongestCode = 2;

// `in` from `from` to `to`; nullopt when there is no such converter or `in`
// is not whole characters of `from` that `to` holds.
std::optional<std::string> Iconv(std::string_view to, std::string_view from, std::string_view in) {
  // A string_view need not end in a null byte, which iconv_open needs, hence the copies.
  iconv_t converter = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string copy(in);
  std::vector<char> buffer(copy.size() * 4 + 8);
  char* in_at = copy.data();
  size_t in_left = copy.size();
  char* out_at = buffer.data();
  size_t out_left = buffer.size();
  size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  // The result -1 stands for bad input, input cut off within a character and a full buffer alike.
  if (done == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  return std::string(buffer.data(), buffer.size() - out_left);
}

// Iconv gives nullopt both for a missing converter and for a missing character; this tells them
// apart for the message.
bool HasConverter(std::string_view to, std::string_view from) {
  iconv_t converter = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

// The UTF-8 character that starts `text`: its length (0 when the bytes are
// no well-formed UTF-8) and its value.
struct Utf8Character {
  size_t length = 0;
  char32_t code = 0;
};
Utf8Character DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) return {1, lead};
  // Bytes 0x80 to 0xBF only continue a character and give length 0.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead >= 0xF8 || text.size() < length) return {};
  // Keeps the value bits of the lead byte. For 0xC3 0xBC the mask is 0x1F, which leaves 3, and the
  // next byte makes it 3 << 6 | 0x3C = 0xFC.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are no characters.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length: 0xC0 0x80 decodes to 0, below the 0x80 that two bytes must reach, and is
  // refused.
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {length, code};
}

// `digits` is a minimum: 0xFC with 4 gives 00FC, and longer values are not cut.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

bool ConvertText(std::string_view charset, std::string_view utf8, std::string* out, std::string* err, size_t* at) {
  std::string converted;
  bool checked_converter = false;
  for (size_t i = 0; i < utf8.size();) {
    auto fail = [&](std::string message) {
      *err = std::move(message);
      if (at != nullptr) *at = i;
      return false;
    };
    auto lead = static_cast<uint8_t>(utf8[i]);
    // ASCII bypasses iconv and keeps its byte even where the set shows another character for it,
    // as Shift_JIS has the yen sign at 0x5C.
    if (lead < 0x80) {
      converted += static_cast<char>(lead);
      ++i;
      continue;
    }
    Utf8Character character = DecodeUtf8(utf8.substr(i));
    if (character.length == 0) return fail("the text is not UTF-8 (byte 0x" + Hex(lead, 2) + ")");
    // Checked once, at the first character beyond ASCII, so plain ASCII text needs no converter.
    if (!checked_converter && !HasConverter(charset, "UTF-8")) return fail("no converter from UTF-8 to " + std::string(charset));
    checked_converter = true;
    std::string_view written = utf8.substr(i, character.length);
    std::optional<std::string> code = Iconv(charset, "UTF-8", written);
    if (!code) {
      return fail(std::string(charset) + " lacks the character '" + std::string(written) + "' (U+" +
                  Hex(character.code, 4) + "); a \\xNN escape writes a byte as it is");
    }
    converted += *code;
    i += character.length;
  }
  *out = std::move(converted);
  return true;
}

std::optional<CharsetCharacter> CharacterAt(std::string_view charset, std::string_view bytes) {
  // Tries one byte, then two, so the shortest valid code wins. Empty input skips the loop and
  // gives nullopt.
  for (size_t length = 1; length <= std::min(kLongestCode, bytes.size()); ++length) {
    std::string_view code = bytes.substr(0, length);
    std::optional<std::string> utf8 = Iconv("UTF-8", charset, code);
    if (!utf8) continue;  // no code of the set, or the start of a longer one
    Utf8Character character = DecodeUtf8(*utf8);
    // The result must be exactly one character and convert back to the same bytes. Where two codes
    // give one character, only the code that ConvertText writes is accepted.
    std::string back, err;
    if (character.length == 0 || character.length != utf8->size() || !ConvertText(charset, *utf8, &back, &err) ||
        back != code) {
      return std::nullopt;
    }
    return CharsetCharacter{std::move(*utf8), length, character.code};
  }
  return std::nullopt;
}

}  // namespace jobgen
