// The aisle run job end to end: the built AisleRun.EXE on pdt, started from
// the main menu with key '0' and back to it through its Exit screen, with a
// "Master.BLT" made by lookup-index.
#include <gtest/gtest.h>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

// Sorted by barcode in byte order: "20000035" comes first.
constexpr const char* kMaster =
    "5000000000029,Kitchen Roll 2,2.35\r\n"
    "20000035,Crisps Ready Salted,1.73\r\n"
    "5000000000043,Baked Beans 415g,0.89\r\n"
    "5000000000005,Still Water 6x500ml,2.29\r\n";
// From the barcode entry through the Exit screen to the main menu.
constexpr const char* kLeave = "key F4\nexpect row 2 Leaving program\nkey F4\n";

class AisleRunSession : public JobSession {
 protected:
  void SetUp() override {
    InstallJobs({"AisleRun.EXE"});
    Write("Master.csv", kMaster);
    ASSERT_EQ(LookupIndex("build", "Master.csv", "Master.BLT"), 0);
  }
};

TEST_F(AisleRunSession, ScansFromTheMainMenuAndBack) {
  EXPECT_EQ(RunToMenu("key 0\n"
                      "expect row 0      AISLE RUN\n"
                      "expect row 1 --------------------\n"
                      "expect row 2 >\n"
                      "expect row 7 F4 Finish\n"
                      "scan 5000000000005\n"
                      "expect row 3 Still Water 6x500ml_\n"
                      "expect row 4 RSP        2.29\n"
                      "expect row 6 Sell Price\n"
                      "type 249\n"
                      "key ENTER\n"
                      "expect row 2 >\n"
                      "scan 20000035\n"
                      "expect row 3 Crisps Ready Salted_\n"
                      "type 175\n"
                      "key ENTER\n"
                      "scan 5000000000005\n"  // again: a second line
                      "type 250\n"
                      "key ENTER\n" +
                      std::string(kLeave)),
            0)
      << ErrorText();
  EXPECT_EQ(File("AisleRun.txt"), "\r\n5000000000005,249\r\n20000035,175\r\n5000000000005,250\r\n");
  EXPECT_EQ(File("Master.csv"), kMaster);
  EXPECT_TRUE(Shown({"     AISLE RUN", "--------------------", "5000000000005", "Still Water 6x500ml_",
                     "RSP        2.29_____", "", "Sell Price 249__"}))
      << Screens();
  EXPECT_TRUE(Shown({"     AISLE RUN", "-------------------", "Leaving program", "", "", "", "F1 Resume",
                     "F4 Exit"}));
  EXPECT_EQ(Runs(), TripTo("AisleRun.EXE /sn:Start"));
}

// Every shelf price is written as keyed, also one outside 1 to 32000 (and
// beyond 16 bits) or none.
TEST_F(AisleRunSession, ShelfPricesAreWrittenAsTheyAre) {
  const struct {
    const char* keys;
    const char* price;
  } cases[] = {
      {"type 1\n", "1"}, {"type 32000\n", "32000"}, {"type 32001\n", "32001"}, {"type 99999\n", "99999"},
      {"type 65536\n", "65536"}, {"type -9999\n", "-9999"}, {"type 0\n", "0"}, {"", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    std::filesystem::remove(disk_ / "AisleRun.txt");
    EXPECT_EQ(RunToMenu("key 0\nscan 5000000000043\nexpect row 3 Baked Beans 415g\n" + std::string(c.keys) +
                        "key ENTER\nexpect row 2 >\n" + kLeave),
              0)
        << ErrorText();
    EXPECT_EQ(File("AisleRun.txt"), "\r\n5000000000043," + std::string(c.price) + "\r\n");
    // A price out of range is kept without an alarm.
    EXPECT_EQ(TraceText().find("beep "), std::string::npos);
  }
  // The field takes five digits; the sixth is refused with a beep.
  std::filesystem::remove(disk_ / "AisleRun.txt");
  EXPECT_EQ(RunToMenu("key 0\nscan 5000000000043\ntype 123456\nexpect row 6 Sell Price 12345\nkey ENTER\n" +
                      std::string(kLeave)),
            0)
      << ErrorText();
  EXPECT_EQ(File("AisleRun.txt"), "\r\n5000000000043,12345\r\n");
}

// An index that does not fit its file: the binary search misses what it
// cannot reach, and lookup-index check names the fault.
TEST_F(AisleRunSession, MissingStaleAndDisorderedIndexes) {
  std::string index = File("Master.BLT");
  std::string disordered = index;
  disordered.replace(24, 8, index.substr(28, 4) + index.substr(24, 4));  // entries 1 and 2 swapped
  const struct {
    const char* name;
    std::string master;
    std::string index;  // empty: no Master.BLT
    std::string keys;
    std::string found;   // AisleRun.txt after
    std::string fault;   // what lookup-index check says
  } cases[] = {
      {"a missing index", kMaster, "", "scan 5000000000005\nexpect row 2 Not Found!\nkey ENTER\n", "", ""},
      {"a stale index", std::string("5000000000012,Crisps Salted,1.70\r\n") + kMaster, index,
       "scan 5000000000005\nexpect row 2 Not Found!\nkey ENTER\n", "", "is not at a line start"},
      // 5000000000005, now entry 2, lies where the halving does not look;
      // 5000000000029, now entry 1, is still found.
      {"a disordered index", kMaster, disordered,
       "scan 5000000000005\nexpect row 2 Not Found!\nkey F4\nscan 5000000000029\nexpect row 3 Kitchen Roll 2\n"
       "type 240\nkey ENTER\n",
       "5000000000029,240\r\n", "out of order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Master.csv", c.master);
    std::filesystem::remove(disk_ / "Master.BLT");
    std::filesystem::remove(disk_ / "AisleRun.txt");
    if (!c.index.empty()) Write("Master.BLT", c.index);
    EXPECT_EQ(RunToMenu("key 0\n" + c.keys + "expect row 2 >\n" + kLeave), 0) << ErrorText();
    EXPECT_EQ(File("AisleRun.txt"), "\r\n" + c.found);
    EXPECT_EQ(File("Master.csv"), c.master);
    if (!c.index.empty()) {
      EXPECT_EQ(LookupIndex("check", "Master.csv", "Master.BLT"), 1);
      EXPECT_NE(File("index.txt").find(c.fault), std::string::npos) << File("index.txt");
    }
  }
}

// A master file whose last line has no CR LF: its product is found through
// the index like any other, its price read up to the end of the file.
TEST_F(AisleRunSession, LastMasterLineWithoutLineEnd) {
  const std::string master = std::string(kMaster) + "5000000000050,Cat Litter 5L,3.93";
  Write("Master.csv", master);
  ASSERT_EQ(LookupIndex("build", "Master.csv", "Master.BLT"), 0);
  EXPECT_EQ(RunToMenu("key 0\nscan 5000000000050\nexpect row 3 Cat Litter 5L\nexpect row 4 RSP        3.93\n"
                      "type 399\nkey ENTER\n" + std::string(kLeave)),
            0)
      << ErrorText();
  EXPECT_EQ(File("AisleRun.txt"), "\r\n5000000000050,399\r\n");
  EXPECT_EQ(File("Master.csv"), master);
}

// The menu of an earlier walk, the question before a new one, and F1 on the
// Exit screen, which starts the job again.
TEST_F(AisleRunSession, WalkMenuAndExitScreen) {
  RunFileMenuCases("0", "AisleRun.txt", {
      {"five bytes are no walk", "\r\n1\r\n", "expect row 7 F4 Finish\n" + std::string(kLeave), "\r\n1\r\n"},
      {"2 continues it", "\r\n20000035,175\r\n",
       "expect row 0      AISLE RUN\nexpect row 2 1 Start new\nexpect row 6 F4 Exit\nkey 2\nscan 20000035\n"
       "type 180\nkey ENTER\n" + std::string(kLeave),
       "\r\n20000035,175\r\n20000035,180\r\n"},
      {"1 and F1 empty it", "\r\n20000035,175\r\n",
       "key 1\nexpect row 4 existing scan ?\nkey F1\nexpect row 7 F4 Finish\n" + std::string(kLeave), "\r\n"},
      {"F4 on the question keeps it", "\r\n20000035,175\r\n",
       "key 1\nkey F4\nexpect row 3 2 Continue\nkey F4\nexpect row 2 Leaving program\nkey F4\n",
       "\r\n20000035,175\r\n"},
      {"F1 on the Exit screen resumes at Start", "\r\n20000035,175\r\n",
       "key F4\nkey F1\nexpect row 2 1 Start new\nkey 9\nexpect row 3 2 Continue\nkey F4\nkey F4\n",
       "\r\n20000035,175\r\n"},
      {"the abort key starts again", "\r\n20000035,175\r\n",
       "key 2\nkey ABORT\nexpect row 2 1 Start new\nkey F4\nkey F4\n", "\r\n20000035,175\r\n"},
      {"a walk whose last line has no CR LF", "\r\n20000035,175",
       "key 2\nscan 20000035\ntype 180\nkey ENTER\n" + std::string(kLeave), "\r\n20000035,175\r\n20000035,180\r\n"},
  });
}

}  // namespace
}  // namespace terminal::testing
