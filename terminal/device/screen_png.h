// Screenshots of the LCD: the dots that the glyph tables give each cell
// (the double-byte characters from the glyphs drawn for them), the cursor as
// the cell's bottom dot row, scaled up with a gap between dots so that a
// person can read it; written and read as PNG with libpng.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/device/screen.h"

namespace terminal {

// An RGB picture, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Pixels per LCD dot, and the blank dots around the screen.
inline constexpr int kPngScale = 4;
inline constexpr int kPngMargin = 4;
// The colours of a picture (RGB): the margin and the gaps between dots, a
// dot that is off, a dot that is on.
inline constexpr std::array<uint8_t, 3> kLcdBackground = {0xB4, 0xCA, 0x9C};
inline constexpr std::array<uint8_t, 3> kLcdDotOff = {0xA6, 0xBE, 0x8E};
inline constexpr std::array<uint8_t, 3> kLcdDotOn = {0x1E, 0x2A, 0x1E};

// The LCD's dots in the current geometry, row by row, 1 for a dot that is on.
struct LcdDots {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> on;  // width * height
};

// Whether the LCD dot at (x, y) of the current geometry is on.
bool LcdDot(const Screen& screen, int x, int y);
LcdDots ReadLcdDots(const Screen& screen);
// The picture of the dots: each dot kPngScale pixels square, its last pixel
// row and column a gap, kPngMargin blank dots around them.
Picture PaintLcd(const LcdDots& dots);
Picture RenderLcd(const Screen& screen);

// False with a message in *err when the file cannot be written or read.
bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string* err);
bool ReadPng(const std::filesystem::path& path, Picture* picture, std::string* err);

}  // namespace terminal
