// The demo disk (scripts/demo) with all eight job files, demo/ProdFile.csv
// and demo/Master.csv with the Master.BLT that lookup-index builds from it,
// walked through the paths that the README names for goods inwards, the two
// stock counts and the aisle run.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

// Prepares a disk with the jobs and copies of the demo data, then drives each test as one long key
// script and compares the files left behind. SetUp has to build the index before a script scans
// against the master file, and it keeps the bytes of both data files so that a test can show its
// jobs did not write to them.
class DemoDiskCounting : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT1z.EXE=HL_HHT1.EXE", "HL_HHT2.EXE", "HL_HHT3.EXE", "HL_HHT4.EXE", "HL_HHT5.EXE",
                 "HL_HHT6.EXE", "AisleRun.EXE"});
    for (const char* name : {"ProdFile.csv", "Master.csv"}) {
      std::filesystem::copy_file(std::filesystem::path(TASKEL_SOURCE_DIR) / "demo" / name, disk_ / name);
    }
    // A fatal failure here also keeps the test body from running, so a bad index shows up as such
    // and not as a puzzling "Not Found!" later in a script.
    ASSERT_EQ(LookupIndex("build", "Master.csv", "Master.BLT"), 0) << File("index.txt");
    ASSERT_EQ(LookupIndex("check", "Master.csv", "Master.BLT"), 0) << "demo/Master.csv is not clean for its index\n"
                                                                   << File("index.txt");
    products_ = File("ProdFile.csv");
    master_ = File("Master.csv");
  }
  // The bytes as SetUp copied them, before any job has run.
  std::string products_, master_;
};

TEST_F(DemoDiskCounting, GoodsInwardsAndTheStockCounts) {
  EXPECT_EQ(RunToMenu("key 2\n"
                      "scan 5000000000029\ntype 4\nkey ENTER\n"
                      "scan 5000000000029\nexpect row 4 Cases recd  4\nkey BS\ntype 6\nkey ENTER\n"
                      "scan 5000000000999\nexpect row 0 Not Found!\nkey ENTER\nkey F4\n"
                      "key 3\n"
                      "scan 5000000000012\nexpect row 3 Price\nexpect 1.70________\ntype 40\nkey ENTER\n"
                      "scan 5000000000012\nexpect row 4 Count =  40\nkey F4\ntype 999\nkey ENTER\n"
                      "scan 5000000000012\nkey F1\nkey BS\nkey BS\nkey BS\nkey BS\ntype 12\nkey ENTER\n"
                      "scan 5000000000012\nkey ENTER\nkey F4\n"
                      "key 6\nkey F1\n"
                      "expect row 0     STOCK COUNT\nkey 2\n"
                      "scan 5000000000012\nexpect row 4 Add Quantity\ntype 3\nkey ENTER\nkey F4\n"),
            0)
      << ErrorText();
  // The second scan finds the 4 and changes it to 6 in the same record; the unknown barcode adds
  // no line.
  EXPECT_EQ(File("GoodsIn.txt"), "\r\n5000000000029,6\r\n");
  // 12 replaces the earlier count, then Add Quantity puts 3 on top: 12 + 3 = 15, still in one
  // record.
  EXPECT_EQ(File("StockCnt.txt"), "\r\n5000000000012,15\r\n");
  EXPECT_EQ(File("ProdFile.csv"), products_);
}

TEST_F(DemoDiskCounting, TheAisleRun) {
  EXPECT_EQ(RunToMenu("key 0\n"
                      "scan 5000000000029\n"
                      "expect row 3 Tidewell K.Roll x2\n"
                      "expect row 4 RSP\nexpect 2.35_____\n"
                      "type 240\nkey ENTER\n"
                      "type 1003\nkey ENTER\n"  // a product code is no barcode of the master file
                      "expect row 2 Not Found!\nkey ENTER\n"
                      "scan 20000035\nexpect row 4 RSP\nexpect 1.73_____\ntype 175\nkey ENTER\n"
                      "scan 5000000000029\ntype 245\nkey ENTER\n"
                      "key F4\nkey F4\n"),
            0)
      << ErrorText();
  // Unlike the counts above, a barcode scanned again gets a second line, so 240 and 245 both stay,
  // in scan order.
  EXPECT_EQ(File("AisleRun.txt"), "\r\n5000000000029,240\r\n20000035,175\r\n5000000000029,245\r\n");
  EXPECT_EQ(File("Master.csv"), master_);
}

}  // namespace
}  // namespace terminal::testing
