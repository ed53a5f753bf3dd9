// The terminal's screen as a model: a character grid in the current
// geometry (20 by 8 in the small font, 16 by 4 in the large one), two
// display pages, the cursor, a glyph table per font and the national
// character set. It keeps state and never draws; the terminal UI and the
// screen dumps read it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "terminal/firmware/video.h"

namespace terminal {

class Screen {
 public:
  static constexpr int kMaxColumns = 20;
  static constexpr int kMaxRows = 8;

  // A cell holds a single-byte code, or the first or second half of a
  // double-byte character drawn as one 16 by 16 glyph.
  struct Cell {
    uint8_t code = ' ';
    uint16_t wide = 0;   // the double-byte character, in its first cell
    bool wide_tail = false;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  Screen();

  int font() const { return font_; }
  int columns() const { return font_ == 1 ? 20 : 16; }
  int rows() const { return font_ == 1 ? 8 : 4; }
  // Switching to the other font clears both pages and homes the cursor (the
  // grid changes shape); selecting the current one or an unknown number
  // changes nothing.
  void SelectFont(int font);

  int active_page() const { return page_; }
  void SetActivePage(int page);

  CursorPos cursor() const { return cursor_; }
  // Kept inside the current geometry.
  void SetCursor(CursorPos pos);
  bool cursor_shown() const { return cursor_shown_; }
  void ShowCursor(bool shown) { cursor_shown_ = shown; }

  // The cell of the active page; positions outside the geometry give a blank.
  Cell At(int row, int column) const;
  // Writes `code` at the cursor; the cursor stays.
  void Put(uint8_t code);
  // A double-byte character drawn from its 16 by 16 glyph over the cell at
  // `at` and the next one (only its first cell when `at` is in the last
  // column); the cursor stays. Half of another double-byte character that it
  // covers is blanked.
  void PutWide(CursorPos at, uint16_t code, std::span<const uint8_t> glyph);
  // The glyph last drawn for a double-byte code (blank when none was).
  std::array<uint8_t, kWideGlyphSize> WideGlyph(uint16_t code) const;
  // Blanks the active page and homes the cursor.
  void Clear();
  // Moves every row of the active page up by one and blanks the last.
  void ScrollUp();

  void SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap);
  void GetGlyph(int font, uint8_t code, std::span<uint8_t> out) const;

  int character_set() const { return character_set_; }
  void SetCharacterSet(int set) { character_set_ = set; }
  // The double-byte character set of the program's texts, for screen text.
  WideCharset wide_charset() const { return wide_charset_; }
  void SetWideCharset(WideCharset set) {
    wide_charset_ = set;
    Changed();
  }

  // Counts every change of what the screen shows, for redraws.
  uint64_t version() const { return version_; }

  // The cells of a page by row and column; those outside the current
  // geometry are blank.
  using Page = std::array<std::array<Cell, kMaxColumns>, kMaxRows>;
  const Page& visible_page() const { return pages_[static_cast<size_t>(page_)]; }

 private:
  void Changed() { ++version_; }
  static void Blank(Page& page);

  std::array<Page, 2> pages_{};
  int font_ = 1;
  // Page 1 is the one the terminal shows from power-on and that every
  // program's end selects again; page 0 is the second one, for menus.
  int page_ = 1;
  CursorPos cursor_;
  bool cursor_shown_ = true;
  int character_set_ = 0;
  WideCharset wide_charset_ = WideCharset::kNone;
  // Double-byte glyphs by code: what a cell holding that code shows.
  std::map<uint16_t, std::array<uint8_t, kWideGlyphSize>> wide_glyphs_;
  // The terminal's own glyphs of code page 437 until a program defines
  // others (SetGlyph, the accented letters, the half-width katakana).
  std::array<std::array<uint8_t, kSmallGlyphSize>, 256> small_glyphs_{};
  std::array<std::array<uint8_t, kLargeGlyphSize>, 256> large_glyphs_{};
  uint64_t version_ = 0;
};

}  // namespace terminal
