/*
 * Calls the sound functions by name through CallLib and reads their effects off a test terminal:
 * the recorded beeps, the parameters and the log file. Delay is called directly and judged by the
 * periods it returns, not by elapsed time.
 */
#include "terminal/services/alarm.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().flags = 1;  // the log on
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
  }
  std::string Log() { return terminal_.dir().ReadTextFile("taskel.log"); }

  // Members are built in the order declared: firmware_ comes from terminal_ and engine_ takes
  // firmware_, so this order must stay.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(Sound, AlarmBeepsAndLogs) {
  // No beeps are asked for and the reason is 0, yet a line with "unknown reason" is still logged.
  CallLib(engine_, "Alarm", {0, 0});
  EXPECT_TRUE(terminal_.beeps.empty());
  engine_.ds().WriteText(0x5400, "activated by the link");
  CallLib(engine_, "Alarm", {2, 0x5400});
  EXPECT_EQ(terminal_.beeps, (std::vector<std::pair<int, int>>{{5, 1}, {5, 1}}));
  EXPECT_EQ(Log(), "alarm: unknown reason\nalarm: activated by the link\n");
}

TEST_F(Sound, BeepPassesTheLowBytes) {
  CallLib(engine_, "Beep", {0x0103, 0x0207});
  EXPECT_EQ(terminal_.beeps, (std::vector<std::pair<int, int>>{{3, 7}}));
}

TEST_F(Sound, SwitchAndLevelAreTerminalParameters) {
  CallLib(engine_, "SetSoundSwitch", {0});
  CallLib(engine_, "SetSoundLevel", {4});
  EXPECT_EQ(terminal_.params[terminal::kParamSoundSwitch].first, 0);
  EXPECT_EQ(terminal_.params[terminal::kParamSoundLevel].first, 4);
}

TEST(Delay, PeriodsOfTen) {
  // For 11, (11 + 9) / 10 is 2; for -20 the division gives -1, which is returned as 0.
  const std::pair<int, int> cases[] = {{0, 0}, {-20, 0}, {1, 1}, {10, 1}, {11, 2}, {40, 4}};
  for (auto [n, periods] : cases) EXPECT_EQ(Delay(n), periods) << n;
}

}  // namespace
}  // namespace engine::testing
