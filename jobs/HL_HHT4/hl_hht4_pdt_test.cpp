// The product select job end to end: the built HL_HHT4.EXE on pdt, started
// from the main menu with key '4' and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000005,Saltmarsh Still Water 6x500ml,2.29,22 24 22 21,31.7,4,3 for 2,1000,,\r\n"
    "5000000000029,Tidewell Kitchen Roll 2,2.35,14 19 4 12,24.7,12,Half Price,1002,,\r\n"
    "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n"
    "5000000000777,Short Line\r\n"
    "5000000000999,Last Line,1.00,1,2,6,Offer,1007,,";  // the user left it without CR LF

class ProductSelectSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT4.EXE"});
    Write("ProdFile.csv", kProducts);
  }
};

TEST_F(ProductSelectSession, ConfirmAndMarkFromTheMainMenuAndBack) {
  EXPECT_EQ(RunToMenu("key 4\n"
                      "expect row 0 Select Products\n"
                      "expect row 2 >\n"
                      "scan 5000000000029\n"
                      "expect row 3 Tidewell Kitchen Rol\n"
                      "expect row 4 Case Size 12___Half\n"
                      "key ENTER\n"
                      "scan 5000000000029\n"   // confirmed twice: listed twice
                      "key ENTER\n"
                      "scan 20000035\n"
                      "key F2\n"               // marked, and asked again
                      "expect row 5 OK ?\n"
                      "key ENTER\n"
                      "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("ProdDef.txt"), "\r\n5000000000029\r\n5000000000029\r\n20000035\r\n");
  EXPECT_EQ(File("SEL.txt"), "20000035\r\n");
  EXPECT_EQ(File("ProdFile.csv"), kProducts);
  EXPECT_TRUE(Shown({"Select Products", "", "5000000000029", "Tidewell Kitchen Rol", "Case Size 12___Half ",
                     "OK ?e          _____", "", "F2 SEL      F3 Back"}))
      << Screens();
  EXPECT_EQ(Runs(), TripTo("HL_HHT4.EXE /sn:Start"));
}

TEST_F(ProductSelectSession, F3AndUnknownCodesWriteNothing) {
  EXPECT_EQ(RunFromMenu("key 4\n"
                        "scan 5000000000005\n"
                        "key F3\n"
                        "scan 5000000000012\n"  // not in the product file
                        "expect row 0 Not Found!\n"
                        "expect row 7 F4 Continue...\n"
                        "key ENTER\n"
                        "type 123\n"
                        "key ENTER\n"
                        "expect row 0 Not Found!\n"
                        "key F4\n"
                        "expect row 0 Select Products\n"
                        "quit\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("ProdDef.txt"), "\r\n");  // the empty first line of a new selection
  EXPECT_FALSE(Exists("SEL.txt"));
  EXPECT_TRUE(Shown({"Not Found!", "", "Add this product to ", "the basket for", "setting up later on",
                     "the PC", "", "F4 Continue..."}));
  // The node's alarm and the link's: five beeps each, for both codes.
  EXPECT_EQ(Count(TraceText(), "beep 5 1\n"), 20u);
}

// The menu of an existing selection, by the size of "ProdDef.txt".
TEST_F(ProductSelectSession, SelectionMenuAndItsQuestions) {
  RunFileMenuCases("4", "ProdDef.txt", {
      {"five bytes are no selection", "\r\n1\r\n", "expect row 0 Select Products\nkey F4\n", "\r\n1\r\n"},
      {"2 adds to the file", "\r\n20000035\r\n",
       "expect row 0    PRODUCT SELECT\nexpect row 6 F4 Exit\nkey x\nkey 2\nscan 20000035\nkey ENTER\nkey F4\n",
       "\r\n20000035\r\n20000035\r\n"},
      {"1 and two F1 empty it", "\r\n20000035\r\n",
       "key 1\nexpect row 4 a new one ?\nkey F1\nexpect row 3 Quite sure?\nkey F1\nexpect row 0 Select Products\n"
       "key F4\n",
       "\r\n"},
      {"F4 on either question keeps it", "\r\n20000035\r\n", "key 1\nkey F4\nkey 1\nkey F1\nkey F4\nkey F4\n",
       "\r\n20000035\r\n"},
      {"a last line without CR LF stays whole", "\r\n20000035",
       "key 2\nscan 5000000000999\nexpect row 4 Case Size 6____Offer\nkey ENTER\nkey F4\n",
       "\r\n20000035\r\n5000000000999\r\n"},
  });
}

// A product line with fewer columns than the job reads: the missing case
// size is asked for from the keypad after five beeps.
TEST_F(ProductSelectSession, MissingColumnsAreKeyedIn) {
  EXPECT_EQ(RunFromMenu("key 4\n"
                        "scan 5000000000777\n"
                        "expect row 3 Short Line__________\n"
                        "type 6\nkey ENTER\n"
                        "type X\nkey ENTER\n"
                        "expect row 5 OK ?\n"
                        "key ENTER\n"
                        "key F4\nquit\n"),
            0)
      << ErrorText();
  EXPECT_NE(TraceText().find("engine run link #19, go to node [Promo]\nbeep 5 1\n"), std::string::npos);
  EXPECT_EQ(File("ProdDef.txt"), "\r\n5000000000777\r\n");
}

TEST_F(ProductSelectSession, EmptyProductFileFindsNothing) {
  Write("ProdFile.csv", "");
  EXPECT_EQ(RunFromMenu("key 4\nscan 5000000000005\nexpect row 0 Not Found!\nkey F4\nkey F4\nquit\n"), 0)
      << ErrorText();
  EXPECT_EQ(File("ProdDef.txt"), "\r\n");
  EXPECT_EQ(File("ProdFile.csv"), "");
}

}  // namespace
}  // namespace terminal::testing
