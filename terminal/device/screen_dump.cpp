#include "terminal/device/screen_dump.h"

#include "terminal/device/screen_png.h"
#include "terminal/device/wide_text.h"
#include "terminal/tables/code_page_437.h"

namespace terminal {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string CellText(const Screen::Cell& cell, WideCharset set) {
  std::string text;
  if (cell.wide_tail) return text;
  if (cell.wide != 0) {
    text = WideCharUtf8(set, cell.wide);
    // A code that the character set lacks shows the geta mark, as Japanese
    // text does for a character it cannot show.
    return text.empty() ? std::string("\u3013") : text;
  }
  uint8_t code = cell.code;
  if (code >= 0x20 && code < 0x7F) {
    text.push_back(static_cast<char>(code));
  } else if (std::string shown = SingleByteUtf8(set, code); !shown.empty()) {
    text = shown;
  } else if (code >= 0xA0) {
    AppendUtf8(text, code);
  } else {
    // Code page 437 for the codes that ISO 8859-1 leaves to control functions.
    AppendUtf8(text, CodePage437Picture(code));
  }
  return text;
}

namespace {

// A row of anything that shows cells as a Screen does (the screen itself, or
// a copy of its cells).
template <typename Cells>
std::string RowTextOf(const Cells& screen, int row) {
  std::string text;
  const int columns = screen.columns();
  for (int column = 0; column < columns; ++column) {
    Screen::Cell cell = screen.At(row, column);
    if (cell.wide_tail) continue;  // written with its first half
    std::string shown = CellText(cell, screen.wide_charset());
    if (cell.wide != 0) {
      bool has_tail = column + 1 < columns && screen.At(row, column + 1).wide_tail;
      bool two = TakesTwoColumns(shown);
      // Every cell keeps one column of the row: a character that a text
      // terminal shows narrow is followed by a space for its second cell,
      // one cut off at the row's end shows as its left half.
      if (!has_tail && two) shown = "\u258C";
      if (has_tail && !two) shown += ' ';
    }
    text += shown;
  }
  return text;
}

template <typename Cells>
std::string PictureOf(const Cells& screen) {
  std::string border = "+";
  border.append(static_cast<size_t>(screen.columns()), '-');
  border.append("+\n");
  std::string picture = border;
  for (int row = 0; row < screen.rows(); ++row) {
    picture.append("|").append(RowTextOf(screen, row)).append("|\n");
  }
  picture.append(border);
  return picture;
}

}  // namespace

std::string RowText(const Screen& screen, int row) { return RowTextOf(screen, row); }

std::string ScreenPicture(const Screen& screen) { return PictureOf(screen); }

ScreenCells::ScreenCells(const Screen& screen)
    : rows_(screen.rows()), columns_(screen.columns()), set_(screen.wide_charset()), cells_(screen.visible_page()) {}

std::string ScreenPicture(const ScreenCells& cells) { return PictureOf(cells); }

ScreenDumper::ScreenDumper(const std::filesystem::path& path, bool append) : path_empty_(path.empty()) {
  if (!path_empty_) file_ = std::fopen(path.c_str(), append ? "a" : "w");
}

void ScreenDumper::Line(const std::string& line) {
  if (file_ == nullptr) return;
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

ScreenDumper::~ScreenDumper() {
  if (file_ != nullptr) std::fclose(file_);
}

void ScreenDumper::DumpIfChanged(const Screen& screen) {
  if (path_empty_ && png_dir_.empty()) return;  // nothing to write
  CursorPos cursor = screen.cursor();
  // What the screen shows has not changed since the last dump: no need to
  // picture it.
  if (count_ > 0 && screen.version() == last_version_ && cursor == last_cursor_ &&
      screen.cursor_shown() == last_shown_) {
    return;
  }
  std::string state = std::to_string(cursor.row) + "," + std::to_string(cursor.column) +
                      (screen.cursor_shown() ? "" : " hidden") + "\n" + ScreenPicture(screen);
  if (count_ > 0 && state == last_) return;
  Dump(screen);
}

void ScreenDumper::Dump(const Screen& screen) {
  CursorPos cursor = screen.cursor();
  std::string state = std::to_string(cursor.row) + "," + std::to_string(cursor.column) +
                      (screen.cursor_shown() ? "" : " hidden") + "\n" + ScreenPicture(screen);
  last_ = state;
  last_version_ = screen.version();
  last_cursor_ = cursor;
  last_shown_ = screen.cursor_shown();
  ++count_;
  if (!png_dir_.empty()) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", count_);
    std::error_code error;
    std::filesystem::create_directories(png_dir_, error);
    std::string err;
    if (!WritePng(png_dir_ / name, RenderLcd(screen), &err) && png_error_.empty()) png_error_ = err;
  }
  if (file_ == nullptr) return;
  std::string block = "== " + std::to_string(count_) + " == cursor " + state;
  std::fwrite(block.data(), 1, block.size(), file_);
  std::fflush(file_);
}

}  // namespace terminal
