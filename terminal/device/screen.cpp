/*
 * Edits the two pages of cells, the cursor and the glyph tables that readers get back through At,
 * WideGlyph and GetGlyph. Put, PutWide, Clear and ScrollUp work on the active page, while
 * SelectFont blanks both. The pages are sized for the small font, so the large one uses only their
 * top left 16 by 4 cells. A double-byte character spans a head cell and a tail cell, and the
 * writers blank the half that an overwrite would orphan.
 */
#include "terminal/device/screen.h"

#include <algorithm>

#include "terminal/device/builtin_glyphs.h"

namespace terminal {

Screen::Screen() : small_glyphs_(kBuiltinSmallGlyphs), large_glyphs_(kBuiltinLargeGlyphs) {
  for (Page& page : pages_) Blank(page);
}

void Screen::Blank(Page& page) {
  for (auto& row : page) row.fill(Cell{});
}

void Screen::SelectFont(int font) {
  if ((font != 0 && font != 1) || font == font_) return;
  font_ = font;
  for (Page& page : pages_) Blank(page);
  // Put indexes with the cursor unchecked, so row 7 of the small font must not survive into the
  // large font's 4 rows.
  cursor_ = {};
  Changed();
}

void Screen::SetActivePage(int page) {
  if (page != 0 && page != 1) return;
  page_ = page;
  Changed();
}

void Screen::SetCursor(CursorPos pos) {
  cursor_.row = std::clamp(pos.row, 0, rows() - 1);
  cursor_.column = std::clamp(pos.column, 0, columns() - 1);
  Changed();
}

Screen::Cell Screen::At(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) return Cell{};
  return pages_[static_cast<size_t>(page_)][static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void Screen::Put(uint8_t code) {
  auto& row = pages_[static_cast<size_t>(page_)][static_cast<size_t>(cursor_.row)];
  auto column = static_cast<size_t>(cursor_.column);
  // Overwriting half of a double-byte character blanks its other half.
  if (row[column].wide_tail && column > 0) row[column - 1] = Cell{};
  if (row[column].wide != 0 && column + 1 < row.size()) row[column + 1] = Cell{};
  row[column] = Cell{code};
  Changed();
}

void Screen::PutWide(CursorPos at, uint16_t code, std::span<const uint8_t> glyph) {
  if (at.row < 0 || at.row >= rows() || at.column < 0 || at.column >= columns()) return;
  auto& row = pages_[static_cast<size_t>(page_)][static_cast<size_t>(at.row)];
  auto first = static_cast<size_t>(at.column);
  // In the last column both indexes agree and no tail is written: column 19 of 20 gives min(20,
  // 19) = 19.
  size_t last = std::min(first + 1, static_cast<size_t>(columns() - 1));
  // Halves of other double-byte characters that stick out are blanked.
  if (row[first].wide_tail && first > 0) row[first - 1] = Cell{};
  if (row[last].wide != 0 && last + 1 < row.size()) row[last + 1] = Cell{};
  row[first] = Cell{' ', code, false};
  if (last != first) row[last] = Cell{' ', 0, true};
  // Glyphs are kept by code, not by cell, so a new glyph changes each cell that holds this code.
  // Zeroing first keeps old dots out when the new glyph is shorter.
  auto& stored = wide_glyphs_[code];
  stored.fill(0);
  std::copy_n(glyph.begin(), std::min(glyph.size(), stored.size()), stored.begin());
  Changed();
}

std::array<uint8_t, kWideGlyphSize> Screen::WideGlyph(uint16_t code) const {
  auto it = wide_glyphs_.find(code);
  return it == wide_glyphs_.end() ? std::array<uint8_t, kWideGlyphSize>{} : it->second;
}

void Screen::Clear() {
  Blank(pages_[static_cast<size_t>(page_)]);
  cursor_ = {};
  Changed();
}

void Screen::ScrollUp() {
  Page& page = pages_[static_cast<size_t>(page_)];
  auto last = static_cast<size_t>(rows() - 1);
  // Rows are copied from the top down so that each is read before it is overwritten.
  for (size_t r = 0; r < last; ++r) page[r] = page[r + 1];
  page[last].fill(Cell{});
  Changed();
}

// A bitmap shorter than the glyph replaces only its leading bytes, and a font other than 0 or 1 is
// ignored.
void Screen::SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap) {
  if (font == 1) {
    auto& glyph = small_glyphs_[code];
    std::copy_n(bitmap.begin(), std::min(bitmap.size(), glyph.size()), glyph.begin());
  } else if (font == 0) {
    auto& glyph = large_glyphs_[code];
    std::copy_n(bitmap.begin(), std::min(bitmap.size(), glyph.size()), glyph.begin());
  }
}

void Screen::GetGlyph(int font, uint8_t code, std::span<uint8_t> out) const {
  if (font == 1) {
    const auto& glyph = small_glyphs_[code];
    std::copy_n(glyph.begin(), std::min(out.size(), glyph.size()), out.begin());
  } else if (font == 0) {
    const auto& glyph = large_glyphs_[code];
    std::copy_n(glyph.begin(), std::min(out.size(), glyph.size()), out.begin());
  }
}

}  // namespace terminal
