// pdt --watch in a real terminal: a change of the source rebuilds the job
// and starts it again; a broken source shows its error on the status line
// while the old job runs on. And the job file that a command runs.
#include "terminal/device/source_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/tmux_test_support.h"

namespace terminal::testing {
namespace {

using SourceWatchUi = TmuxTest;

// A menu that shows `text` and waits for a key that leads back to itself.
std::string MenuJob(const std::string& text) {
  return "job T { file \"T.EXE\" }\nnode 1 M menu { text \"" + text + "\" }\nlink 1 M -> M key any\n";
}

TEST_F(SourceWatchUi, AChangedSourceRestartsTheJobAndABrokenOneLeavesItRunning) {
  const std::filesystem::path source = disk_ / "t.job";
  WriteDiskFile("t.job", MenuJob("FIRST"));
  const std::filesystem::path trace = disk_ / "trace.txt";
  // The job file does not exist yet: pdt builds it before it starts.
  Start(Program("pdt") + " --disk " + disk_.string() + " --trace " + trace.string() + " --watch " + source.string() +
        " taskel.exe T.EXE", 120);
  ASSERT_TRUE(WaitFor("FIRST")) << Pane();

  WriteDiskFile("t.job", MenuJob("SECOND"));
  ASSERT_TRUE(WaitFor("SECOND")) << Pane();
  EXPECT_TRUE(WaitFor("rebuilt t.job, restarted")) << Pane();

  // A text without its closing quote: jobgen's message, the old job goes on.
  WriteDiskFile("t.job", "job T { file \"T.EXE\" }\nnode 1 M menu { text \"THIRD }\n");
  ASSERT_TRUE(WaitFor("build failed, the old job runs on: ")) << Pane();
  EXPECT_NE(Pane().find("t.job:2:22: text without its closing quote"), std::string::npos) << Pane();
  EXPECT_NE(Pane().find("SECOND"), std::string::npos) << Pane();
  Keys("x");
  Keys("C-q");
  ASSERT_EQ(WaitForExit(), "124\n");
  std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("watch rebuilt T.EXE\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("watch build failed: "), std::string::npos) << lines;
  // The job ran twice, from its start each time; the failed build left no file behind.
  size_t runs = 0;
  for (size_t at = lines.find("run taskel.exe T.EXE\n"); at != std::string::npos;
       at = lines.find("run taskel.exe T.EXE\n", at + 1)) {
    ++runs;
  }
  EXPECT_EQ(runs, 2u) << lines;
  EXPECT_EQ(std::filesystem::exists(disk_ / "T.EXE:watch"), false);
}

TEST_F(SourceWatchUi, NeedsTheTerminalUiAndAJobFile) {
  WriteDiskFile("t.job", MenuJob("X"));
  WriteDiskFile("s.pdt", "quit\n");
  const std::string pdt = Program("pdt") + " --disk " + disk_.string() + " --watch " + (disk_ / "t.job").string();
  Start(pdt + " --script " + (disk_ / "s.pdt").string() + " taskel.exe T.EXE 2>" + (disk_ / "err").string());
  ASSERT_EQ(WaitForExit(), "2\n");
  EXPECT_EQ(ReadFile(disk_ / "err"), "pdt: --watch needs the terminal UI (no --script)\n");
  Start(pdt + " taskel.exe 2>" + (disk_ / "err").string());
  ASSERT_EQ(WaitForExit(), "2\n");
  EXPECT_EQ(ReadFile(disk_ / "err"), "pdt: --watch: the command names no job file to rebuild (\"taskel.exe\")\n");
}

TEST(SourceWatch, TheJobFileOfACommand) {
  const std::filesystem::path disk = std::filesystem::temp_directory_path() / "pdt-watch-names";
  std::filesystem::create_directories(disk);
  std::ofstream(disk / "Hl_Hht.exe") << "x";
  const struct {
    const char* command;
    std::filesystem::path file;
  } cases[] = {
      {"taskel.exe T.EXE", disk / "T.EXE"},
      {"TASKEL t /sn:Start", disk / "T.EXE"},
      {"taskel.exe hl_hht.exe", disk / "Hl_Hht.exe"},  // the disk's own spelling
      {"HL_HHT", disk / "Hl_Hht.exe"},
      {"taskel.exe", {}},
      {"taskel.exe /sn:X", {}},
      {"taskel.exe ../T.EXE", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(JobFileOfCommand(disk, c.command), c.file) << c.command;
  std::filesystem::remove_all(disk);
}

}  // namespace
}  // namespace terminal::testing
