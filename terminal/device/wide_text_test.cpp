/*
 * Checks the conversion of single codes first, then the text of whole screen rows. The row tests
 * put characters into a Screen and compare what RowText makes of row 0, which must fill 16 columns
 * whatever mix of wide, narrow and missing characters it holds.
 */
#include "terminal/device/wide_text.h"

#include <gtest/gtest.h>

#include "terminal/device/screen.h"
#include "terminal/device/screen_dump.h"

namespace terminal {
namespace {

TEST(WideText, CodesOfTheTwoCharacterSets) {
  struct Case {
    WideCharset set;
    uint16_t code;  // lead byte low
    std::string text;
    bool two_columns;
  };
  const Case cases[] = {
      {WideCharset::kGb2312, 0xA1B0, "\u554A", true},     // B0A1
      {WideCharset::kGb2312, 0xA1A6, "\u0391", false},    // A6A1, capital alpha
      {WideCharset::kGb2312, 0x2020, "", false},          // two spaces, not one character
      {WideCharset::kGb2312, 0xFFFF, "", false},          // not a GB2312 code
      {WideCharset::kShiftJis, 0x9F88, "\u4E9C", true},   // 889F
      {WideCharset::kShiftJis, 0x4081, "\u3000", true},   // 8140, the ideographic space
      {WideCharset::kNone, 0xA1B0, "", false},
  };
  for (const Case& c : cases) {
    std::string text = WideCharUtf8(c.set, c.code);
    EXPECT_EQ(text, c.text) << std::hex << c.code;
    EXPECT_EQ(TakesTwoColumns(text), c.two_columns) << std::hex << c.code;
  }
  // 0xB1 is half-width katakana in Shift_JIS, 0xA0 lies just below that range, and GB2312 has no
  // such single bytes.
  EXPECT_EQ(SingleByteUtf8(WideCharset::kShiftJis, 0xB1), "\uFF71");
  EXPECT_EQ(SingleByteUtf8(WideCharset::kShiftJis, 0xA0), "");
  EXPECT_EQ(SingleByteUtf8(WideCharset::kGb2312, 0xB1), "");
}

TEST(WideText, RowsKeepOneColumnPerCell) {
  struct Case {
    const char* what;
    WideCharset set;
    std::vector<std::pair<int, uint16_t>> wide;  // column, code
    std::vector<std::pair<int, uint8_t>> single;
    std::string row;
  };
  // Each row adds up to 16 columns: the first is A, two for the wide character, B and 12 spaces. A
  // code that the set lacks shows as U+3013, itself two columns wide, and a character starting in
  // column 15 has room for its left half only, shown as U+258C.
  const Case cases[] = {
      {"wide character", WideCharset::kGb2312, {{1, 0xA1B0}}, {{0, 'A'}, {3, 'B'}},
       "A\u554AB" + std::string(12, ' ')},
      {"narrow character gets a space", WideCharset::kGb2312, {{0, 0xA1A6}}, {{2, 'x'}},
       "\u0391 x" + std::string(13, ' ')},
      {"code the set lacks", WideCharset::kGb2312, {{0, 0xFFFF}}, {}, "\u3013" + std::string(14, ' ')},
      {"cut off in the last column", WideCharset::kShiftJis, {{15, 0x9F88}}, {}, std::string(15, ' ') + "\u258C"},
      {"half-width katakana", WideCharset::kShiftJis, {}, {{0, 0xB1}, {1, 0xDF}}, "\uFF71\uFF9F" + std::string(14, ' ')},
      {"ISO 8859-1 without a double-byte set", WideCharset::kNone, {}, {{0, 0xB1}}, "\u00B1" + std::string(15, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    screen.SelectFont(0);
    screen.SetWideCharset(c.set);
    for (auto [column, code] : c.single) {
      screen.SetCursor({0, column});
      screen.Put(code);
    }
    // The dots are left blank, as the expected text comes from the code.
    for (auto [column, code] : c.wide) screen.PutWide({0, column}, code, std::array<uint8_t, 32>{});
    EXPECT_EQ(RowText(screen, 0), c.row);
  }
}

TEST(WideText, CoveringHalfOfAWideCharacterBlanksTheOtherHalf) {
  Screen screen;
  screen.SelectFont(0);
  screen.SetWideCharset(WideCharset::kGb2312);
  screen.PutWide({0, 2}, 0xA1B0, std::array<uint8_t, 32>{});
  // The first character holds columns 2 and 3, the second takes 3 and 4. Column 2 must turn blank,
  // which leaves three spaces before the character.
  screen.PutWide({0, 3}, 0xA1B0, std::array<uint8_t, 32>{});
  EXPECT_EQ(RowText(screen, 0), "   \u554A" + std::string(11, ' '));
  screen.SetCursor({0, 4});
  // Covers the right half this time, so column 3 goes blank and z follows four spaces.
  screen.Put('z');
  EXPECT_EQ(RowText(screen, 0), "    z" + std::string(11, ' '));
}

}  // namespace
}  // namespace terminal
