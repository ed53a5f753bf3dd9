// The terminal's own single-byte glyphs, code page 437: the large font
// (8 by 16) from GNU Unifont, the small font (6 by 8) from a misc-fixed X11
// font (5 by 7), of the characters of terminal/tables/code_page_437.h,
// written as the C++ source of the device's built-in tables.
#pragma once

#include <array>
#include <string>

#include "tools/font_file/font_file.h"
#include "tools/font_file/pcf_font.h"

namespace font_file {

// The source of terminal/device/builtin_glyphs.h's two tables; a code that
// a font lacks stays blank in that font.
std::string BuiltinGlyphsSource(const HexFont& large, const PcfFont& small);

}  // namespace font_file
