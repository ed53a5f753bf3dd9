// The order job end to end: the built HL_HHT1z.EXE installed as HL_HHT1.EXE
// on pdt, started from the main menu with key '1' and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000005,Saltmarsh Still Water 6x500ml,2.29,22 24 22 21,31.7,4,3 for 2,1000,,\r\n"
    "5000000000029,Tidewell Kitchen Roll 2,2.35,14 19 4 12,24.7,12,Half Price,1002,,\r\n"
    "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n"
    "5000000000777,Short Line\r\n"
    "5000000000999,Last Line,1.00,9 9,2,6,Offer,1007,,";  // the user left it without CR LF

constexpr const char* kOrdering = "expect row 0 ------Ordering------\nexpect row 7 F4 Finish\n";

// The product screen of 5000000000029 while its quantity is asked for.
const std::vector<std::string> kKitchenRoll = {
    "------Ordering------", "5000000000029_",       "Tidewell Kitchen Rol", "Case Size 12___Half ",
    "Orders  14 19 4 12__", "Quantity:",            "",                     "F2 SEL      F3 Back"};

class OrderSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT1z.EXE=HL_HHT1.EXE"});
    Write("ProdFile.csv", kProducts);
  }
};

TEST_F(OrderSession, NewOrderThenAQuantityCorrectedInPlace) {
  EXPECT_EQ(RunToMenu(std::string("key 1\n") + kOrdering +  // no order yet: straight to ordering
                      "scan 5000000000029\n"
                      "type 12\nkey ENTER\n" + kOrdering +
                      "scan 20000035\n"
                      "type 3\nkey ENTER\n"
                      "scan 5000000000029\n"  // on the order: its quantity, to correct
                      "expect row 5 Quantity:   12\n"
                      "key BS\nkey BS\ntype 120\nkey ENTER\n" +
                      kOrdering + "key F4\n"),
            0)
      << ErrorText();
  // The corrected line is one byte longer; the line after it is untouched.
  EXPECT_EQ(File("Order.txt"), "\r\n5000000000029,120\r\n20000035,3\r\n");
  EXPECT_FALSE(Exists("SEL.txt"));
  EXPECT_EQ(File("ProdFile.csv"), kProducts);
  EXPECT_TRUE(Shown(kKitchenRoll)) << Screens();
  // Five beeps announce a product that is on the order already.
  EXPECT_NE(TraceText().find("engine run link #24, go to node [EditQty]"), std::string::npos);
  EXPECT_EQ(Count(TraceText(), "beep 5 1\n"), 5u);
  EXPECT_EQ(Runs(), TripTo("HL_HHT1.EXE /sn:Start"));
}

// A code of 8 to 14 characters is a barcode; a shorter one a product code of
// column 8, replaced by that product's barcode.
TEST_F(OrderSession, BarcodeAndProductCodeReachTheSameProduct) {
  const char* codes[] = {"scan 20000035", "type 20000035\nkey ENTER", "type 1003\nkey ENTER", "scan 1003"};
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    Write("Order.txt", "");
    EXPECT_EQ(RunFromMenu(std::string("key 1\n") + code +
                          "\nexpect row 2 Harbour Crisps Ready\n"
                          "expect row 3 Case Size 12___3 for\n"
                          "expect row 4 Orders  14 1 21 4___\n"
                          "type 7\nkey ENTER\nkey F4\nquit\n"),
              0)
        << ErrorText();
    EXPECT_EQ(File("Order.txt"), "\r\n20000035,7\r\n");
  }
}

TEST_F(OrderSession, F2NotesTheCodeAsEntered) {
  EXPECT_EQ(RunToMenu("key 1\n"
                      "scan 5000000000029\n"
                      "key F2\n"               // a new product: noted, and asked again
                      "expect row 5 Quantity:\n"
                      "type 4\nkey ENTER\n"
                      "type 1002\nkey ENTER\n"  // the same product by its product code
                      "expect row 5 Quantity:   4\n"
                      "key F2\n"               // on the order: noted, the quantity shown again
                      "expect row 5 Quantity:   4\n"
                      "key F3\n" +             // back without a change
                      std::string(kOrdering) + "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("SEL.txt"), "5000000000029\r\n1002\r\n");
  EXPECT_EQ(File("Order.txt"), "\r\n5000000000029,4\r\n");
}

TEST_F(OrderSession, UnknownCodesShowNotFoundAndWriteNothing) {
  const char* codes[] = {
      "scan 5000000000012",        // a barcode not in column 1
      "type 10020000\nkey ENTER",  // 8 digits: no lookup by product code
      "type 999\nkey ENTER",       // a product code not in column 8
  };
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(RunFromMenu(std::string("key 1\n") + code +
                          "\nexpect row 0 Not Found!\nexpect row 7 F4 Continue...\nkey ENTER\n" + kOrdering +
                          "key F4\nquit\n"),
              0)
        << ErrorText();
    EXPECT_TRUE(Shown({"Not Found!", "", "Add this product", "to the basket for", "setting up later",
                       "on the PC", "", "F4 Continue..."}));
    EXPECT_EQ(File("Order.txt"), "\r\n");
    EXPECT_FALSE(Exists("SEL.txt"));
  }
}

// The order menu of an existing order, by the size of "Order.txt".
TEST_F(OrderSession, OrderMenuAndItsQuestions) {
  const std::string order = "\r\n5000000000029,12\r\n";
  RunFileMenuCases("1", "Order.txt", {
      {"an empty file gets its first line", "", std::string(kOrdering) + "key F4\n", "\r\n"},
      {"five bytes are no order", "\r\n1\r\n", std::string(kOrdering) + "key F4\n", "\r\n1\r\n"},
      {"2 adds to the order", order,
       "expect row 0        ORDER\nexpect row 3 2 Add to Order\nkey x\nkey 2\nscan 20000035\ntype 3\nkey ENTER\n"
       "key F4\n",
       order + "20000035,3\r\n"},
      {"1 and two F1 empty it", order,
       "key 1\nexpect row 4 a new order ?\nkey F1\nexpect row 3 Quite sure?\nkey F1\n" + std::string(kOrdering) +
           "key F4\n",
       "\r\n"},
      {"F4 on either question keeps it", order, "key 1\nkey F4\nkey 1\nkey F1\nkey F4\nkey F4\n", order},
      {"the abort key starts again at Start", order, "key 2\nscan 20000035\nkey ABORT\nexpect row 0        ORDER\nkey F4\n",
       order},
      {"a last line without CR LF stays whole", "\r\n20000035,3",
       "key 2\nscan 5000000000005\ntype 6\nkey ENTER\nkey F4\n", "\r\n20000035,3\r\n5000000000005,6\r\n"},
  });
}

// Quantities: letters and a fourth digit are refused with a beep, an empty
// ENTER waits for a digit.
TEST_F(OrderSession, QuantityKeysThatTheChecksRefuse) {
  EXPECT_EQ(RunToMenu("key 1\nscan 20000035\n"
                      "key ENTER\ntype x1234\nkey ENTER\nkey F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("Order.txt"), "\r\n20000035,123\r\n");
  std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "beep "), 2u) << trace;  // one for the letter, one for the fourth digit
}

// A product line with fewer columns than the job reads: what is missing is
// keyed in after five beeps, and the order line is written as usual.
TEST_F(OrderSession, MissingColumnsAreKeyedIn) {
  EXPECT_EQ(RunToMenu("key 1\nscan 5000000000777\n"
                      "expect row 2 Short Line__________\n"
                      "type 1\nkey ENTER\ntype 2\nkey ENTER\ntype 3\nkey ENTER\n"
                      "type 9\nkey ENTER\nkey F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("Order.txt"), "\r\n5000000000777,9\r\n");
  EXPECT_EQ(Count(TraceText(), "beep 5 1\n"), 15u);
}

// The longest quantity an order line can hold (32 characters) is shown in
// full on the correction screen, and going back leaves the order as it was.
TEST_F(OrderSession, LongestQuantityOnTheOrderIsShownWhole) {
  const std::string order = "\r\n5000000000029,12345678901234567890123456789012\r\n20000035,3\r\n";
  Write("Order.txt", order);
  EXPECT_EQ(RunToMenu(std::string("key 1\n"
                      "expect row 0        ORDER\n"
                      "key 2\n"
                      "scan 5000000000029\n"
                      "expect row 5 Quantity:   12345678\n"
                      "expect row 6 90123456789012345678\n"
                      "key F3\n") + kOrdering + "key F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("Order.txt"), order);
}

}  // namespace
}  // namespace terminal::testing
