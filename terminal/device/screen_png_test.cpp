/*
 * Checks the LCD picture in two steps: single dots of a screen filled by hand, then the size of
 * the whole rendered picture and its way through a PNG file and back. Both steps use font 1 and
 * font 0, whose cells are 6 and 8 dots wide.
 */
#include "terminal/device/screen_png.h"

#include <gtest/gtest.h>

#include <array>

#include "testing/test_terminal.h"

namespace terminal {
namespace {

TEST(ScreenPng, DotsFromTheGlyphTablesAndTheCursor) {
  struct Case {
    const char* what;
    int font;
    bool cursor_shown;
    int x, y;
    bool on;
  };
  const Case cases[] = {
      {"small glyph, column 0 top", 1, false, 6, 0, true},
      {"small glyph, column 1 top is off", 1, false, 7, 0, false},
      {"small glyph, column 5 bottom", 1, false, 11, 7, true},
      {"cursor row of the cursor cell", 1, true, 2, 7, true},
      {"hidden cursor", 1, false, 2, 7, false},
      {"large glyph, lower half", 0, false, 8, 8, true},
      {"wide glyph, top left", 0, false, 16, 0, true},
      {"wide glyph, bottom right in the second cell", 0, false, 31, 15, true},
      {"wide glyph, blank dot", 0, false, 17, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    screen.SelectFont(c.font);
    // A glyph byte is one column of eight dots, bit 0 at the top. Q stands in text column 1, so
    // 0x01 lights x 6, y 0 and 0x80 lights x 11, y 7.
    screen.SetGlyph(1, 'Q', std::array<uint8_t, 6>{0x01, 0, 0, 0, 0, 0x80});
    screen.SetGlyph(0, 'Q', std::array<uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0x01});
    screen.SetGlyph(1, ' ', std::array<uint8_t, 6>{});
    screen.SetCursor({0, 1});
    screen.Put('Q');
    std::array<uint8_t, 32> wide{};
    wide[0] = 0x01;
    // Bytes 16 to 31 are the lower half, so the last one lights x 16 + 15 = 31, y 15.
    wide[31] = 0x80;
    if (c.font == 0) screen.PutWide({0, 2}, 0xA1B0, wide);
    screen.SetCursor({0, 0});
    screen.ShowCursor(c.cursor_shown);
    EXPECT_EQ(LcdDot(screen, c.x, c.y), c.on);
  }
}

TEST(ScreenPng, PictureSizeAndRoundTrip) {
  Screen screen;
  Picture small = RenderLcd(screen);
  EXPECT_EQ(small.width, (120 + 2 * kPngMargin) * kPngScale);
  EXPECT_EQ(small.height, (64 + 2 * kPngMargin) * kPngScale);
  screen.SelectFont(0);
  Picture large = RenderLcd(screen);
  EXPECT_EQ(large.width, (128 + 2 * kPngMargin) * kPngScale);

  engine::testing::TempDir dir;
  std::string err;
  ASSERT_TRUE(WritePng(dir.path() / "a.png", large, &err)) << err;
  Picture back;
  ASSERT_TRUE(ReadPng(dir.path() / "a.png", &back, &err)) << err;
  EXPECT_EQ(back, large);
  // The directory "missing" is not there, so the write has to fail.
  EXPECT_FALSE(WritePng(dir.path() / "missing" / "a.png", large, &err));
  EXPECT_FALSE(ReadPng(dir.path() / "none.png", &back, &err));
}

}  // namespace
}  // namespace terminal
