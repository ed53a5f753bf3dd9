#include "terminal/device/screen.h"

#include <algorithm>

namespace terminal {

Screen::Screen() {
  for (Page& page : pages_) Blank(page);
}

void Screen::Blank(Page& page) {
  for (auto& row : page) row.fill(Cell{});
}

void Screen::SelectFont(int font) {
  if ((font != 0 && font != 1) || font == font_) return;
  font_ = font;
  for (Page& page : pages_) Blank(page);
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

void Screen::PutWide(uint16_t code) {
  auto& row = pages_[static_cast<size_t>(page_)][static_cast<size_t>(cursor_.row)];
  auto column = static_cast<size_t>(cursor_.column);
  row[column] = Cell{' ', code, false};
  if (static_cast<int>(column) + 1 < columns()) row[column + 1] = Cell{' ', 0, true};
  Changed();
}

void Screen::Clear() {
  Blank(pages_[static_cast<size_t>(page_)]);
  cursor_ = {};
  Changed();
}

void Screen::ScrollUp() {
  Page& page = pages_[static_cast<size_t>(page_)];
  auto last = static_cast<size_t>(rows() - 1);
  for (size_t r = 0; r < last; ++r) page[r] = page[r + 1];
  page[last].fill(Cell{});
  Changed();
}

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
