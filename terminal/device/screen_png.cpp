/*
 * Turns a Screen into a PNG in stages: LcdDot decides one dot, ReadLcdDots gathers them into a
 * grid, PaintLcd scales the grid to RGB pixels and WritePng stores them. Once the grid is read,
 * the Screen is no longer needed. ReadPng loads a file back into the same Picture form. Both file
 * functions return false on failure and write to *err, which must not be null.
 */
#include "terminal/device/screen_png.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <memory>

namespace terminal {
namespace {

// Both fonts fill 64 dot rows: 20 by 8 cells of 6 by 8 dots make 120 by 64, 16 by 4 cells of 8 by
// 16 make 128 by 64.
int CellWidth(const Screen& screen) { return screen.font() == 1 ? 6 : 8; }
int CellHeight(const Screen& screen) { return screen.font() == 1 ? 8 : 16; }

bool GlyphDot(const Screen& screen, uint8_t code, int x, int y) {
  if (screen.font() == 1) {
    std::array<uint8_t, kSmallGlyphSize> glyph{};
    screen.GetGlyph(1, code, glyph);
    return (glyph[static_cast<size_t>(x)] >> y) & 1;
  }
  std::array<uint8_t, kLargeGlyphSize> glyph{};
  screen.GetGlyph(0, code, glyph);
  // The upper eight dot rows come first, one byte per dot column with the top dot in bit 0, then
  // the lower eight. Dot (3, 10) is byte 8 + 3 = 11, bit 2.
  return (glyph[static_cast<size_t>((y / 8) * 8 + x)] >> (y % 8)) & 1;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool LcdDot(const Screen& screen, int x, int y) {
  const int cw = CellWidth(screen);
  const int ch = CellHeight(screen);
  const int row = y / ch;
  const int column = x / cw;
  // A double-byte glyph is 16 by 16 dots from the top left of its first
  // cell; in the small font it reaches past the cells it covers.
  for (int r = std::max(0, (y - 15) / ch); r <= row; ++r) {
    // Starts at the leftmost cell whose glyph could reach x. In the small font x = 20 searches
    // columns 0 to 3: column 0 is 20 dots away and skipped below, column 1 gives gx = 14 and may
    // hit.
    for (int c = std::max(0, (x - 15) / cw); c <= column; ++c) {
      Screen::Cell cell = screen.At(r, c);
      int gx = x - c * cw;
      int gy = y - r * ch;
      if (cell.wide == 0 || gx >= 16 || gy >= 16) continue;
      std::array<uint8_t, kWideGlyphSize> glyph = screen.WideGlyph(cell.wide);
      // Same layout with 16 bytes per half: dot (5, 9) is byte 16 + 5 = 21, bit 1.
      if ((glyph[static_cast<size_t>((gy / 8) * 16 + gx)] >> (gy % 8)) & 1) return true;
    }
  }
  Screen::Cell cell = screen.At(row, column);
  // Returns before the cursor test, so a double-byte cell shows no cursor row.
  if (cell.wide != 0 || cell.wide_tail) return false;
  CursorPos cursor = screen.cursor();
  if (screen.cursor_shown() && cursor.row == row && cursor.column == column && y % ch == ch - 1) return true;
  return GlyphDot(screen, cell.code, x % cw, y % ch);
}

LcdDots ReadLcdDots(const Screen& screen) {
  LcdDots dots;
  dots.width = screen.columns() * CellWidth(screen);
  dots.height = screen.rows() * CellHeight(screen);
  dots.on.resize(static_cast<size_t>(dots.width) * static_cast<size_t>(dots.height));
  for (int y = 0; y < dots.height; ++y) {
    for (int x = 0; x < dots.width; ++x) {
      dots.on[static_cast<size_t>(y) * static_cast<size_t>(dots.width) + static_cast<size_t>(x)] = LcdDot(screen, x, y);
    }
  }
  return dots;
}

Picture PaintLcd(const LcdDots& dots) {
  Picture picture;
  picture.width = (dots.width + 2 * kPngMargin) * kPngScale;
  picture.height = (dots.height + 2 * kPngMargin) * kPngScale;
  picture.rgb.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
  for (int py = 0; py < picture.height; ++py) {
    for (int px = 0; px < picture.width; ++px) {
      // Dividing before subtracting makes the margin negative: pixels 0 to 15 give -4 to -1, and
      // pixel 16 starts dot 0, whose gap is pixel 19.
      int x = px / kPngScale - kPngMargin;
      int y = py / kPngScale - kPngMargin;
      bool gap = px % kPngScale == kPngScale - 1 || py % kPngScale == kPngScale - 1;
      const std::array<uint8_t, 3>* color = &kLcdBackground;
      if (x >= 0 && y >= 0 && x < dots.width && y < dots.height && !gap) {
        bool on = dots.on[static_cast<size_t>(y) * static_cast<size_t>(dots.width) + static_cast<size_t>(x)];
        color = on ? &kLcdDotOn : &kLcdDotOff;
      }
      size_t at = (static_cast<size_t>(py) * static_cast<size_t>(picture.width) + static_cast<size_t>(px)) * 3;
      std::copy(color->begin(), color->end(), picture.rgb.begin() + static_cast<long>(at));
    }
  }
  return picture;
}

Picture RenderLcd(const Screen& screen) { return PaintLcd(ReadLcdDots(screen)); }

bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string* err) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *err = "cannot write " + path.string();
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_stdio(&image, file.get(), 0, picture.rgb.data(), 0, nullptr)) {
    *err = "cannot write " + path.string() + ": " + image.message;
    return false;
  }
  // Forces buffered bytes out while an error can still be reported, because FileCloser ignores the
  // result of fclose.
  if (std::fflush(file.get()) != 0) {
    *err = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, Picture* picture, std::string* err) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *err = "cannot read " + path.string() + ": " + image.message;
    return false;
  }
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it, and
  // before the read that converts to it.
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr)) {
    *err = "cannot read " + path.string() + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace terminal
