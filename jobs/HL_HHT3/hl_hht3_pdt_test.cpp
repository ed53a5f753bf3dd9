// The stock count job end to end: the built HL_HHT3.EXE on pdt, started from
// the main menu with key '3' and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

// The codes come in both lengths the tests scan, 13 and 8 digits. 5000000000012 and 5000000000999
// are left out on purpose of the lookups: the tests scan them to reach NotFound, so adding either
// here would break those cases.
constexpr const char* kProducts =
    "5000000000005,Still Water 6x500ml,2.29,22 24 22 21,31.7,4\r\n"
    "20000035,Crisps Ready Salted,1.73,14 1 21 4,23.5,12\r\n"
    "5000000000029,Kitchen Roll 2,2.35,14 19 4 12,24.7,12\r\n";

// SetUp writes the products but no "StockCnt.txt". A test that writes none goes straight to the
// scan screen, and one that needs the count menu must write a file of more than five bytes first
// and then pass the menu with key 2.
class StockCountSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT3.EXE"});
    Write("ProdFile.csv", kProducts);
  }
};

TEST_F(StockCountSession, CountFromTheMainMenuAndBack) {
  // F2 writes its line to "SEL.txt" and returns to the same quantity screen, so the 3 typed
  // afterwards still belongs to 5000000000029. The later scan of 20000035 finds the 12 entered
  // earlier in the same run, which shows that ENTER puts a count on file at once.
  EXPECT_EQ(RunToMenu("key 3\n"
                      "expect row 0 ----Stock Count-----\n"
                      "expect row 7 F4 Finish\n"
                      "scan 20000035\n"
                      "expect row 2 Crisps Ready Salted_\n"
                      "expect row 3 Price   1.73________\n"
                      "expect row 4 Quantity\n"
                      "expect row 6 F2 Print SEL\n"
                      "type 12\n"
                      "key ENTER\n"
                      "expect row 1 >\n"
                      "scan 5000000000029\n"
                      "key F2\n"  // noted, and asked again
                      "expect row 4 Quantity\n"
                      "type 3\n"
                      "key ENTER\n"
                      "scan 20000035\n"  // counted: its count, then the choice
                      "expect row 4 Count =  12\n"
                      "expect row 6 ENT OK\n"
                      "expect row 7 F1 Change    F4 Add\n"
                      "key ENTER\n"
                      "expect row 1 >\n"
                      "key F4\n"),
            0)
      << ErrorText();
  // A new count file starts with an empty line, and the counts follow in the order of entry. ENTER
  // on the choice screen keeps the 12 and adds no second line for 20000035.
  EXPECT_EQ(File("StockCnt.txt"), "\r\n20000035,12\r\n5000000000029,3\r\n");
  EXPECT_EQ(File("SEL.txt"), "5000000000029\r\n");
  EXPECT_EQ(File("ProdFile.csv"), kProducts);
  // This is the choice screen after the second scan of 20000035, given with all eight rows.
  EXPECT_TRUE(Shown({"----Stock Count-----", "20000035", "Crisps Ready Salted_", "Price   1.73________",
                     "Count =  12", "", "ENT OK         _", "F1 Change    F4 Add"}))
      << Screens();
  // A counted product beeps five times (the link's alarm) before the choice.
  EXPECT_NE(TraceText().find("engine run link #29, go to node [WhatNext]\nbeep 5 1\nbeep 5 1\nbeep 5 1\nbeep 5 1\n"
                             "beep 5 1\n"),
            std::string::npos)
      << TraceText();
  EXPECT_EQ(Runs(), TripTo("HL_HHT3.EXE /sn:Start"));
}

// The three choices for a product counted before, on a count file whose
// other lines must stay as they are.
TEST_F(StockCountSession, ConfirmChangeOrAddToTheCount) {
  // The changed line stands between two others, so a count of another length shows whether the
  // rest of the file moves with it: 40000 to 7 shortens the line by four bytes, 7 to 125 lengthens
  // it by two.
  const std::string before = "\r\n20000035,7\r\n";
  const std::string after = "5000000000029,1\r\n";
  // The additions probe the limits: 65000 + 999 = 65999 does not fit in 16 bits, 999000 + 999 =
  // 999999 is the last sum with six digits, and 999999 + 1 = 1000000 is refused, so the old count
  // stays. Typing 1234 enters 123, hence 40000 + 123 = 40123.
  const struct {
    const char* name;
    // These are std::string because the script is built by joining them to literals with +.
    std::string count;  // the line of 5000000000005 before
    // The keys must end back at the scan screen, since the script expects its prompt right after
    // them.
    std::string keys;   // from the choice screen
    std::string line;   // and after
  } cases[] = {
      {"ENT keeps the count", "40000", "key ENTER\n", "40000"},
      {"F3 goes back", "40000", "key F3\n", "40000"},
      {"F1 changes it", "40000", "key F1\nexpect row 4 Quantity     40000\nkey BS\nkey BS\nkey BS\nkey BS\nkey BS\n"
                        "type 7\nkey ENTER\n", "7"},
      {"a longer count moves the rest", "7", "key F1\nkey BS\ntype 125\nkey ENTER\n", "125"},
      {"F3 on the change", "40000", "key F1\nkey F3\n", "40000"},
      {"F4 adds 999 to 40000", "40000", "key F4\nexpect row 4 Add Quantity\ntype 999\nkey ENTER\n", "40999"},
      {"a sum past 16 bits", "65000", "key F4\ntype 999\nkey ENTER\n", "65999"},
      {"an empty addition adds 0", "40000", "key F4\nkey ENTER\n", "40000"},
      {"the field takes three digits", "40000", "key F4\ntype 1234\nkey ENTER\n", "40123"},
      {"the largest count that GetQty reads", "999000", "key F4\ntype 999\nkey ENTER\n", "999999"},
      {"a sum past six digits is refused", "999999", "key F4\ntype 1\nkey ENTER\n", "999999"},
      {"F3 on the addition", "40000", "key F4\ntype 5\nkey F3\n", "40000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round writes the file anew, so no case depends on the result of the one before.
    Write("StockCnt.txt", before + "5000000000005," + c.count + "\r\n" + after);
    EXPECT_EQ(RunToMenu("key 3\n"
                        "expect row 0     STOCK COUNT\n"
                        "key 2\n"
                        "scan 5000000000005\n"
                        "expect row 4 Count =  " + c.count + "\n" + c.keys +
                        "expect row 1 >\n"
                        "key F4\n"),
              0)
        << ErrorText();
    EXPECT_EQ(File("StockCnt.txt"), before + "5000000000005," + c.line + "\r\n" + after);
    // No case presses F2, so nothing may be noted in any round.
    EXPECT_FALSE(Exists("SEL.txt"));
  }
}

TEST_F(StockCountSession, AddingAfterMarkingTheProduct) {
  Write("StockCnt.txt", "\r\n5000000000005,40000\r\n");
  // F4 chooses the addition and F2 then marks the product. The screen must still ask for an
  // addition afterwards: if F2 fell back to a plain quantity, the 999 would replace the 40000.
  EXPECT_EQ(RunToMenu("key 3\nkey 2\nscan 5000000000005\nkey F4\nkey F2\n"
                      "expect row 4 Add Quantity\n"
                      "type 999\nkey ENTER\nkey F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("StockCnt.txt"), "\r\n5000000000005,40999\r\n");
  EXPECT_EQ(File("SEL.txt"), "5000000000005\r\n");
}

// F2 and F3 on the quantity screens, and F4 on NotFound: what each leaves in
// "StockCnt.txt" and "SEL.txt".
TEST_F(StockCountSession, MarkingAndGoingBack) {
  // Each case gives its name, its keys after the opening ones, and the expected contents of the
  // count file and of "SEL.txt". In the third case ENTER without typing takes the 40 already in
  // the field, so marking during a change does not lose the count.
  RunMarkingCases("key 3\nkey 2\n", "StockCnt.txt", "\r\n5000000000005,40\r\n", {
      {"F2 on a new product, then its quantity", "scan 20000035\nkey F2\nexpect row 4 Quantity\ntype 6\nkey ENTER\n",
       "\r\n5000000000005,40\r\n20000035,6\r\n", "20000035\r\n"},
      {"F3 on a new product", "scan 20000035\ntype 6\nkey F3\n", "\r\n5000000000005,40\r\n", ""},
      {"F2 on the change keeps the count offered",
       "scan 5000000000005\nkey F1\nkey F2\nexpect row 4 Quantity     40\nkey ENTER\n", "\r\n5000000000005,40\r\n",
       "5000000000005\r\n"},
      {"F4 on NotFound", "scan 5000000000999\nexpect row 0 Not Found!\nkey F4\n", "\r\n5000000000005,40\r\n", ""},
  });
}

// The menu of an existing count, by the size of "StockCnt.txt".
TEST_F(StockCountSession, CountMenuAndItsQuestions) {
  // Each case gives the file before, the keys and the file after; std::nullopt means there is no
  // file yet. "\r\n1\r\n" has 2 + 1 + 2 = 5 bytes and goes straight to scanning, while
  // "\r\n20000035,7\r\n" has 14 and brings up the menu. In the last case the job must end the open
  // line with CR LF before it appends, or both counts would run together.
  RunFileMenuCases("3", "StockCnt.txt", {
      {"a new file gets its empty first line", std::nullopt, "expect row 0 ----Stock Count-----\nkey F4\n", "\r\n"},
      {"five bytes are no count", "\r\n1\r\n", "expect row 0 ----Stock Count-----\nkey F4\n", "\r\n1\r\n"},
      {"1 and two F1 empty it", "\r\n20000035,7\r\n",
       "expect row 6 F4 Exit\nkey 1\nexpect row 4 a new count ?\nkey F1\nexpect row 3 Quite sure?\nkey F1\n"
       "expect row 0 ----Stock Count-----\nkey F4\n",
       "\r\n"},
      {"F4 on either question keeps it", "\r\n20000035,7\r\n",
       "key 1\nkey F4\nkey 1\nkey F1\nkey F4\nexpect row 0     STOCK COUNT\nkey F4\n", "\r\n20000035,7\r\n"},
      {"another key shows the menu again", "\r\n20000035,7\r\n", "key 9\nexpect row 2 1 New Count\nkey F4\n",
       "\r\n20000035,7\r\n"},
      {"a new product after a last line without CR LF", "\r\n20000035,7",
       "key 2\nscan 5000000000005\ntype 4\nkey ENTER\nkey F4\n", "\r\n20000035,7\r\n5000000000005,4\r\n"},
  });
}

// An unknown code beeps and shows NotFound; the abort key starts the job
// again at Start.
TEST_F(StockCountSession, UnknownCodesAndTheAbortKey) {
  Write("StockCnt.txt", "\r\n20000035,7\r\n");
  // ENTER leaves NotFound as F4 does, since the next scan is accepted. That scan finds a counted
  // product, so F4 means the addition here, and ABORT comes in the middle of it. The count menu
  // appears again because the file still holds its count.
  EXPECT_EQ(RunToMenu("key 3\nkey 2\n"
                      "scan 5000000000012\n"
                      "expect row 0 Not Found!\n"
                      "expect row 2 Add this product to\n"
                      "expect row 7 F4 Continue...\n"
                      "key ENTER\n"
                      "scan 20000035\n"
                      "key F4\n"
                      "key ABORT\n"
                      "expect row 0     STOCK COUNT\n"
                      "key F4\n"),
            0)
      << ErrorText();
  // Neither the unknown code nor the abandoned addition leaves a trace in the file.
  EXPECT_EQ(File("StockCnt.txt"), "\r\n20000035,7\r\n");
  EXPECT_TRUE(Shown({"Not Found!", "", "Add this product to ", "the basket for", "setting up later on", "the PC", "",
                     "F4 Continue..."}));
}

}  // namespace
}  // namespace terminal::testing
