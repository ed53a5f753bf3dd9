/*
 * Checks the formatter through a table of formats, arguments and sizes, and the text helpers
 * directly. Each row gets its own argument stream and is compared by text and by returned count.
 */
#include "engine/core/text_format.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct FormatCase {
  const char* format;
  std::initializer_list<FormatValue> values;
  int size;
  const char* expected;
};

// The rows cover sign handling, long arguments, clipping and formats that end early. In "%lX|%d"
// the 7 appears only if %lX has taken both words of its long.
TEST(FormatText, Conversions) {
  const FormatCase cases[] = {
      {"%d items", {5}, 256, "5 items"},
      {"%X", {255}, 256, "00FF"},
      {"%04X/e:%04X", {0x1234, 0x2AF0}, 256, "1234/e:2AF0"},
      {"%f and more", {1}, 256, "[f?]"},
      {"%ld", {-1L}, 256, "-1"},
      {"%ld", {123456789L}, 256, "123456789"},
      {"%d", {-1}, 256, "-1"},
      {"%d", {-32768}, 256, "-32768"},  // printed correctly, not with wrong digits
      {"%ld", {-70000L}, 256, "-70000"},
      {"%u", {65535u}, 256, "65535"},
      {"%lX|%d", {1L, 7}, 256, "[lX?]|7"},
      {"100%%", {}, 256, "100%"},
      {"%c%c", {'o', 0x16B}, 256, "ok"},
      {"[%s]", {"Collect"}, 256, "[Collect]"},
      {"%5.2s|", {"abc"}, 256, "abc|"},  // widths are skipped
      {"abcdef", {}, 3, "abc"},
      {"ab%s", {"cdefgh"}, 5, "abcd"},  // %s gets the room left less its terminator
      {"x%", {}, 256, "x"},
      {"abc", {}, 0, ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    // Built anew for each row, as reading moves the stream forward and nothing rewinds it.
    HostFormatArgs args(c.values);
    std::string out;
    int count = FormatText(out, c.size, c.format, args);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(count, static_cast<int>(out.size()));
  }
}

TEST(FormatText, ReturnsTheCount) {
  HostFormatArgs args({5});
  std::string out;
  EXPECT_EQ(FormatText(out, 256, "%d items", args), 7);
}

TEST(TextHelpers, CopyTextNAndWordToHex) {
  // The limit includes the terminator, so 3 leaves room for two characters.
  EXPECT_EQ(CopyTextN("abcdef", 3), "ab");
  EXPECT_EQ(CopyTextN("abcdef", 0), "");
  EXPECT_EQ(CopyTextN("ab", 10), "ab");
  EXPECT_EQ(WordToHex(0x00AF), "00AF");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(LongToText(-1), "-1");
}

}  // namespace
}  // namespace engine
