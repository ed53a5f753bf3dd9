// The terminal's font files, built from GNU Unifont's hex glyphs:
//
// - the double-byte font: 4 bytes "TCCB", N (16 bits), the file offsets of
//   the code index and of the glyph table (32 bits each, little-endian); N
//   codes (256 x trail byte + lead byte) in ascending order; N glyphs of 32
//   bytes in the same order;
// - the half-width file "japfont.bmp": the 64 large-font glyphs of the codes
//   0xA0 to 0xDF, Shift_JIS's half-width katakana (0xA0 blank).
//
// Glyph formats, as the terminal's display service takes them (bit 0 the
// topmost dot of each byte): a large-font glyph (8 by 16) is 16 bytes, the
// upper eight dot rows of columns 0 to 7 then the lower eight; a 16 by 16
// glyph is 32 bytes, the upper eight dot rows of columns 0 to 15, then the
// lower eight.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace font_file {

// One Unifont glyph: 8 or 16 dots wide, 16 rows, bit 15 (or 7) the left dot.
struct HexGlyph {
  int width = 8;
  std::array<uint16_t, 16> rows{};
};
using HexFont = std::map<char32_t, HexGlyph>;

// Adds the glyphs of a Unifont .hex stream ("XXXX:" and 32 or 64 hex digits
// a line) to `font`, replacing those it has; false with the line number in
// *err for a malformed line.
bool ReadHex(std::istream& in, HexFont* font, std::string* err);

std::array<uint8_t, 16> LargeGlyph(const HexGlyph& glyph);
// A glyph 8 dots wide stands in the middle of the 16 by 16 cell.
std::array<uint8_t, 32> WideGlyph(const HexGlyph& glyph);

enum class Charset { kGb2312, kShiftJis };

// Every double-byte code of the set (256 x trail + lead) with its Unicode
// character, ascending by code.
std::vector<std::pair<uint16_t, char32_t>> CharsetCodes(Charset set);

// The double-byte font file of every code of `set` that `font` has a glyph
// for; *count tells how many.
std::vector<uint8_t> BuildWideFont(Charset set, const HexFont& font, size_t* count);
// The half-width file: 64 glyphs of 16 bytes.
std::vector<uint8_t> BuildHalfWidth(const HexFont& font);

}  // namespace font_file
