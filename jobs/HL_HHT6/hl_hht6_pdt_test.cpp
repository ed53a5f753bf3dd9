// The advanced stock count end to end: the built HL_HHT6.EXE on pdt, started
// from the main menu with key '6' at PreStart and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000005,Still Water 6x500ml,2.29,22 24 22 21,31.7,4\r\n"
    "20000035,Crisps Ready Salted,1.73,14 1 21 4,23.5,12\r\n";

class AdvancedCountSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT6.EXE"});
    Write("ProdFile.csv", kProducts);
  }
};

TEST_F(AdvancedCountSession, ExplanationThenCountsAddUp) {
  EXPECT_EQ(RunToMenu("key 6\n"
                      "expect row 0 ADVANCED STOCK COUNT\n"
                      "expect row 7 F1=OK       F4=Back\n"
                      "key F1\n"
                      "expect row 0 ----Stock Count-----\n"
                      "scan 5000000000005\n"
                      "type 40\n"
                      "key ENTER\n"
                      "scan 5000000000005\n"  // counted: its count and at once the addition
                      "expect row 4 Add Quantity\n"
                      "type 999\n"
                      "key ENTER\n"
                      "scan 5000000000005\n"
                      "key F2\n"  // noted, and asked again
                      "expect row 4 Add Quantity\n"
                      "type 1\n"
                      "key ENTER\n"
                      "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("StockCnt.txt"), "\r\n5000000000005,1040\r\n");
  EXPECT_EQ(File("SEL.txt"), "5000000000005\r\n");
  EXPECT_TRUE(Shown({"ADVANCED STOCK COUNT", "--------------------", "This count program", "will add together",
                     "products scanned in", "more than one place ", "If unsure use Prog.3", "F1=OK       F4=Back"}));
  // No choice and no alarm before the addition.
  EXPECT_EQ(TraceText().find("beep "), std::string::npos) << TraceText();
  EXPECT_EQ(Runs(), TripTo("HL_HHT6.EXE /sn:PreStart"));
}

// Every way from the explanation, and the addition on a count of 40000 and
// on counts at the limit, with the other lines kept.
TEST_F(AdvancedCountSession, AddingToTheCount) {
  const std::string before = "\r\n20000035,7\r\n";
  const struct {
    const char* name;
    std::string count;
    std::string keys;  // from the explanation screen to the main menu
    std::string line;
  } cases[] = {
      {"ENTER on the explanation, then 999", "40000", "key ENTER\nkey 2\nscan 5000000000005\ntype 999\nkey ENTER\nkey F4\n",
       "40999"},
      {"an empty addition", "40000", "key F1\nkey 2\nscan 5000000000005\nkey ENTER\nkey F4\n", "40000"},
      {"F3 changes nothing", "40000", "key F1\nkey 2\nscan 5000000000005\ntype 9\nkey F3\nkey F4\n", "40000"},
      {"a sum past six digits is refused", "999500", "key F1\nkey 2\nscan 5000000000005\ntype 500\nkey ENTER\nkey F4\n",
       "999500"},
      {"F4 on the explanation", "40000", "key F4\n", "40000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("StockCnt.txt", before + "5000000000005," + c.count + "\r\n");
    EXPECT_EQ(RunToMenu("key 6\n" + c.keys), 0) << ErrorText();
    EXPECT_EQ(File("StockCnt.txt"), before + "5000000000005," + c.line + "\r\n");
    EXPECT_EQ(Runs().back(), kBackToMenu);
  }
}

// The count menu's other ways, F2 and F3 on a new product's quantity, and an
// unknown code.
TEST_F(AdvancedCountSession, MenuMarkingAndUnknownCodes) {
  // Each case's keys start at the count menu.
  RunMarkingCases("key 6\nkey F1\nexpect row 0     STOCK COUNT\n", "StockCnt.txt", "\r\n5000000000005,40\r\n", {
      {"another key, F4 on both questions", "key 9\nkey 1\nkey F4\nkey 1\nkey F1\nkey F4\n"
                                            "expect row 3 2 Add to Count\nkey 2\n",
       "\r\n5000000000005,40\r\n", ""},
      {"F2 on a new product, then its quantity", "key 2\nscan 20000035\nkey F2\ntype 6\nkey ENTER\n",
       "\r\n5000000000005,40\r\n20000035,6\r\n", "20000035\r\n"},
      {"F3 on a new product", "key 2\nscan 20000035\ntype 6\nkey F3\n", "\r\n5000000000005,40\r\n", ""},
      {"an unknown code, ENTER and F4 on NotFound",
       "key 2\nscan 5000000000999\nexpect row 0 Not Found!\nkey ENTER\nscan 5000000000999\nkey F4\n",
       "\r\n5000000000005,40\r\n", ""},
  });
}

TEST_F(AdvancedCountSession, NewCountFromTheMenu) {
  Write("StockCnt.txt", "\r\n20000035,7\r\n");
  EXPECT_EQ(RunToMenu("key 6\nkey F1\n"
                      "expect row 0     STOCK COUNT\n"
                      "key 1\nkey F1\nkey F1\n"
                      "expect row 0 ----Stock Count-----\n"
                      "scan 20000035\ntype 3\nkey ENTER\n"
                      "key ABORT\n"  // the count is on file again: its menu
                      "expect row 0     STOCK COUNT\n"
                      "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("StockCnt.txt"), "\r\n20000035,3\r\n");
}

}  // namespace
}  // namespace terminal::testing
