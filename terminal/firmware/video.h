// The video (INT 10h) and display (INT 09h) services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace terminal {

struct CursorPos {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

// Glyph bitmaps as the display service exchanges them: font 1 (small) has
// 6 bytes, one per dot column, bit 0 the top dot row; font 0 (large) has 16
// bytes, the upper eight dot rows of columns 0 to 7, then the lower eight.
inline constexpr size_t kSmallGlyphSize = 6;
inline constexpr size_t kLargeGlyphSize = 16;
inline constexpr size_t kWideGlyphSize = 32;  // a 16 by 16 double-byte glyph
constexpr size_t GlyphSize(int font) { return font == 1 ? kSmallGlyphSize : kLargeGlyphSize; }

class Video {
 public:
  virtual ~Video() = default;

  // INT 10h.
  // 00h: clears the active page and homes the cursor.
  virtual void ClearScreen() = 0;
  // 01h.
  virtual void ShowCursor(bool shown) = 0;
  // 02h and 03h. Positions outside the current geometry are kept inside it.
  virtual void SetCursorPos(CursorPos pos) = 0;
  virtual CursorPos GetCursorPos() = 0;
  // 05h: pages 0 and 1; other numbers are ignored.
  virtual void SetActivePage(int page) = 0;
  // 0Ah: writes `ch` at the cursor; the cursor stays. Console output draws
  // every character through here, so a handler installed with
  // SetWriteCharHandler sees each of them instead.
  virtual void WriteChar(uint8_t ch) = 0;
  // The plain write behind 0Ah, which a handler draws through.
  virtual void DrawChar(uint8_t ch) = 0;
  // Draws a 16 by 16 glyph (kWideGlyphSize bytes) over the cell at the
  // cursor and the next one; `code` is the double-byte character it shows.
  virtual void DrawWideGlyph(uint16_t code, std::span<const uint8_t> bitmap) = 0;
  // Puts `handler` in front of WriteChar; an empty function removes it. The
  // caller removes its handler before it goes away.
  virtual void SetWriteCharHandler(std::function<void(uint8_t ch)> handler) = 0;

  // INT 09h.
  // 1 small font (20 by 8), 0 large font (16 by 4); other numbers are ignored.
  // Switching to the other font clears both display pages and homes the
  // cursor (the grid changes shape); selecting the font already active
  // changes nothing.
  virtual void SelectFont(int font) = 0;
  // Functions 06h and 07h: the glyph of `code` in `font` (GlyphSize(font)
  // bytes; a shorter span is taken as far as it goes).
  virtual void SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap) = 0;
  virtual void GetGlyph(int font, uint8_t code, std::span<uint8_t> out) = 0;
};

}  // namespace terminal
