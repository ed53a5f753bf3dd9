/*
 * Checks how text is split into numbered fields and how fixed-width fields are placed and padded.
 * The first two tests work on bare text: FindField answers with an offset and a length, CopyField
 * with the text itself, and both tell an absent field from an empty one. The fixture's tests load
 * a job first, because field widths come from its nodes.
 */
#include "engine/files/record_fields.h"

#include <gtest/gtest.h>

#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

constexpr std::optional<std::string_view> kNull = std::nullopt;

// Fields count from 1. A line end at the very start means there is no field at all, while a
// separator there makes an empty field 1. In "ab\r\n" the CR is not part of the field, so the
// length is 2.
TEST(FindFieldTest, DelimiterSetsAndFieldNumbers) {
  struct Case {
    std::string_view text;
    int field;
    std::optional<std::string_view> field_separator, record_separator;
    long offset;  // -1: not found
    size_t length;
  } cases[] = {
      {"a,b\n", 1, ",", kNull, 0, 1},
      {"a,b\n", 2, ",", kNull, 2, 1},  // ended by the line feed
      {"a,b\n", 3, ",", kNull, -1, 0},
      {"1;2 3", 1, kNull, kNull, 0, 1},  // the default set
      {"1;2 3", 2, kNull, kNull, 2, 1},
      {"1;2 3", 3, kNull, kNull, 4, 1},
      {"a, b", 2, kNull, kNull, 2, 0},  // two delimiters make an empty field
      {"a, b", 3, kNull, kNull, 3, 1},
      {",x", 1, ",", "\n", 0, 0},
      {"\na,b", 1, ",", kNull, -1, 0},
      {"\ra,b", 1, ",", kNull, -1, 0},
      {"", 1, ",", kNull, -1, 0},
      {"a,b", 0, ",", kNull, -1, 0},
      {"a;b,c", 2, ";", kNull, 2, 3},  // "," only for a null field separator
      {"a;b,c", 2, kNull, ";", 2, 1},
      {"a b", 2, "", "", 2, 1},  // two empty texts: the default set
      {"ab\r\n", 1, "|", "\n", 0, 2},
      {"a|b\nc|d", 3, "|", ";", -1, 0},  // the scan stops at the first LF
      {"a|b\nc|d", 2, "|", ";", -1, 0},
  };
  for (const Case& c : cases) {
    std::optional<FieldSpan> span = FindField(c.text, c.field, c.field_separator, c.record_separator);
    SCOPED_TRACE(std::string(c.text) + " field " + std::to_string(c.field));
    // Tested before the cast below, which would turn -1 into a huge offset.
    if (c.offset < 0) {
      EXPECT_FALSE(span);
    } else {
      ASSERT_TRUE(span);
      EXPECT_EQ(span->offset, static_cast<size_t>(c.offset));
      EXPECT_EQ(span->length, c.length);
    }
  }
}

TEST(FindFieldTest, OneSeparatorCharacter) {
  EXPECT_EQ(CopyField("a;b,c\n", 2, ','), "c");
  EXPECT_EQ(CopyField("a;b,c\n", 2, 0), "b");  // 0: the default set
  EXPECT_EQ(CopyField("1,,5", 2, ','), "");
  // "1,,5" has three fields: the second is empty text, the fourth does not exist.
  EXPECT_EQ(CopyField("1,,5", 4, ','), std::nullopt);
}

class FixedFieldTest : public RecordJobTest {
 protected:
  void SetUp() override { LoadStandardJob(); }
};

TEST_F(FixedFieldTest, WidthsAndOffsets) {
  EXPECT_EQ(GetFieldWidth(engine_, kBarcode), 14);
  EXPECT_EQ(GetFieldWidth(engine_, kQuantity), 6);
  EXPECT_EQ(GetFieldWidth(engine_, kMenu), 1);  // no collect settings

  // The order of this list is the layout: each offset is the sum of the widths before it, so 0,
  // then 14, then 14 + 6 = 20.
  const std::vector<uint8_t> fields = {kBarcode, kQuantity, kName};
  struct Case {
    int field;
    long offset;
    size_t width;
  } cases[] = {{1, 0, 14}, {2, 14, 6}, {3, 20, 5}, {0, -1, 0}, {4, -1, 0}};
  for (const Case& c : cases) {
    std::optional<FieldSpan> span = FindFixedField(engine_, fields, c.field);
    if (c.offset < 0) {
      EXPECT_FALSE(span) << c.field;
    } else {
      ASSERT_TRUE(span) << c.field;
      EXPECT_EQ(span->offset, static_cast<size_t>(c.offset));
      EXPECT_EQ(span->length, c.width);
    }
  }
}

TEST_F(FixedFieldTest, PadField) {
  EXPECT_EQ(PadField(engine_, kQuantity, "12"), "12    ");
  EXPECT_EQ(PadField(engine_, kQuantity, "123456"), "123456");
  // A text longer than the width comes back whole; padding never cuts.
  EXPECT_EQ(PadField(engine_, kQuantity, "1234567"), "1234567");
  EXPECT_EQ(PadField(engine_, kQuantity, ""), "      ");
}

}  // namespace
}  // namespace engine::testing
