/*
 * Selects a language's character set and loads the glyph tables into both fonts.
 */
#include "terminal/services/national_charset.h"

#include <span>

#include "engine/core/engine.h"

namespace engine {

int CharacterSetOf(int language) {
  switch (language) {
    case 4: return 3;
    case 5: return 5;
    case 6: return 4;
    case 7: return 6;
    case 8:
    case 9: return 1;
    case 10: return 2;
    default: return 0;
  }
}

void SetUpNationalCharset(Engine& engine, int language) {
  terminal::Firmware& firmware = engine.firmware();
  firmware.params.SetParameter(terminal::kParamCharacterSet, static_cast<uint8_t>(CharacterSetOf(language)), 0);
  auto install = [&](std::span<const GlyphPair> pairs) {
    for (const GlyphPair& pair : pairs) {
      firmware.video.SetGlyph(1, pair.code, pair.small);
      firmware.video.SetGlyph(0, pair.code, pair.large);
    }
  };
  // The order matters: code 0x21 is in both tables, and the glyph installed last stays. Swapping
  // the calls would bring back the fixed exclamation mark.
  install(kFixedGlyphPairs);
  install(kAccentGlyphs);
}

}  // namespace engine
