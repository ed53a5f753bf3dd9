/*
 * Tests the conversion of node values on the standard job, which is loaded afresh for each test.
 * Values are stored as text and read back through the public functions, so a test sees both
 * directions at once. Further tests cover nodes without a value, settings borrowed from another
 * node, and access by name with its mark and its error message.
 */
#include "engine/files/node_values.h"

#include <gtest/gtest.h>

#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

class NodeValuesTest : public RecordJobTest {
 protected:
  void SetUp() override { LoadStandardJob(); }
};

// The text read back is the normalised form of the value, not the input: leading blanks, a plus
// sign and trailing letters are gone, and reals show two decimals.
TEST_F(NodeValuesTest, TextToValueAndBack) {
  struct Case {
    uint8_t node;
    std::string text;
    std::string value_text;
  } cases[] = {
      {kQuantity, "-5", "-5"},
      {kQuantity, "12abc", "12"},
      {kQuantity, "abc", "0"},
      {kQuantity, "  +7", "7"},
      {kQuantity, "65537", "1"},  // 16 bits
      {kTotal, "-2147483648", "-2147483648"},
      {kTotal, "100000", "100000"},
      {kPrice, "1.5", "1.50"},
      {kPrice, "-0.125x", "-0.12"},
      {kPrice, "", "0.00"},
      {kBarcode, "4006381333931", "4006381333931"},
      {kBarcode, "", ""},
      {kName, "ABCDEFG", "ABCD"},  // capacity 5
      {kSum, "42", "42"},          // a math node
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SetNodeValueFromText(engine_, c.node, c.text)) << c.text;
    EXPECT_EQ(GetNodeValueText(engine_, c.node), c.value_text) << int{c.node} << " " << c.text;
  }
}

TEST_F(NodeValuesTest, NodesWithoutAValue) {
  EXPECT_FALSE(SetNodeValueFromText(engine_, kMenu, "1"));
  EXPECT_EQ(GetNodeValueText(engine_, kMenu), "");
  EXPECT_FALSE(SetNodeValueFromText(engine_, 99, "1"));
  EXPECT_EQ(GetNodeValueText(engine_, 99), "");
}

TEST_F(NodeValuesTest, OtherSettingsChooseTheDataType) {
  // The quantity's storage read through the total's settings: 32 bits.
  uint16_t total_settings = GetProperty(engine_, MakePropertyKey(2, kTotal, 2));
  ASSERT_NE(total_settings, 0);
  // 70000 is 65536 + 4464. Read as 32 bits the value comes back whole; through the quantity's own
  // 16-bit settings only the low word, 4464, is seen.
  SetNodeValueFromText(engine_, kQuantity, "70000", total_settings);
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity, total_settings), "70000");
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "4464");
}

TEST_F(NodeValuesTest, SetNodeValueByName) {
  // The view reads the settings in the data segment at each call, so this one object shows the
  // mark before and after each change.
  collect_settings::CollectSettingsView settings(engine_.ds(), GetProperty(engine_, MakePropertyKey(2, kQuantity, 2)));
  SetNodeValueByName(engine_, "EnterQty", "33");
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "33");
  EXPECT_TRUE(settings.has_value());
  SetNodeValueByName(engine_, "EnterQty", std::nullopt);
  EXPECT_FALSE(settings.has_value());
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "33");

  SetNodeValueByName(engine_, "Nobody", "1");
  EXPECT_EQ(terminal_.output, "\nerror node name: Nobody");
  // The output accumulates, so it is emptied before checking that the next call prints nothing.
  terminal_.output.clear();
  SetNodeValueByName(engine_, "Menu", "1");  // no settings: nothing happens
  EXPECT_EQ(terminal_.output, "");
}

}  // namespace
}  // namespace engine::testing
