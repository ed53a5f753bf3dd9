// The goods inwards job end to end: the built HL_HHT2.EXE on pdt, started
// from the main menu with key '2' and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000005,Still Water 6x500ml,2.29,22 24 22 21,31.7,4\r\n"
    "20000035,Crisps Ready Salted,1.73,14 1 21 4,23.5,12\r\n"
    "5000000000029,Kitchen Roll 2,2.35,14 19 4 12,24.7,12\r\n";

class GoodsInSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT2.EXE"});
    Write("ProdFile.csv", kProducts);
  }
};

TEST_F(GoodsInSession, BookAndCorrectFromTheMainMenuAndBack) {
  EXPECT_EQ(RunToMenu("key 2\n"
                      "expect row 0 ------Goods In------\n"
                      "expect row 7 F4 Finish\n"
                      "scan 5000000000005\n"
                      "expect row 2 Still Water 6x500ml_\n"
                      "expect row 4 Cases recd\n"
                      "expect row 7 F2 SEL      F3 Back\n"
                      "type 5\n"
                      "key ENTER\n"
                      "scan 20000035\n"
                      "type 12\n"
                      "key ENTER\n"
                      "scan 5000000000005\n"  // booked: its cases, offered for correction
                      "expect row 4 Cases recd  5\n"
                      "key BS\n"
                      "type 120\n"
                      "key ENTER\n"
                      "scan 20000035\n"
                      "key F2\n"  // noted, and the cases offered again
                      "expect row 4 Cases recd  12\n"
                      "key ENTER\n"
                      "key F4\n"),
            0)
      << ErrorText();
  // Corrected in place: one line per product.
  EXPECT_EQ(File("GoodsIn.txt"), "\r\n5000000000005,120\r\n20000035,12\r\n");
  EXPECT_EQ(File("SEL.txt"), "20000035\r\n");
  EXPECT_EQ(File("ProdFile.csv"), kProducts);
  EXPECT_TRUE(Shown({"------Goods In------", "5000000000005", "Still Water 6x500ml_", "", "Cases recd  5", "", "",
                     "F2 SEL      F3 Back"}))
      << Screens();
  // A booked product beeps five times before its cases are shown.
  EXPECT_NE(TraceText().find("engine run link #14, go to node [EditQty]\nbeep 5 1\nbeep 5 1\nbeep 5 1\nbeep 5 1\n"
                             "beep 5 1\n"),
            std::string::npos)
      << TraceText();
  EXPECT_EQ(Runs(), TripTo("HL_HHT2.EXE /sn:Start"));
}

// The ways through a scan of a product booked before, on a delivery whose
// other lines must stay as they are.
TEST_F(GoodsInSession, CorrectionsChangeOnlyTheirLine) {
  const std::string before = "\r\n20000035,7\r\n";
  const std::string after = "5000000000029,1\r\n";
  const struct {
    const char* name;
    std::string cases;  // of 5000000000005 before
    std::string keys;   // from its cases screen
    std::string line;   // and after
  } cases[] = {
      {"ENTER keeps the cases", "40", "key ENTER\n", "40"},
      {"F3 goes back", "40", "key BS\ntype 9\nkey F3\n", "40"},
      {"a shorter number", "125", "key BS\nkey BS\nkey BS\ntype 3\nkey ENTER\n", "3"},
      {"the field takes three digits", "4", "type 5678\nkey ENTER\n", "456"},
      {"F2 notes it and asks again", "40", "key F2\nexpect row 4 Cases recd  40\nkey BS\ntype 1\nkey ENTER\n", "41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(disk_ / "SEL.txt");
    Write("GoodsIn.txt", before + "5000000000005," + c.cases + "\r\n" + after);
    EXPECT_EQ(RunToMenu("key 2\n"
                        "expect row 0    GOODS INWARDS\n"
                        "key 2\n"
                        "scan 5000000000005\n"
                        "expect row 4 Cases recd  " + c.cases + "\n" + c.keys +
                        "expect row 1 >\n"
                        "key F4\n"),
              0)
        << ErrorText();
    EXPECT_EQ(File("GoodsIn.txt"), before + "5000000000005," + c.line + "\r\n" + after);
  }
}

// F2 and F3 on the cases of a product new to the delivery.
TEST_F(GoodsInSession, MarkingAndGoingBackOnANewProduct) {
  RunMarkingCases("key 2\n", "GoodsIn.txt", std::nullopt, {
      {"F2, then the cases", "scan 20000035\nkey F2\nexpect row 4 Cases recd\ntype 2\nkey ENTER\n",
       "\r\n20000035,2\r\n", "20000035\r\n"},
      {"F2 twice", "scan 20000035\nkey F2\nkey F2\ntype 2\nkey ENTER\n", "\r\n20000035,2\r\n",
       "20000035\r\n20000035\r\n"},
      {"F3", "scan 20000035\ntype 2\nkey F3\n", "\r\n", ""},
  });
}

// The menu of an existing delivery, by the size of "GoodsIn.txt".
TEST_F(GoodsInSession, DeliveryMenuAndItsQuestions) {
  RunFileMenuCases("2", "GoodsIn.txt", {
      {"a new file gets its empty first line", std::nullopt, "expect row 0 ------Goods In------\nkey F4\n", "\r\n"},
      {"five bytes are no delivery", "\r\n1\r\n", "expect row 0 ------Goods In------\nkey F4\n", "\r\n1\r\n"},
      {"1 and two F1 empty it", "\r\n20000035,7\r\n",
       "expect row 3 2 Add Delivery\nexpect row 6 F4 Exit\nkey 1\nexpect row 3 file and start a new\nkey F1\n"
       "expect row 3 Quite sure?\nkey F1\nexpect row 0 ------Goods In------\nkey F4\n",
       "\r\n"},
      {"F4 on either question keeps it", "\r\n20000035,7\r\n",
       "key 1\nkey F4\nkey 1\nkey F1\nkey F4\nexpect row 0    GOODS INWARDS\nkey F4\n", "\r\n20000035,7\r\n"},
      {"another key shows the menu again", "\r\n20000035,7\r\n", "key 7\nexpect row 2 1 New Delivery\nkey F4\n",
       "\r\n20000035,7\r\n"},
      {"a new product after a last line without CR LF", "\r\n20000035,7",
       "key 2\nscan 5000000000005\ntype 4\nkey ENTER\nkey F4\n", "\r\n20000035,7\r\n5000000000005,4\r\n"},
      {"a booked product on a last line without CR LF", "\r\n20000035,7\r\n5000000000005,4",
       "key 2\nscan 5000000000005\nexpect row 4 Cases recd  4\nkey BS\ntype 9\nkey ENTER\nkey F4\n",
       "\r\n20000035,7\r\n5000000000005,4"},
  });
}

// An unknown code beeps and shows NotFound, and a code of 15 characters
// cannot be typed; the abort key starts the job again at Start.
TEST_F(GoodsInSession, UnknownCodesLongCodesAndTheAbortKey) {
  EXPECT_EQ(RunToMenu("key 2\n"
                      "scan 5000000000012\n"
                      "expect row 0 Not Found!\n"
                      "expect row 3 aside for setting up\n"
                      "expect row 7 F4 Continue...\n"
                      "key F4\n"
                      "type 200000350000001\n"  // the fifteenth digit is not taken
                      "expect row 1 20000035000000\n"
                      "key ENTER\n"
                      "expect row 0 Not Found!\n"
                      "key ENTER\n"
                      "scan 20000035\n"
                      "type 3\n"
                      "key ENTER\n"
                      "key ABORT\n"
                      "expect row 0    GOODS INWARDS\n"
                      "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("GoodsIn.txt"), "\r\n20000035,3\r\n");
  EXPECT_TRUE(Shown({"Not Found!", "", "Keep this product", "aside for setting up", "later on the PC", "", "",
                     "F4 Continue..."}));
}

}  // namespace
}  // namespace terminal::testing
