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

enum class WideCharset { kNone, kGb2312, kShiftJis };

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
  // SetWriteCharHandler sees each of them instead; it sees the control codes
  // that the console acts on itself (CR, LF, BS, BEL) as well, but what it
  // draws for those is not drawn.
  virtual void WriteChar(uint8_t ch) = 0;
  // The plain write behind 0Ah, which a handler draws through.
  virtual void DrawChar(uint8_t ch) = 0;
  // 04h: draws a 16 by 16 glyph (kWideGlyphSize bytes) over the cell at
  // `at` and the next one (only the first when `at` is in the last column);
  // the cursor stays. `code` is the double-byte character it shows (lead
  // byte low), for the simulator's screen text.
  virtual void DrawWideGlyph(CursorPos at, uint16_t code, std::span<const uint8_t> bitmap) = 0;
  // 4Fh: the same for the trail byte of a character written through 0Ah,
  // whose lead byte the console has already stepped over: the glyph goes
  // over the cell before the cursor and the cursor's cell. When the lead
  // byte wrapped the cursor to a new row, only its left half shows, in the
  // last column of the row above.
  virtual void DrawWideGlyphBehind(uint16_t code, std::span<const uint8_t> bitmap) = 0;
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
  // Functions 05h and 04h: the whole glyph table of `font` (AL), 256 glyphs
  // of GlyphSize(font) bytes from code 0 on; a shorter span covers the
  // glyphs it holds whole.
  void ReadFontTable(int font, std::span<uint8_t> out);
  void WriteFontTable(int font, std::span<const uint8_t> table);

  // Not the terminal's: tells a simulator which double-byte character set
  // the program's texts use, so that it can show them as text (the terminal
  // only draws the dots). None until a program says otherwise.
  virtual void SetWideCharset(WideCharset) {}
};

inline void Video::ReadFontTable(int font, std::span<uint8_t> out) {
  const size_t size = GlyphSize(font);
  for (size_t code = 0; code < 256 && (code + 1) * size <= out.size(); ++code) {
    GetGlyph(font, static_cast<uint8_t>(code), out.subspan(code * size, size));
  }
}

inline void Video::WriteFontTable(int font, std::span<const uint8_t> table) {
  const size_t size = GlyphSize(font);
  for (size_t code = 0; code < 256 && (code + 1) * size <= table.size(); ++code) {
    SetGlyph(font, static_cast<uint8_t>(code), table.subspan(code * size, size));
  }
}

}  // namespace terminal
