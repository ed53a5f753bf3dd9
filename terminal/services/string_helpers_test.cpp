#include "terminal/services/string_helpers.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

constexpr uint16_t kDest = 0x2000, kSrc = 0x2100, kOther = 0x2200;

class StringHelpers : public ::testing::Test {
 protected:
  std::string Text(uint16_t at) { return engine_.ds().ReadText(at); }

  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(StringHelpers, StrPut) {
  struct Case {
    int pos;
    const char* src;  // null: a null pointer
    int start, count;
    const char* expected;
  } cases[] = {
      {2, "xy", 0, -1, "ABxyEF"},
      {-1, "xy", 0, -1, "ABCDEFxy"},
      {3, nullptr, 0, 0, "ABC"},
      {-1, nullptr, 0, 0, "ABCDEF"},
      {0, "xy", 5, -1, "ABCDEF"},   // start beyond src
      {0, "xy", 2, -1, "ABCDEF"},   // start at its end
      {1, "wxyz", 1, 2, "AxyDEF"},
      {5, "wxyz", 0, -1, "ABCDEwxyz"},
      {1, "ab", 0, 4, "Aab"},       // strncpy pads with zeros, which end the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    engine_.ds().WriteText(kDest, "ABCDEF");
    uint16_t src = 0;
    if (c.src != nullptr) {
      engine_.ds().WriteText(kSrc, c.src);
      src = kSrc;
    }
    uint32_t result = CallLib(engine_, "StrPut", {kDest, static_cast<uint16_t>(c.pos), src,
                                                  static_cast<uint16_t>(c.start), static_cast<uint16_t>(c.count)});
    EXPECT_EQ(result & 0xFFFF, kDest);
    EXPECT_EQ(Text(kDest), c.expected);
  }
}

TEST_F(StringHelpers, StrJoin) {
  engine_.ds().WriteText(kSrc, "abc");
  engine_.ds().WriteText(kOther, "def");
  EXPECT_EQ(CallLib(engine_, "StrJoin", {kDest, kSrc, kOther}) & 0xFFFF, kDest);
  EXPECT_EQ(Text(kDest), "abcdef");
  EXPECT_EQ(StrJoin(engine_, kSrc, kSrc, kOther), kSrc);  // dest may be a
  EXPECT_EQ(Text(kSrc), "abcdef");
}

TEST_F(StringHelpers, StayInsideTheSegment) {
  // A source without its zero byte up to the segment's end.
  engine_.ds().Fill(0xFFF0, 'z', 16);
  engine_.ds().WriteText(kDest, "AB");
  StrPut(engine_, kDest, -1, 0xFFF0, 0, -1);
  EXPECT_EQ(Text(kDest), "AB" + std::string(16, 'z'));
  StrJoin(engine_, 0xFFF8, kDest, kDest);  // cut at the segment's end, still terminated
  EXPECT_EQ(engine_.ds().Byte(0xFFFF), 0);
}

}  // namespace
}  // namespace engine::testing
