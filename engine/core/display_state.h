// The display services' share of the engine state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

// One slot of the double-byte glyph cache.
struct WideGlyphSlot {
  std::array<uint8_t, 32> glyph{};
  uint16_t code = 0;  // 0: a free slot
  uint16_t uses = 0;
  uint16_t stamp = 0;  // the use clock at its last use
};

// The double-byte font of a Chinese or Japanese job: its code index, the
// glyph cache and the open font file. The code index is held outside the
// data segment (job code never sees it), as are the cache slots.
struct WideFontState {
  static constexpr size_t kSlots = 32;
  // The codes read from the font file's index, ascending (as the file gives
  // them); empty unless index_loaded.
  std::vector<uint16_t> code_index;
  bool index_loaded = false;
  std::array<WideGlyphSlot, kSlots> slots{};
  uint16_t use_clock = 0;
  uint32_t glyph_table = 0;  // file offset of the glyph table
  std::optional<int> handle;  // the font file, open while the engine runs
  int language = 0;           // 1 Chinese, 2 Japanese
  int nesting = 0;            // entries into the video handler
  bool handler_installed = false;
};

struct DisplayState {
  // The pending lead byte (low byte) and trail byte of a double-byte
  // character that has been output but not yet drawn, 0 when none. The wide
  // font's video handler sets it; NewLine, SetCursorPos, GetCursorPos and
  // ClearScreen clear it so that half a character never combines with text
  // written at another place.
  uint16_t pending_lead_byte = 0;
  WideFontState wide_font;
};

}  // namespace engine
