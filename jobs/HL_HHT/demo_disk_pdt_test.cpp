// The demo disk (scripts/demo): the job files under the names the main menu
// starts and demo/ProdFile.csv, walked through the paths that the README
// names: a promotion text, a product code, a product without a promotion
// text, a product not in the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

class DemoDisk : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"HL_HHT1z.EXE=HL_HHT1.EXE", "HL_HHT4.EXE", "HL_HHT5.EXE"});
    std::filesystem::copy_file(std::filesystem::path(TASKEL_SOURCE_DIR) / "demo" / "ProdFile.csv",
                               disk_ / "ProdFile.csv");
    products_ = File("ProdFile.csv");
  }
  std::string products_;
};

TEST_F(DemoDisk, TheOrderJobShowsEachPath) {
  EXPECT_EQ(RunToMenu("key 1\n"
                      "scan 5000000000029\n"
                      "expect row 3 Case Size 12___Half\n"
                      "type 2\nkey ENTER\n"
                      "type 1003\nkey ENTER\n"
                      "expect row 2 Harbour Crisps Ready\n"
                      "type 3\nkey ENTER\n"
                      "scan 5000000000012\n"
                      "expect row 2 Brookside Crisps Rea\n"
                      "type -\nkey ENTER\n"  // no promotion text: keyed in
                      "type 4\nkey ENTER\n"
                      "scan 5000000000999\n"
                      "expect row 0 Not Found!\n"
                      "key F4\nkey F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("Order.txt"), "\r\n5000000000029,2\r\n20000035,3\r\n5000000000012,4\r\n");
  EXPECT_EQ(File("ProdFile.csv"), products_);
}

TEST_F(DemoDisk, ProductSelectAndPriceCheck) {
  EXPECT_EQ(RunToMenu("key 4\n"
                      "scan 5000000000029\nexpect row 4 Case Size 12___Half\nkey ENTER\n"
                      "scan 5000000000999\nexpect row 0 Not Found!\nkey F4\nkey F4\n"
                      "key 5\n"
                      "scan 5000000000029\nexpect row 4 Margin  24.7________\nkey F1\n"
                      "type 2.50\nkey ENTER\nexpect row 4 New Margin 29.2\nkey F1\nkey F4\n"),
            0)
      << ErrorText();
  EXPECT_EQ(File("ProdDef.txt"), "\r\n5000000000029\r\n");
  EXPECT_EQ(File("PriceChg.txt"), "\r\n5000000000029,2.50\r\n");
  std::string changed = products_;
  const std::string before = "5000000000029,Tidewell Kitchen Roll 2,2.35,14 19 4 12,24.7,";
  ASSERT_NE(changed.find(before), std::string::npos);
  changed.replace(changed.find(before), before.size(), "5000000000029,Tidewell Kitchen Roll 2,2.50,14 19 4 12,29.2,");
  EXPECT_EQ(File("ProdFile.csv"), changed);
}

}  // namespace
}  // namespace terminal::testing
