#include "tools/font_file/terminal_glyphs.h"

#include <iconv.h>

#include <cstdio>

namespace font_file {
namespace {

// The pictures of the control codes.
constexpr char16_t kLow[32] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

void AppendBytes(std::string& out, const uint8_t* bytes, size_t count) {
  out += "{";
  for (size_t i = 0; i < count; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s0x%02X", i == 0 ? "" : ", ", bytes[i]);
    out += hex;
  }
  out += "}";
}

}  // namespace

std::array<char32_t, 256> Cp437() {
  std::array<char32_t, 256> table{};
  for (int code = 0; code < 32; ++code) table[static_cast<size_t>(code)] = kLow[code];
  for (int code = 0x20; code < 0x7F; ++code) table[static_cast<size_t>(code)] = static_cast<char32_t>(code);
  table[0x7F] = U'\u2302';
  iconv_t converter = iconv_open("UTF-32LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return table;
  for (int code = 0x80; code < 0x100; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[8];
    char* in_at = &in;
    size_t in_left = 1;
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    if (iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1) &&
        sizeof out - out_left == 4) {
      table[static_cast<size_t>(code)] = out[0] | out[1] << 8 | out[2] << 16 | char32_t{out[3]} << 24;
    }
  }
  iconv_close(converter);
  return table;
}

std::string BuiltinGlyphsSource(const HexFont& large, const PcfFont& small) {
  std::array<char32_t, 256> characters = Cp437();
  std::string out =
      "// Generated at build time by font-file --terminal-glyphs from GNU Unifont\n"
      "// (large) and a misc-fixed X11 font (small); code page 437.\n"
      "#include \"terminal/device/builtin_glyphs.h\"\n\n"
      "namespace terminal {\n\n"
      "const std::array<std::array<uint8_t, kSmallGlyphSize>, 256> kBuiltinSmallGlyphs = {{\n";
  for (size_t code = 0; code < 256; ++code) {
    std::vector<uint8_t> glyph(6, 0);
    auto it = small.glyphs.find(characters[code]);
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
