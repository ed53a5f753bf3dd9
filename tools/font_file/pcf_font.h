// X11 PCF bitmap fonts (the misc-fixed fonts of xfonts-base), read far
// enough to take their glyphs: metrics, bitmaps and the encoding table.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace font_file {

struct PcfGlyph {
  int left = 0;     // left bearing: the first dot column from the origin
  int width = 0;    // dot columns of the bitmap
  int ascent = 0;   // rows above the baseline
  int descent = 0;  // rows below it
  std::vector<uint32_t> rows;  // ascent + descent rows, bit 31 the left dot
};

struct PcfFont {
  int ascent = 0;  // of the font, from its accelerators
  int descent = 0;
  std::map<char32_t, PcfGlyph> glyphs;  // by the code of the font's encoding
};

// A file's bytes, gunzipped when it is compressed (as the packaged PCF
// fonts are); false when it cannot be read.
bool ReadMaybeGzip(const std::string& name, std::vector<uint8_t>* out);

// Parses an uncompressed PCF file; false with a message for a malformed one.
bool ReadPcf(std::span<const uint8_t> data, PcfFont* font, std::string* err);

// A glyph in the small-font format of the display service: 6 bytes, one a
// dot column, bit 0 the top row of the 6 by 8 cell, the baseline `ascent`
// rows down.
std::vector<uint8_t> SmallGlyph(const PcfGlyph& glyph, int ascent);

}  // namespace font_file
