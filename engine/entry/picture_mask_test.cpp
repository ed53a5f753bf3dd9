#include "engine/entry/picture_mask.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct Case {
  const char* mask;
  std::string text;
  bool pass;
  std::string after;  // the text afterwards
  bool invalid = false;
};

void Expect(const Case& c) {
  PictureMatch match = MatchPictureText(c.mask, c.text);
  EXPECT_EQ(match.pass, c.pass) << c.mask << " / " << c.text;
  EXPECT_EQ(match.text, c.after) << c.mask << " / " << c.text;
  EXPECT_EQ(match.invalid, c.invalid) << c.mask << " / " << c.text;
}

TEST(PictureMaskTest, ExamplesOfTheMaskLanguage) {
  const Case cases[] = {
      {"ppp", "123", true, "123"},
      {"ppp", "12", false, "12"},
      {"ppp", "1234", false, "1234"},
      {"?ppp", "123456", true, "123456"},
      {"?ppp", "123a56", false, "123a56"},
      {"%ppp-pppp", "1234567", true, "123-4567"},
      {"%ppp-pppp", "123-4567", true, "123-4567"},
      {"ppp-pppp", "123x4567", true, "123x4567"},
      {"pp#pp", "12345", true, "1245"},
      {"@AB@pp", "AB12", true, "AB12"},
      {"@AB@pp", "XY12", false, "XY12"},
      {"?%pp-", "12", true, "12-"},
      {"?%pp-", "12abc", true, "12-abc"},
      {"", "", true, ""},
      {"", "1", false, "1"},
      {"ppp rest", "123", true, "123"},  // the mask ends at its first space
  };
  for (const Case& c : cases) Expect(c);
}

TEST(PictureMaskTest, EachClassAcceptsAndRefuses) {
  const Case cases[] = {
      {"a", "q", true, "q"},   {"a", "Q", true, "Q"},   {"a", "1", false, "1"},
      {"l", "q", true, "q"},   {"l", "Q", false, "Q"},  {"u", "Q", true, "Q"},
      {"u", "q", false, "q"},  {"p", "7", true, "7"},   {"p", "+", false, "+"},
      {"0", "+", true, "+"},   {"0", "-", true, "-"},   {"0", ".", false, "."},
      {"n", ".", true, "."},   {"n", "e", true, "e"},   {"n", "E", true, "E"},
      {"n", "f", false, "f"},  {"x", " ", true, " "},   {"x", "\x7f", true, "\x7f"},
      {"x", "\x1f", false, "\x1f"}, {"x", "\x80", false, "\x80"}, {"z", "\x01", true, "\x01"},
      {"_", "\xff", true, "\xff"}, {"#", "\xff", true, ""},  {"-", "\xff", true, "\xff"},
      {"\xa3", "x", true, "x"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST(PictureMaskTest, ExactModeInsertModeAndOpenEnd) {
  const Case cases[] = {
      {"@p@p", "p1", true, "p1"},       // in exact mode a class letter is itself
      {"@p@p", "11", false, "11"},
      {"pp@", "12", true, "12"},        // '@' uses no text, even at its end
      {"%(ppp)", "123", true, "(123)"},  // literals appended after the text
      {"%(ppp)", "(123)", true, "(123)"},
      {"%ppp", "", false, ""},           // a class left over after the text
      {"%pp/pp/pp", "010203", true, "01/02/03"},
      {"%pp/pp", "01-02", false, "01-02"},
      {"pp/pp", "01-02", true, "01-02"},  // without insert a literal accepts anything
      {"?p", "", false, ""},
      {"?pp#", "12xyz", true, "12"},     // '#' repeats: the rest is dropped
      {"?a-", "ab--", true, "ab--"},
      {"?", "anything", true, "anything"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST(PictureMaskTest, NegateAndInvalidMasks) {
  const Case cases[] = {
      {"!ppp", "123", false, "123"},
      {"!ppp", "12a", true, "12a"},
      {"!%pp-pp", "1234", false, "12-34"},  // the reformatting of a match stays
      {"pp9", "123", false, "123", true},
      {"b", "b", false, "b", true},
      {"!b", "b", true, "b", true},        // an invalid mask passes under negate
      {"p?", "1?", true, "1?"},            // '?' after the prefix is a literal
      {"?@", "1", false, "1", true},       // a repeated '@' would never end
  };
  for (const Case& c : cases) Expect(c);
}

}  // namespace
}  // namespace engine
