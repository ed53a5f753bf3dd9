/*
 * Turns the codes of a double-byte set into UTF-8 through iconv, and tells from a character's code
 * point whether it takes two columns. WideCharUtf8 and SingleByteUtf8 lay a code out as bytes for
 * Convert, which answers every failure with an empty string. TakesTwoColumns decodes the first
 * character itself and compares it with fixed ranges.
 */
#include "terminal/device/wide_text.h"

#include <iconv.h>

#include <array>

namespace terminal {
namespace {

const char* IconvName(WideCharset set) {
  switch (set) {
    case WideCharset::kGb2312: return "GB2312";
    case WideCharset::kShiftJis: return "SHIFT_JIS";
    case WideCharset::kNone: break;
  }
  return nullptr;
}

std::string Convert(WideCharset set, std::string_view bytes) {
  const char* name = IconvName(set);
  if (name == nullptr) return {};
  iconv_t converter = iconv_open("UTF-8", name);
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(bytes);
  // Ample for one character, which takes at most 4 bytes in UTF-8.
  std::array<char, 16> out{};
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || in_left != 0) return {};
  std::string text(out.data(), out.size() - out_left);
  // One character beyond ASCII, or none: bytes that the set reads as two
  // ASCII characters are no double-byte character.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return {};
  return text;
}

char32_t FirstCodePoint(std::string_view utf8) {
  if (utf8.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  // For example CE 91 gives 0x0E << 6 | 0x11 = 0x391. A sequence cut short fails the size checks
  // and ends as 0.
  if (lead < 0xE0 && utf8.size() >= 2) return (lead & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
  if (lead < 0xF0 && utf8.size() >= 3) return (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
  if (utf8.size() >= 4) {
    return (lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
  }
  return 0;
}

}  // namespace

std::string WideCharUtf8(WideCharset set, uint16_t code) {
  // The lead byte is the low one and must come first: 0xA1B0 becomes B0 A1, which GB2312 reads as
  // U+554A.
  const char bytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
  return Convert(set, std::string_view(bytes, 2));
}

std::string SingleByteUtf8(WideCharset set, uint8_t code) {
  if (set != WideCharset::kShiftJis || code < 0xA1 || code > 0xDF) return {};
  const char byte = static_cast<char>(code);
  return Convert(set, std::string_view(&byte, 1));
}

bool TakesTwoColumns(std::string_view utf8) {
  char32_t c = FirstCodePoint(utf8);
  // Empty text decodes to 0, which lies in none of the ranges. Half-width katakana such as U+FF71
  // come after 0xFF60 and so take one column.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace terminal
