/*
 * Turns Unifont hex text into the terminal's font images. ReadHex fills a map from Unicode
 * character to row bitmaps, and LargeGlyph and WideGlyph turn those rows into column bytes.
 * BuildWideFont takes the codes of a character set from CharsetCodes, which asks iconv for each
 * possible byte pair, and keeps those the map has a glyph for. BuildHalfWidth needs no iconv,
 * since its codes map to Unicode by a fixed offset.
 */
#include "tools/font_file/font_file.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace font_file {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The dot at (x, y) of the glyph.
bool Dot(const HexGlyph& glyph, int x, int y) { return (glyph.rows[static_cast<size_t>(y)] >> (glyph.width - 1 - x)) & 1; }

// Appends the low 16 bits, low byte first; higher bits are dropped, so a 32-bit value takes two
// calls, the second with the value shifted right by 16.
void Word(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The Unicode character of `bytes` in `set`, or 0.
char32_t ToUnicode(iconv_t converter, const char* bytes, size_t size) {
  char in[4];
  std::memcpy(in, bytes, size);
  char out[16];
  char* in_at = in;
  size_t in_left = size;
  char* out_at = out;
  size_t out_left = sizeof out;
  // Puts the shared converter back in its initial state, so that a pair that failed before cannot
  // affect this one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // Exactly one UTF-32 unit (4 bytes) must come out; a code that converts to a sequence of
  // characters counts as having none.
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
      sizeof out - out_left != 4) {
    return 0;
  }
  auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(out[i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

}  // namespace

bool ReadHex(std::istream& in, HexFont* font, std::string* err) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t colon = line.find(':');
    std::string bits = colon == std::string::npos ? "" : line.substr(colon + 1);
    char32_t code = 0;
    // The colon's position is also the number of code digits, so 1 to 6 are accepted.
    bool ok = colon != std::string::npos && colon >= 1 && colon <= 6 && (bits.size() == 32 || bits.size() == 64);
    for (size_t i = 0; ok && i < colon; ++i) {
      int digit = HexDigit(line[i]);
      ok = digit >= 0;
      code = code * 16 + static_cast<char32_t>(std::max(digit, 0));
    }
    HexGlyph glyph;
    glyph.width = bits.size() == 64 ? 16 : 8;
    size_t per_row = bits.size() / 16;
    for (size_t row = 0; ok && row < 16; ++row) {
      uint16_t value = 0;
      for (size_t i = 0; ok && i < per_row; ++i) {
        int digit = HexDigit(bits[row * per_row + i]);
        ok = digit >= 0;
        value = static_cast<uint16_t>(value * 16 + std::max(digit, 0));
      }
      glyph.rows[row] = value;
    }
    // Glyphs of the lines before the bad one stay in the font.
    if (!ok) {
      *err = "line " + std::to_string(number) + ": not a Unifont hex glyph";
      return false;
    }
    (*font)[code] = glyph;
  }
  return true;
}

// Only the left 8 columns of a wider glyph are kept. The dot at x 3, y 10 goes to byte 8 + 3 = 11,
// bit 2.
std::array<uint8_t, 16> LargeGlyph(const HexGlyph& glyph) {
  std::array<uint8_t, 16> out{};
  int width = std::min(glyph.width, 8);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 16; ++y) {
      if (Dot(glyph, x, y)) out[static_cast<size_t>((y / 8) * 8 + x)] |= static_cast<uint8_t>(1 << (y % 8));
    }
  }
  return out;
}

std::array<uint8_t, 32> WideGlyph(const HexGlyph& glyph) {
  std::array<uint8_t, 32> out{};
  // An 8-dot glyph fills columns 4 to 11, with 4 blank ones on each side.
  int left = glyph.width == 16 ? 0 : 4;
  for (int x = 0; x < glyph.width; ++x) {
    for (int y = 0; y < 16; ++y) {
      if (Dot(glyph, x, y)) out[static_cast<size_t>((y / 8) * 16 + left + x)] |= static_cast<uint8_t>(1 << (y % 8));
    }
  }
  return out;
}

std::vector<std::pair<uint16_t, char32_t>> CharsetCodes(Charset set) {
  std::vector<std::pair<uint16_t, char32_t>> codes;
  iconv_t converter = iconv_open("UTF-32LE", set == Charset::kGb2312 ? "GB2312" : "SHIFT_JIS");
  // Without a converter the list is empty, and BuildWideFont then gives a bare 14-byte header.
  if (converter == reinterpret_cast<iconv_t>(-1)) return codes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    bool lead_ok = set == Charset::kGb2312 ? lead >= 0xA1 && lead <= 0xF7
                                           : (lead <= 0x9F || (lead >= 0xE0 && lead <= 0xFC));
    if (!lead_ok) continue;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      bool trail_ok = set == Charset::kGb2312 ? trail >= 0xA1 : trail != 0x7F && trail <= 0xFC;
      if (!trail_ok) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char32_t c = ToUnicode(converter, bytes, 2);
      if (c != 0) codes.emplace_back(static_cast<uint16_t>(trail << 8 | lead), c);
    }
  }
  iconv_close(converter);
  // The loops run by lead byte, but the trail byte is the high half of the code (B0 A1 becomes
  // 0xA1B0), so the codes are not yet ascending.
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::vector<uint8_t> BuildWideFont(Charset set, const HexFont& font, size_t* count) {
  std::vector<std::pair<uint16_t, const HexGlyph*>> chosen;
  for (auto [code, c] : CharsetCodes(set)) {
    auto it = font.find(c);
    if (it != font.end()) chosen.emplace_back(code, &it->second);
  }
  // N is 16 bits; the sets have far fewer codes.
  if (chosen.size() > 0xFFFF) chosen.resize(0xFFFF);
  const auto n = static_cast<uint32_t>(chosen.size());
  std::vector<uint8_t> out = {'T', 'C', 'C', 'B'};
  Word(out, n);
  // The header's size: 4 signature bytes, 2 for N and two 4-byte offsets. With 100 glyphs the
  // glyph table starts at 14 + 200 = 214.
  const uint32_t index = 14;
  const uint32_t glyphs = index + 2 * n;
  Word(out, index), Word(out, index >> 16), Word(out, glyphs), Word(out, glyphs >> 16);
  for (const auto& entry : chosen) Word(out, entry.first);
  for (const auto& entry : chosen) {
    std::array<uint8_t, 32> glyph = WideGlyph(*entry.second);
    out.insert(out.end(), glyph.begin(), glyph.end());
  }
  *count = chosen.size();
  return out;
}

std::vector<uint8_t> BuildHalfWidth(const HexFont& font) {
  // Zeroed beforehand, so a code without a glyph stays blank and the later ones keep their places:
  // 0xDF is always at 63 * 16 = 1008.
  std::vector<uint8_t> out(64 * 16, 0);
  // 0xA1 to 0xDF are U+FF61 to U+FF9F; 0xA0 stays blank.
  for (int code = 0xA1; code <= 0xDF; ++code) {
    auto it = font.find(static_cast<char32_t>(0xFF61 + code - 0xA1));
    if (it == font.end()) continue;
    std::array<uint8_t, 16> glyph = LargeGlyph(it->second);
    std::copy(glyph.begin(), glyph.end(), out.begin() + (code - 0xA0) * 16);
  }
  return out;
}

}  // namespace font_file
