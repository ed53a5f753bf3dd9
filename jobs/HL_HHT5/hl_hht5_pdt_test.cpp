// The price check job end to end: the built HL_HHT5.EXE on pdt, started
// from the main menu with key '5' and back to it with F4.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kTop = "5000000000029,Tidewell Kitchen Roll 2,2.35,14 19 4 12,24.7,12,Half Price,1002,,\r\n";
constexpr const char* kBottom = "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n";

class PriceCheckSession : public JobSession {
 protected:
  void SetUp() override { InstallJobs({"HL_HHT5.EXE"}); }
  // The product file with `line` between two others.
  static std::string Products(const std::string& line) { return kTop + line + kBottom; }
};

TEST_F(PriceCheckSession, ProductScreenFromTheMainMenuAndBack) {
  Write("ProdFile.csv", Products(""));
  EXPECT_EQ(RunToMenu("key 5\n"
                      "expect row 0 ----Price  Check----\n"
                      "expect row 7 F4 Finish\n"
                      "scan 20000035\n"
                      "expect row 2 Harbour Crisps Ready\n"
                      "expect row 4 Margin  23.5________\n"
                      "expect row 6 F1  Change Price\n"
                      "expect row 7 Ent Continue___\n"
                      "key ENTER\n"
                      "expect row 1 >\n"
                      "key F4\n"),
            0)
      << ErrorText();
  EXPECT_TRUE(Shown({"----Price  Check----", "20000035", "Harbour Crisps Ready", "Price   1.73________",
                     "Margin  23.5________", "", "F1  Change Price", "Ent Continue___"}))
      << Screens();
  EXPECT_EQ(File("ProdFile.csv"), Products(""));
  EXPECT_EQ(File("PriceChg.txt"), "\r\n");
  EXPECT_EQ(Runs(), TripTo("HL_HHT5.EXE /sn:Start"));
}

// A confirmed change rewrites columns 3 and 5 of the product's line and
// nothing else; the log holds the new price as typed.
TEST_F(PriceCheckSession, ConfirmedChangesRewriteTheProductLine) {
  const struct {
    const char* name;
    std::string line;
    std::string keys;  // from the scan to the confirmation screen
    const char* shown;
    std::string after;
    std::string logged;
  } cases[] = {
      {"the margin the new price gives", "5000000000005,Still Water,2.00,22 24,25,4,,1000,,\r\n",
       "type 2.50\nkey ENTER\n", "New Margin 40.0", "5000000000005,Still Water,2.50,22 24,40.0,4,,1000,,\r\n",
       "5000000000005,2.50\r\n"},
      {"a whole price is stored with two decimals", "5000000000005,Still Water,2.00,22 24,25,4,,1000,,\r\n",
       "type 3\nkey ENTER\n", "New Margin 50.0", "5000000000005,Still Water,3.00,22 24,50.0,4,,1000,,\r\n",
       "5000000000005,3\r\n"},
      {"longer texts shift the rest of the file", "5000000000005,Still Water,9.5,1,7,4,,1000,,\r\n",
       "type 12.345\nkey ENTER\n", "New Margin 28.4", "5000000000005,Still Water,12.35,1,28.4,4,,1000,,\r\n",
       "5000000000005,12.345\r\n"},
      // An empty margin column is keyed in; 0 gives 100 x (1 - p / n). An
      // empty field cannot be replaced, so only the price changes.
      {"an empty margin column", "5000000000005,Still Water,2.00,22 24,,4,,1000,,\r\n",
       "type 0\nkey ENTER\nkey F1\ntype 4\nkey ENTER\n", "New Margin 50.0",
       "5000000000005,Still Water,4.00,22 24,,4,,1000,,\r\n", "5000000000005,4\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("ProdFile.csv", Products(c.line));
    std::filesystem::remove(disk_ / "PriceChg.txt");
    bool keyed_margin = c.keys.rfind("type 0", 0) == 0;
    EXPECT_EQ(RunToMenu("key 5\nscan 5000000000005\n" + std::string(keyed_margin ? "" : "key F1\n") + c.keys +
                        "expect row 0 ----Price Change----\n"
                        "expect row 1 Still Water_________\n"
                        "expect row 4 " + c.shown + "\n"
                        "expect row 6 F1 Confirm\n"
                        "key F1\n"
                        "expect row 1 >\n"
                        "key F4\n"),
              0)
        << ErrorText();
    EXPECT_EQ(File("ProdFile.csv"), Products(c.after));
    EXPECT_EQ(File("PriceChg.txt"), "\r\n" + c.logged);
  }
}

// Ways out that change nothing: F4 on the confirmation and on the new
// price, ENTER on the product screen, a new price of 0 (no margin to
// show; F1 does not change it), a product on a last line without CR LF
// (it cannot be rewritten, and nothing is logged), an unknown code.
TEST_F(PriceCheckSession, NothingChangesWithoutAConfirmedPrice) {
  const std::string last = "5000000000005,Still Water,2.00,22 24,25,4,,1000,,";
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"F4 cancels", "scan 20000035\nkey F1\ntype 2\nkey ENTER\nexpect row 4 New Margin 33.8\nkey F4\n"},
      {"F4 on the new price", "scan 20000035\nkey F1\ntype 2\nkey F4\n"},
      {"ENTER goes on", "scan 20000035\nkey ENTER\n"},
      {"a new price of 0", "scan 20000035\nkey F1\ntype 0\nkey ENTER\nexpect row 4 New Margin ---\nkey F1\n"},
      {"a last line without CR LF", "scan 5000000000005\nkey F1\ntype 3\nkey ENTER\nkey F1\n"},
      {"an unknown code", "scan 5000000000012\nexpect row 0 Not Found!\nkey ENTER\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("ProdFile.csv", kTop + std::string(kBottom) + last);
    std::filesystem::remove(disk_ / "PriceChg.txt");
    EXPECT_EQ(RunToMenu("key 5\n" + c.script + "expect row 1 >\nkey F4\n"), 0) << ErrorText();
    EXPECT_EQ(File("ProdFile.csv"), kTop + std::string(kBottom) + last);
    EXPECT_EQ(File("PriceChg.txt"), "\r\n");
  }
}

// The job names the product's line by a 16-bit number: a product beyond
// line 65,535 is neither changed nor logged, and the file stays whole.
TEST_F(PriceCheckSession, ProductsBeyondLine65535AreNotChanged) {
  std::string products;
  for (int i = 1; i <= 65600; ++i) products += std::to_string(10000000 + i) + ",P,1.00,1,10,1,,1,,\r\n";
  Write("ProdFile.csv", products);
  EXPECT_EQ(RunToMenu("key 5\n"
                      "scan 10065540\n"  // line 65,540
                      "key F1\ntype 2\nkey ENTER\nexpect row 4 New Margin 55.0\nkey F1\n"
                      "scan 10000007\n"  // line 7
                      "key F1\ntype 2\nkey ENTER\nkey F1\n"
                      "expect row 1 >\nkey F4\n"),
            0)
      << ErrorText();
  std::string changed = products;
  changed.replace(changed.find("10000007,P,1.00,1,10,"), 21, "10000007,P,2.00,1,55.0,");
  EXPECT_EQ(File("ProdFile.csv"), changed);
  EXPECT_EQ(File("PriceChg.txt"), "\r\n10000007,2\r\n");
}

// The menu of earlier changes, by the size of "PriceChg.txt".
TEST_F(PriceCheckSession, ChangesMenuAndItsQuestion) {
  Write("ProdFile.csv", Products(""));
  const std::string changes = "\r\n20000035,1.80\r\n";
  RunFileMenuCases("5", "PriceChg.txt", {
      {"five bytes are no changes", "\r\n1\r\n", "expect row 0 ----Price  Check----\nkey F4\n", "\r\n1\r\n"},
      {"2 continues", changes,
       "expect row 0     PRICE CHECK\nexpect row 3 2 Continue\nkey x\nkey 2\nscan 20000035\nkey F1\ntype 1.9\n"
       "key ENTER\nkey F1\nkey F4\n",
       changes + "20000035,1.9\r\n"},
      {"1 and F1 empty the file", changes,
       "key 1\nexpect row 3 Quite sure?\nkey F1\nexpect row 0 ----Price  Check----\nkey F4\n", "\r\n"},
      {"F4 on the question keeps it", changes, "key 1\nkey F4\nkey F4\n", changes},
      {"the abort key starts again at Start", changes,
       "key 2\nscan 20000035\nkey ABORT\nexpect row 0     PRICE CHECK\nkey F4\n", changes},
  });
}

}  // namespace
}  // namespace terminal::testing
