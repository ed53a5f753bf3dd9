/*
 * Checks the language mapping, the order of the glyph tables and what the set-up leaves in a test
 * terminal. The terminal records parameters and glyphs, the latter by font and code, so the tests
 * read back what was installed without drawing anything.
 */
#include "terminal/services/national_charset.h"

#include <gtest/gtest.h>

#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

TEST(NationalCharset, LanguageToCharacterSet) {
  // Languages 3 and 11 lie just outside the mapped range of 4 to 10 and must fall back to set 0.
  const std::pair<int, int> cases[] = {{0, 0}, {3, 0}, {4, 3}, {5, 5}, {6, 4},
                                       {7, 6}, {8, 1}, {9, 1}, {10, 2}, {11, 0}};
  for (auto [language, set] : cases) EXPECT_EQ(CharacterSetOf(language), set) << language;
}

TEST(NationalCharset, TablesHoldTheListedCodesInOrder) {
  EXPECT_EQ(kFixedGlyphPairs[0].code, 0x21);
  EXPECT_EQ(kFixedGlyphPairs[1].code, 0xAD);
  EXPECT_EQ(kFixedGlyphPairs[2].code, 0xA8);
  std::vector<int> codes = {0x21, 0x69, 0x74, 0x83, 0xA1, 0xA2, 0xA3, 0xA5, 0xA7,
                            0xAA, 0xAB, 0xB0, 0xBA, 0xBB, 0xBC, 0xBD, 0xBF};
  for (int c = 0xC0; c <= 0xD6; ++c) codes.push_back(c);
  for (int c = 0xD9; c <= 0xDD; ++c) codes.push_back(c);
  codes.push_back(0xDF);
  for (int c = 0xE0; c <= 0xEF; ++c) codes.push_back(c);
  for (int c = 0xF1; c <= 0xF6; ++c) codes.push_back(c);
  for (int c = 0xF9; c <= 0xFD; ++c) codes.push_back(c);
  codes.push_back(0xFF);
  // The list has 17 + 23 + 5 + 1 + 16 + 6 + 5 + 1 = 74 codes. A different size stops the test
  // here, before the loop could index past the table.
  ASSERT_EQ(codes.size(), kAccentGlyphs.size());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(kAccentGlyphs[i].code, codes[i]) << i;
}

TEST(NationalCharset, SetUpInstallsTheGlyphs) {
  TestTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  Engine engine(firmware);
  SetUpNationalCharset(engine, 5);
  auto glyph = [&](int font, int code) { return terminal.glyphs[std::make_pair(font, code)]; };
  EXPECT_EQ(terminal.params[terminal::kParamCharacterSet].first, 5);
  EXPECT_EQ(glyph(1, 0xD2), (std::vector<uint8_t>{0x38, 0x45, 0x46, 0x44, 0x38, 0x00}));
  EXPECT_EQ(glyph(0, 0xD2), (std::vector<uint8_t>{0x00, 0xC0, 0x20, 0x22, 0x24, 0x28, 0x20, 0xC0,
                                                              0x00, 0x3F, 0x40, 0x40, 0x40, 0x40, 0x40, 0x3F}));
  // 0xA1 shows the inverted exclamation mark of the fixed pair at 0xAD; the
  // table's entry for 0x21 is installed after the fixed pair and wins.
  const GlyphPair& inverted = kFixedGlyphPairs[1];
  EXPECT_EQ(glyph(1, 0xA1), std::vector<uint8_t>(inverted.small.begin(), inverted.small.end()));
  EXPECT_EQ(glyph(0, 0xA1), std::vector<uint8_t>(inverted.large.begin(), inverted.large.end()));
  // Two fonts with 77 entries each make 154, less one repeated code per font: 152. Looking up a
  // glyph that was never installed would add an entry and break this count.
  EXPECT_EQ(terminal.glyphs.size(), 2u * (3 + 74) - 2u);  // 0x21 is defined twice
  // Every letter shows something in both fonts.
  for (const GlyphPair& pair : kAccentGlyphs) {
    // This only rules out blank glyphs; that none is missing follows from the count above.
    EXPECT_NE(glyph(1, pair.code), std::vector<uint8_t>(6, 0)) << int{pair.code};
    EXPECT_NE(glyph(0, pair.code), std::vector<uint8_t>(16, 0)) << int{pair.code};
  }
}

}  // namespace
}  // namespace engine::testing
