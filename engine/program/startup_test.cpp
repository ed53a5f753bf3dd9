#include <gtest/gtest.h>

#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class Startup : public ::testing::Test {
 protected:
  Startup() {
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().flags = kLogFlag;
    terminal_.dir().WriteFile("HL_HHT.EXE", job.Build());
  }
  int Run(const std::vector<std::string>& args) {
    EngineConfig config;
    config.trace = [this](std::string_view line) { traces_.emplace_back(line); };
    return terminal_.RunEngine(args, config);
  }

  static constexpr uint8_t kLogFlag = 1;
  TestTerminal terminal_;
  std::vector<std::string> traces_;
};

TEST_F(Startup, JobNameFromTheArguments) {
  EXPECT_EQ(Run({"hl_hht"}), 0);  // HL_HHT.exe, found without regard to case
  EXPECT_EQ(terminal_.output, "");
  EXPECT_EQ(terminal_.key_reads, 0);
  EXPECT_EQ(traces_.back(), "terminate job engine\n");
  EXPECT_GE(terminal_.clears, 1);  // the shutdown handler cleared the screen
  // Start-up lines come before the struct is known and stay out of the log;
  // a start node that is a menu without links ends the job at once.
  EXPECT_EQ(terminal_.dir().ReadTextFile("taskel.log"),
            "run job...\n1. run node menu [MainMenu]\n2. select link for node [MainMenu]\n"
            "\nno outgoing links, job ended\n");
}

TEST_F(Startup, JobNameFromJobnameTxt) {
  const char* lines[] = {"C:\\JOBS\\HL_HHT.EXE", "HL_HHT.EXE\r\n", "\\HL_HHT /ff\r\nsecond line\r\n"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    terminal_.dir().WriteFile("jobname.txt", line);
    terminal_.output.clear();
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(terminal_.output, "");
  }
}

TEST_F(Startup, JobNameFromThePrompt) {
  terminal_.dir().WriteFile("JOB1.EXE", terminal_.dir().ReadFile("HL_HHT.EXE"));
  terminal_.keys = {'j', 'o', 'b', '_', '*', 'x', '\b', '1', '\r'};  // '_' and '*' are refused
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(terminal_.output, "job:jobx\b1\n");
  EXPECT_EQ(terminal_.beeps.size(), 2u);  // one alarm beep for each refused key
}

TEST_F(Startup, PromptAbandonedByASpecialKeyIsAnErrorEnd) {
  // ENTER on the empty entry and other special keys are ignored; the abort
  // key abandons the entry.
  const std::deque<uint8_t> inputs[] = {{'A', 0x84, 'k'}, {'\r', 0x84, 'k'}, {'A', 0x86, 0x84, 'k'}};
  for (const std::deque<uint8_t>& keys : inputs) {
    terminal_.keys = keys;
    EXPECT_EQ(Run({}), 1);
    EXPECT_TRUE(terminal_.keys.empty());  // the error end waited for its key
  }
}

TEST_F(Startup, DesktopDosShowsTheBannerAndTouchesNoJob) {
  terminal_.version.major = 3;
  terminal_.keys = {'k'};
  EXPECT_EQ(Run({"HL_HHT.EXE"}), 1);
  EXPECT_EQ(terminal_.output, "taskel job engine\nversion 1.0\nk");
  EXPECT_TRUE(traces_.empty());  // no load was tried
}

TEST_F(Startup, OtherTerminalModelIsRefused) {
  terminal_.version.model = 0x0861;
  terminal_.keys = {'k'};
  EXPECT_EQ(Run({"HL_HHT.EXE"}), 1);
  EXPECT_EQ(terminal_.output, "Invalid portable\ntype (RQ-410)\nk");
  EXPECT_EQ(terminal_.fonts, (std::vector<int>{1}));  // the small font came first
}

TEST_F(Startup, OptionsAndOddNames) {
  EXPECT_EQ(Run({"HL_HHT.EXE", "/v"}), 0);
  EXPECT_EQ(terminal_.output, "taskel job engine\nversion 1.0\n\n");

  terminal_.output.clear();
  terminal_.keys = {'k'};
  EXPECT_EQ(Run({"/ff"}), 1);  // no job name
  EXPECT_EQ(terminal_.output, "k");

  terminal_.output.clear();
  terminal_.keys = {'k'};
  EXPECT_EQ(Run({"ABCDEFGHIJ.EXE"}), 1);  // 14 characters do not fit the name buffer
  EXPECT_EQ(terminal_.output, "Job name too long\nk");
}

}  // namespace
}  // namespace engine::testing
