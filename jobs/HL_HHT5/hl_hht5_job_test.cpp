// The price check job's procedures, loaded by the engine and called as its
// program nodes call them.
#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "engine/files/node_values.h"
#include "testing/built_job_support.h"

namespace engine::testing {
namespace {

class PriceCheckJob : public BuiltJobTest {
 protected:
  void SetUp() override { LoadBuiltJob("HL_HHT5.EXE"); }
  // The text that CalcMarg prints for these node values.
  std::string NewMargin(const char* price, const char* margin, const char* new_price) {
    SetNodeValueByName(engine_, "Price", price);
    SetNodeValueByName(engine_, "Margin", margin);
    SetNodeValueByName(engine_, "NewPrice", new_price);
    terminal_.output.clear();
    engine_.CallJobProcedure(GetProperty(engine_, MakePropertyKey(6, GetNodeIDByName(engine_, "CalcMarg"), 1)), {});
    return terminal_.output;
  }
};

// The cost that the old price and margin imply stays the same; an empty
// margin reads as 0; a new price of 0 gives no margin.
TEST_F(PriceCheckJob, NewMarginFromTheOldPriceAndMargin) {
  const struct {
    const char *price, *margin, *new_price, *shown;
  } cases[] = {
      {"2.00", "25", "2.50", "New Margin 40.0"},  {"2.00", "25", "3", "New Margin 50.0"},
      {"2.00", "", "4", "New Margin 50.0"},       {"1.73", "23.5", "2", "New Margin 33.8"},
      {"2.00", "25", "1.50", "New Margin 0.0"},   {"2.00", "25", "1", "New Margin -50.0"},
      {"1.73", "23.5", "0", "New Margin ---"},    {"1.73", "23.5", ".", "New Margin ---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " " + c.margin + " " + c.new_price);
    EXPECT_EQ(NewMargin(c.price, c.margin, c.new_price), c.shown);
  }
}

TEST_F(PriceCheckJob, EventKeysAndConditions) {
  // No changes at load: the flag is 0, so the menu's condition holds.
  EXPECT_EQ(CallJobEvent(engine_, 36315), 1);
  EXPECT_EQ(CallJobEvent(engine_, 36327), 0);
  terminal_.output.clear();
  EXPECT_EQ(CallJobEvent(engine_, 8133), 0);  // the initial value of Barcode
  EXPECT_EQ(GetNodeValueText(engine_, GetNodeIDByName(engine_, "Barcode")), "");
  EXPECT_EQ(terminal_.output, "");
  EXPECT_EQ(CallJobEvent(engine_, 4242), 0);
  EXPECT_EQ(terminal_.output, "\n?unkwn eid:4242");
}

}  // namespace
}  // namespace engine::testing
