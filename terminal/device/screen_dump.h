// Screen dumps: the screen as text, one block per dump.
//
//   == 3 == cursor 1,0
//   +--------------------+
//   |Job not found       |
//   ...
//   +--------------------+
//
// The header counts the dumps from 1 and gives the cursor as row,column,
// followed by " hidden" when the cursor is hidden; the frame follows the
// current geometry. Codes 0x20 to 0x7E stand as they are; codes from 0xA0 are
// their ISO 8859-1 characters in UTF-8; the rest show the terminal's
// built-in glyphs of code page 437 (0x00 a blank). In a Japanese job the
// half-width katakana 0xA1 to 0xDF show as such. A double-byte character
// stands in its first cell as its GB2312 or Shift_JIS character; a row keeps
// one column per cell in a text terminal (see RowText).
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "terminal/device/screen.h"

namespace terminal {

// The UTF-8 text that a cell shows in a job of character set `set` (empty
// for the second half of a double-byte character).
std::string CellText(const Screen::Cell& cell, WideCharset set = WideCharset::kNone);
// One row of the screen as UTF-8, a column of a text terminal per cell: a
// double-byte character that the terminal shows narrow is followed by a
// space, one cut off in the last column shows as a left half block (U+258C).
std::string RowText(const Screen& screen, int row);
// The dump block, without its header line.
std::string ScreenPicture(const Screen& screen);

// What the screen shows, kept cheaply (a copy of the visible cells) for a
// picture that may be wanted later, after the screen has changed.
class ScreenCells {
 public:
  ScreenCells() = default;
  explicit ScreenCells(const Screen& screen);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  WideCharset wide_charset() const { return set_; }
  Screen::Cell At(int row, int column) const { return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)]; }

 private:
  int rows_ = 0, columns_ = 0;
  WideCharset set_ = WideCharset::kNone;
  Screen::Page cells_{};
};
std::string ScreenPicture(const ScreenCells& cells);

// Writes dumps to a file, after a header line of the session's own.
class ScreenDumper {
 public:
  // An empty path dumps nothing. The file is emptied first unless `append`.
  explicit ScreenDumper(const std::filesystem::path& path = {}, bool append = false);
  ~ScreenDumper();
  ScreenDumper(const ScreenDumper&) = delete;
  ScreenDumper& operator=(const ScreenDumper&) = delete;

  bool ok() const { return path_empty_ || file_ != nullptr; }
  // A dump when the screen differs from the last one dumped.
  void DumpIfChanged(const Screen& screen);
  // A dump in any case.
  void Dump(const Screen& screen);
  // One line of text (the session's header), with its line feed.
  void Line(const std::string& line);
  // Each dump also as DIR/NNNN.png (its number, four digits), the directory
  // made when missing; empty: none. What failed is in png_error().
  void SetPngDir(const std::filesystem::path& dir) { png_dir_ = dir; }
  const std::string& png_error() const { return png_error_; }

 private:
  std::FILE* file_ = nullptr;
  bool path_empty_ = true;
  int count_ = 0;
  std::string last_;  // the state of the last dump: cursor line and picture
  uint64_t last_version_ = 0;
  CursorPos last_cursor_;
  bool last_shown_ = false;
  std::filesystem::path png_dir_;
  std::string png_error_;
};

}  // namespace terminal
