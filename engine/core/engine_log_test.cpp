/*
 * Runs an engine on a test terminal and checks what reaches the log file, the screen, the key
 * queue and the beeper. The fixture's tests call the engine directly, with a small job whose flags
 * byte switches the log on or off; the last test goes through a whole run instead. Load has to
 * come before any expected log line, since nothing is written without a job struct.
 */
#include <gtest/gtest.h>

#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class EngineLog : public ::testing::Test {
 protected:
  void Load(uint8_t flags) {
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().flags = flags;
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
  }
  std::string Log() { return terminal_.dir().ReadTextFile("taskel.log"); }

  // Declared in this order because the firmware comes from the terminal and the engine keeps a
  // reference to the firmware.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(EngineLog, SilentWithoutAStructOrWithTheFlagClear) {
  engine_.WriteLog("before the struct\n");
  EXPECT_FALSE(terminal_.dir().Exists("taskel.log"));
  Load(0);
  engine_.WriteLog("flag clear\n");
  EXPECT_FALSE(terminal_.dir().Exists("taskel.log"));
}

TEST_F(EngineLog, EachLineIsAppendedAsFormattedAsText) {
  Load(1);
  engine_.WriteLog("%d. run node collect [%s]\n", {3, "Barcode"});
  engine_.WriteLog("no line end");
  engine_.WriteLog("\ntwo\n");
  // On the disk each line feed is CR LF, as in every text file there.
  EXPECT_EQ(terminal_.dir().ReadFile("taskel.log"), "3. run node collect [Barcode]\r\nno line end\r\ntwo\r\n");
}

TEST_F(EngineLog, OverlongLineIsReportedAndCut) {
  Load(1);
  terminal_.keys = {'k'};
  // With the line feed, 301 characters exceed the 256-byte line limit: 255 remain, and the line
  // feed is cut off too.
  engine_.WriteLog("%s\n", {std::string(300, 'x')});
  EXPECT_EQ(terminal_.output, "log buffer overflow!\n\n");
  EXPECT_TRUE(terminal_.keys.empty());
  EXPECT_EQ(Log(), std::string(255, 'x'));
}

TEST_F(EngineLog, ErrorReports) {
  Load(1);
  terminal_.keys = {'a', 'b'};
  engine_.ReportError("disk full", false);
  // The final "a" is the key that ends the wait, echoed to the screen.
  EXPECT_EQ(terminal_.output, "\nERROR: disk fulla");
  EXPECT_EQ(Log(), "error: disk full\nalarm: encounter error\n");
  EXPECT_EQ(terminal_.beeps, (std::vector<std::pair<int, int>>{{5, 1}, {5, 1}, {5, 1}}));
  EXPECT_TRUE(terminal_.fonts.empty() || terminal_.fonts.back() == 1);

  terminal_.fonts.clear();
  try {
    engine_.ReportError("fatal", true);
    FAIL() << "a fatal error returned";
  } catch (const ProgramEnd& end) {
    // The exception is caught here directly; Run would have returned the status masked to 255.
    EXPECT_EQ(end.status, -1);
  }
  EXPECT_EQ(terminal_.fonts, (std::vector<int>{1}));
  // The beeps are not cleared between the two reports: three come from each.
  EXPECT_EQ(terminal_.beeps.size(), 6u);
}

TEST(EngineLogRun, EveryRunStartsWithAnEmptyLog) {
  TestTerminal terminal;
  terminal.dir().WriteFile("taskel.log", "old lines\n");
  FixtureJob job;
  job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
  terminal.dir().WriteFile(job.file_name, job.Build());
  EXPECT_EQ(terminal.RunEngine({job.file_name}), 0);
  EXPECT_TRUE(terminal.dir().Exists("taskel.log"));
  EXPECT_EQ(terminal.dir().ReadTextFile("taskel.log"), "");
}

}  // namespace
}  // namespace engine::testing
