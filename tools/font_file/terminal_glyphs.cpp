/*
 * Builds C++ source text with two tables of 256 glyphs, the small font first and then the large
 * one. For each code it looks up the code page's character in the font, converts the glyph to the
 * display format and appends its bytes as a braced hex list.
 */
#include "tools/font_file/terminal_glyphs.h"

#include <cstdio>

#include "terminal/tables/code_page_437.h"

namespace font_file {
namespace {

void AppendBytes(std::string& out, const uint8_t* bytes, size_t count) {
  out += "{";
  for (size_t i = 0; i < count; ++i) {
    char hex[8];
    // The separator goes before all but the first byte, as in {0x3E, 0x09}.
    std::snprintf(hex, sizeof hex, "%s0x%02X", i == 0 ? "" : ", ", bytes[i]);
    out += hex;
  }
  out += "}";
}

}  // namespace

std::string BuiltinGlyphsSource(const HexFont& large, const PcfFont& small) {
  const auto& characters = terminal::kCodePage437;
  std::string out =
      "// Generated at build time by font-file --terminal-glyphs from GNU Unifont\n"
      "// (large) and a misc-fixed X11 font (small); code page 437.\n"
      "#include \"terminal/device/builtin_glyphs.h\"\n\n"
      "namespace terminal {\n\n"
      "const std::array<std::array<uint8_t, kSmallGlyphSize>, 256> kBuiltinSmallGlyphs = {{\n";
  for (size_t code = 0; code < 256; ++code) {
    std::vector<uint8_t> glyph(6, 0);
    auto it = small.glyphs.find(characters[code]);
    // Code 0 stays blank whatever the fonts hold. A blank entry is still written out, so that an
    // entry's index remains its code.
    if (code != 0 && it != small.glyphs.end()) glyph = SmallGlyph(it->second, small.ascent);
    out += "    ";
    AppendBytes(out, glyph.data(), glyph.size());
    out += ",\n";
  }
  out += "}};\n\nconst std::array<std::array<uint8_t, kLargeGlyphSize>, 256> kBuiltinLargeGlyphs = {{\n";
  for (size_t code = 0; code < 256; ++code) {
    std::array<uint8_t, 16> glyph{};
    auto it = large.find(characters[code]);
    if (code != 0 && it != large.end()) glyph = LargeGlyph(it->second);
    out += "    ";
    AppendBytes(out, glyph.data(), glyph.size());
    out += ",\n";
  }
  out += "}};\n\n}  // namespace terminal\n";
  return out;
}

}  // namespace font_file
