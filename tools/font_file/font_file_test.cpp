#include "tools/font_file/font_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tools/font_file/pcf_font.h"
#include "tools/font_file/terminal_glyphs.h"

namespace font_file {
namespace {

// U+554A as a 16-wide glyph: a dot at the top left and one at the bottom
// right; "A" 8 wide: the left column full.
constexpr char kHex[] =
    "554A:8000000000000000000000000000000000000000000000000000000000000001\n"
    "0041:80808080808080808080808080808080\n"
    "FF71:FF000000000000000000000000000000\n";

TEST(FontFile, ReadsHexAndRefusesMalformedLines) {
  HexFont font;
  std::string err;
  std::istringstream in(kHex);
  ASSERT_TRUE(ReadHex(in, &font, &err)) << err;
  EXPECT_EQ(font.size(), 3u);
  EXPECT_EQ(font[0x554A].width, 16);
  EXPECT_EQ(font[0x0041].rows[15], 0x80);

  for (const char* bad : {"554A:80\n", "55G4:80808080808080808080808080808080\n", "no colon\n"}) {
    std::istringstream line(std::string("0041:80808080808080808080808080808080\n") + bad);
    EXPECT_FALSE(ReadHex(line, &font, &err)) << bad;
    EXPECT_EQ(err.rfind("line 2:", 0), 0u) << err;
  }
}

TEST(FontFile, GlyphsInTheDisplayServiceFormat) {
  HexFont font;
  std::string err;
  std::istringstream in(kHex);
  ASSERT_TRUE(ReadHex(in, &font, &err));
  std::array<uint8_t, 32> wide = WideGlyph(font[0x554A]);
  // Top left: byte 0 bit 0; bottom right: byte 31 bit 7.
  EXPECT_EQ(wide[0], 0x01);
  EXPECT_EQ(wide[31], 0x80);
  EXPECT_EQ(std::count(wide.begin(), wide.end(), 0), 30);
  std::array<uint8_t, 16> large = LargeGlyph(font[0x0041]);
  EXPECT_EQ(large[0], 0xFF);  // column 0, rows 0 to 7
  EXPECT_EQ(large[8], 0xFF);  // column 0, rows 8 to 15
  EXPECT_EQ(std::count(large.begin(), large.end(), 0), 14);
  // An 8-wide glyph stands in the middle of the 16 by 16 cell.
  std::array<uint8_t, 32> centred = WideGlyph(font[0x0041]);
  EXPECT_EQ(centred[4], 0xFF);
  EXPECT_EQ(centred[20], 0xFF);
}

TEST(FontFile, CodesOfTheCharacterSets) {
  struct Case {
    Charset set;
    uint16_t code;
    char32_t unicode;
  };
  const Case cases[] = {
      {Charset::kGb2312, 0xA1B0, 0x554A}, {Charset::kGb2312, 0xA1A1, 0x3000},
      {Charset::kShiftJis, 0x9F88, 0x4E9C}, {Charset::kShiftJis, 0x4081, 0x3000},
  };
  for (const Case& c : cases) {
    auto codes = CharsetCodes(c.set);
    ASSERT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    auto it = std::find_if(codes.begin(), codes.end(), [&](const auto& e) { return e.first == c.code; });
    ASSERT_NE(it, codes.end()) << std::hex << c.code;
    EXPECT_EQ(it->second, c.unicode);
  }
  // Single bytes are no double-byte codes.
  for (auto [code, unicode] : CharsetCodes(Charset::kShiftJis)) ASSERT_GE(code >> 8, 0x40);
}

TEST(FontFile, FontFileLayout) {
  HexFont font;
  std::string err;
  std::istringstream in(kHex);
  ASSERT_TRUE(ReadHex(in, &font, &err));
  size_t count = 0;
  std::vector<uint8_t> file = BuildWideFont(Charset::kGb2312, font, &count);
  // Only U+554A of the three is a GB2312 double-byte character.
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(file.size(), 14u + 2 + 32);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TCCB");
  EXPECT_EQ(file[4] | file[5] << 8, 1);
  EXPECT_EQ(file[6], 14);
  EXPECT_EQ(file[10], 16);
  EXPECT_EQ(file[14] | file[15] << 8, 0xA1B0);
  EXPECT_EQ(file[16], 0x01);

  std::vector<uint8_t> half = BuildHalfWidth(font);
  ASSERT_EQ(half.size(), 1024u);
  EXPECT_EQ(half[(0xB1 - 0xA0) * 16], 0x01);  // 0xB1 is U+FF71: its top row
  EXPECT_EQ(std::count(half.begin(), half.begin() + 16, 0), 16);  // 0xA0 blank
}

}  // namespace
}  // namespace font_file

namespace font_file {
namespace {

TEST(TerminalGlyphs, MalformedPcfFontsAreRefused) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {'n', 'o', 'p', 'e', 0, 0, 0, 0},
      {0x01, 'f', 'c', 'p', 9, 0, 0, 0},  // nine tables announced, none there
  };
  for (const auto& data : cases) {
    PcfFont font;
    std::string err;
    EXPECT_FALSE(ReadPcf(data, &font, &err));
    EXPECT_FALSE(err.empty());
  }
}

TEST(TerminalGlyphs, SmallGlyphFromThePackagedFont) {
  const char* path = "/usr/share/fonts/X11/misc/5x7.pcf.gz";
  std::vector<uint8_t> bytes;
  if (!ReadMaybeGzip(path, &bytes)) GTEST_SKIP() << path << " is not installed (xfonts-base)";
  PcfFont font;
  std::string err;
  ASSERT_TRUE(ReadPcf(bytes, &font, &err)) << err;
  ASSERT_TRUE(font.glyphs.count(U'A'));
  // "A": columns 0 and 3 from row 1 down, the top and the bar across.
  EXPECT_EQ(SmallGlyph(font.glyphs[U'A'], font.ascent), (std::vector<uint8_t>{0x3E, 0x09, 0x09, 0x3E, 0x00, 0x00}));
  // Unwritten columns past the glyph stay blank: a 6 by 8 cell.
  EXPECT_EQ(SmallGlyph(font.glyphs[U' '], font.ascent), std::vector<uint8_t>(6, 0));
}

}  // namespace
}  // namespace font_file
