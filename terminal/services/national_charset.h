// The national character set and the accented-letter glyphs that the
// engine installs at start-up for every language except Chinese and
// Japanese, so that texts and data in ISO 8859-1 show their letters.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

class Engine;

// A character code with its small (6 bytes) and large (16 bytes) glyphs.
struct GlyphPair {
  uint8_t code;
  std::array<uint8_t, 6> small;
  std::array<uint8_t, 16> large;
};

// The exclamation mark and the inverted exclamation and question marks at
// their code page 437 positions (0x21, 0xAD, 0xA8).
extern const std::array<GlyphPair, 3> kFixedGlyphPairs;
// The 74 letters and signs, in the order in which they are installed.
extern const std::array<GlyphPair, 74> kAccentGlyphs;

// The terminal's character set number for a language code: Spanish 3,
// German 5, French 4, Italian 6, 8 and 9 give 1, 10 gives 2, all else 0.
int CharacterSetOf(int language);

// Selects the character set of `language` and installs the glyphs.
void SetUpNationalCharset(Engine& engine, int language);

}  // namespace engine
