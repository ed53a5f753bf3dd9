// The shop's jobs reached from the main menu in the terminal UI: pdt in a tmux pane, keys and scans sent to it, the
// pane captured, the files read back. Skipped where tmux is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/tmux_test_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000029,Tidewell Kitchen Roll 2,2.00,14 19 4 12,25,12,Half Price,1002,,\r\n"
    "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n";

constexpr const char* kMaster =
    "5000000000029,Tidewell Kitchen Roll 2,2.35\r\n"
    "20000035,Harbour Crisps 6,1.73\r\n";

class ShopJobsUi : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    if (std::getenv("TASKEL_BUILD_DIR") == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    const std::pair<const char*, const char*> jobs[] = {
        {"HL_HHT.EXE", "HL_HHT.EXE"}, {"HL_HHT1z.EXE", "HL_HHT1.EXE"},
        {"HL_HHT4.EXE", "HL_HHT4.EXE"}, {"HL_HHT5.EXE", "HL_HHT5.EXE"},
        {"HL_HHT2.EXE", "HL_HHT2.EXE"}, {"HL_HHT3.EXE", "HL_HHT3.EXE"},
        {"HL_HHT6.EXE", "HL_HHT6.EXE"}, {"AisleRun.EXE", "AisleRun.EXE"}};
    for (const auto& [file, as] : jobs) ASSERT_TRUE(CopyJob(file, as)) << file << " has not been built";
    WriteDiskFile("ProdFile.csv", kProducts);
    // The aisle run's master file and its index, as the PC side makes them.
    WriteDiskFile("Master.csv", kMaster);
    std::string index = Program("lookup-index") + " build '" + (disk_ / "Master.csv").string() + "' -o '" +
                        (disk_ / "Master.BLT").string() + "'";
    ASSERT_EQ(std::system(index.c_str()), 0);
  }
  // A scan typed through the UI's scan line, once the job has the scanner on.
  bool Scan(const std::string& data) {
    if (!WaitFor("scanner on")) return false;
    Keys("C-s");
    if (!WaitFor("scan: _")) return false;
    Keys(data + " Enter");
    return true;
  }
  // F4 once the job is back at its barcode entry, and the main menu again.
  bool FinishToMenu() {
    if (!WaitFor("F4 Finish")) return false;
    Keys("F4");
    return WaitFor("-----MAIN  MENU-----");
  }
};

TEST_F(ShopJobsUi, EachJobTakesAScanAndAQuantityAndComesBack) {
  Start(Program("pdt") + " --disk " + disk_.string() + " taskel.exe HL_HHT.EXE");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();

  // The order job: a scan, the product screen, a quantity.
  Keys("1");
  ASSERT_TRUE(WaitFor("------Ordering------")) << Pane();
  ASSERT_TRUE(Scan("5000000000029")) << Pane();
  ASSERT_TRUE(WaitFor("Tidewell Kitchen Rol")) << Pane();
  ASSERT_TRUE(WaitFor("Orders  14 19 4 12")) << Pane();
  Keys("1 2 Enter");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "Order.txt"), "\r\n5000000000029,12\r\n");

  // Product select: a scan, its screen, ENTER confirms.
  Keys("4");
  ASSERT_TRUE(WaitFor("Select Products")) << Pane();
  ASSERT_TRUE(Scan("20000035")) << Pane();
  ASSERT_TRUE(WaitFor("OK ?")) << Pane();
  Keys("Enter");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "ProdDef.txt"), "\r\n20000035\r\n");

  // Price check: a scan, a new price, its margin, F1 confirms.
  Keys("5");
  ASSERT_TRUE(WaitFor("----Price  Check----")) << Pane();
  ASSERT_TRUE(Scan("5000000000029")) << Pane();
  ASSERT_TRUE(WaitFor("F1  Change Price")) << Pane();
  Keys("F1");
  ASSERT_TRUE(WaitFor("New Price")) << Pane();
  Keys("2 . 5 0 Enter");
  ASSERT_TRUE(WaitFor("New Margin 40.0")) << Pane();
  Keys("F1");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "PriceChg.txt"), "\r\n5000000000029,2.50\r\n");
  EXPECT_EQ(ReadFile(disk_ / "ProdFile.csv"),
            "5000000000029,Tidewell Kitchen Roll 2,2.50,14 19 4 12,40.0,12,Half Price,1002,,\r\n"
            "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n");
}

// Goods inwards, the stock count, the advanced stock count and the aisle
// run: each books a scan, and a second scan of the same product shows what
// is on file.
TEST_F(ShopJobsUi, CountingJobsBookAScanAndShowItAgain) {
  Start(Program("pdt") + " --disk " + disk_.string() + " taskel.exe HL_HHT.EXE /sn:Collect");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();

  // Goods inwards: cases booked, then corrected in place.
  Keys("2");
  ASSERT_TRUE(WaitFor("------Goods In------")) << Pane();
  ASSERT_TRUE(Scan("20000035")) << Pane();
  ASSERT_TRUE(WaitFor("Cases recd")) << Pane();
  Keys("5 Enter");
  ASSERT_TRUE(Scan("20000035")) << Pane();
  ASSERT_TRUE(WaitFor("Cases recd  5")) << Pane();
  Keys("BSpace 8 Enter");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "GoodsIn.txt"), "\r\n20000035,8\r\n");

  // The stock count: a count, then F4 adds to it.
  Keys("3");
  ASSERT_TRUE(WaitFor("----Stock Count-----")) << Pane();
  ASSERT_TRUE(Scan("5000000000029")) << Pane();
  ASSERT_TRUE(WaitFor("Price   2.00")) << Pane();
  Keys("4 0 Enter");
  ASSERT_TRUE(Scan("5000000000029")) << Pane();
  ASSERT_TRUE(WaitFor("F1 Change    F4 Add")) << Pane();
  EXPECT_NE(Pane().find("Count =  40"), std::string::npos) << Pane();
  Keys("F4");
  ASSERT_TRUE(WaitFor("Add Quantity")) << Pane();
  Keys("9 9 9 Enter");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "StockCnt.txt"), "\r\n5000000000029,1039\r\n");

  // The advanced stock count: its explanation, then the addition at once.
  Keys("6");
  ASSERT_TRUE(WaitFor("ADVANCED STOCK COUNT")) << Pane();
  Keys("F1");
  ASSERT_TRUE(WaitFor("    STOCK COUNT")) << Pane();  // the count on file: its menu
  Keys("2");
  ASSERT_TRUE(Scan("5000000000029")) << Pane();
  ASSERT_TRUE(WaitFor("Add Quantity")) << Pane();
  Keys("1 Enter");
  ASSERT_TRUE(FinishToMenu()) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "StockCnt.txt"), "\r\n5000000000029,1040\r\n");

  // The aisle run: the product from the master file and its index.
  Keys("0");
  ASSERT_TRUE(WaitFor("F4 Finish")) << Pane();
  ASSERT_TRUE(Scan("20000035")) << Pane();
  ASSERT_TRUE(WaitFor("Harbour Crisps 6")) << Pane();
  ASSERT_TRUE(WaitFor("Sell Price")) << Pane();
  EXPECT_NE(Pane().find("RSP        1.73"), std::string::npos) << Pane();
  Keys("1 7 5 Enter");
  ASSERT_TRUE(WaitFor("F4 Finish")) << Pane();
  Keys("F4");
  ASSERT_TRUE(WaitFor("Leaving program")) << Pane();
  Keys("F4");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  EXPECT_EQ(ReadFile(disk_ / "AisleRun.txt"), "\r\n20000035,175\r\n");
}

}  // namespace
}  // namespace terminal::testing
