// The terminal's own glyphs of code page 437, which the screen shows until
// a program defines others: the small font (6 by 8) and the large font (8
// by 16), in the display service's formats. The tables are generated at
// build time (font-file --terminal-glyphs) from GNU Unifont and a
// misc-fixed X11 font.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/firmware/video.h"

namespace terminal {

extern const std::array<std::array<uint8_t, kSmallGlyphSize>, 256> kBuiltinSmallGlyphs;
extern const std::array<std::array<uint8_t, kLargeGlyphSize>, 256> kBuiltinLargeGlyphs;

}  // namespace terminal
