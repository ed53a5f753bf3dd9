// The demo disk (scripts/demo): the job files under the names the main menu
// starts and demo/ProdFile.csv, walked through the paths that the README
// names: a promotion text, a product code, a product without a promotion
// text, a product not in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
                      "expect row 2 Harbour Crisps 6pk\n"
                      "type 3\nkey ENTER\n"
                      "scan 5000000000012\n"
                      "expect row 2 Brookside Crisps 6pk\n"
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
  const std::string before = "5000000000029,Tidewell K.Roll x2,2.35,14 19 4 12,24.7,";
  ASSERT_NE(changed.find(before), std::string::npos);
  changed.replace(changed.find(before), before.size(), "5000000000029,Tidewell K.Roll x2,2.50,14 19 4 12,29.2,");
  EXPECT_EQ(File("ProdFile.csv"), changed);
}

// The screens give the product name one row (20 cells, from column 0) and the
// promotion text 5 cells (row 3 or 4 from column 15); a longer text would
// run into the next field or row and leave its end behind there.
TEST(DemoData, FitsTheSlotsOfTheScreens) {
  for (const char* name : {"ProdFile.csv", "Master.csv"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::filesystem::path(TASKEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      std::vector<std::string> columns;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) columns.push_back(field);
      ASSERT_GE(columns.size(), 3u) << line;
      EXPECT_LE(columns[1].size(), 20u) << line;
      if (columns.size() > 6) {
        EXPECT_LE(columns[6].size(), 5u) << line;
      }
    }
    EXPECT_GT(lines, 0);
  }
}

}  // namespace
}  // namespace terminal::testing
