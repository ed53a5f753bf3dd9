// pdt --watch in a real terminal: a change of the source rebuilds the job
// and starts it again; a broken source shows its error on the status line
// while the old job runs on. And the job file that a command runs.
#include "terminal/device/source_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  EXPECT_FALSE(std::filesystem::exists(disk_ / ":watch-build"));
}

TEST_F(SourceWatchUi, NeedsTheTerminalUi) {
  WriteDiskFile("t.job", MenuJob("X"));
  WriteDiskFile("s.pdt", "quit\n");
  Start(Program("pdt") + " --disk " + disk_.string() + " --watch " + (disk_ / "t.job").string() + " --script " +
        (disk_ / "s.pdt").string() + " taskel.exe T.EXE 2>" + (disk_ / "err").string());
  ASSERT_EQ(WaitForExit(), "2\n");
  EXPECT_EQ(ReadFile(disk_ / "err"), "pdt: --watch needs the terminal UI (no --script)\n");
}

// A build replaces the job file that the job names as its own, in the
// disk's spelling; a failed one leaves every file as it was.
TEST(SourceWatch, BuildsIntoTheJobFileThatTheJobNames) {
  const std::filesystem::path disk = std::filesystem::temp_directory_path() /
                                     ("pdt-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(disk);
  std::filesystem::create_directories(disk);
  const std::filesystem::path source = disk / "w.job";
  std::ofstream(disk / "Other.exe") << "other";
  std::ofstream(disk / "w.exe") << "old";
  std::ofstream(source) << MenuJob("W").replace(MenuJob("W").find("T.EXE"), 5, "W.EXE");
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  SourceWatch watch(source, std::filesystem::path(build != nullptr ? build : "BUILD") / "bin" / "jobgen", disk);
  std::string error;
  ASSERT_TRUE(watch.Rebuild(&error)) << error;
  EXPECT_EQ(watch.job_file(), disk / "w.exe");
  EXPECT_NE(ReadFile(disk / "w.exe"), "old");
  EXPECT_EQ(ReadFile(disk / "Other.exe"), "other");

  const std::string built = ReadFile(disk / "w.exe");
  std::ofstream(source) << "job W { file \"W.EXE\" }\nnode 1 M menu { text \"X }\n";
  EXPECT_FALSE(watch.Rebuild(&error));
  EXPECT_EQ(error.rfind("w.job:2:22: text without its closing quote", 0), 0u) << error;
  EXPECT_EQ(ReadFile(disk / "w.exe"), built);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(disk)) ++files;
  EXPECT_EQ(files, 3u);  // no build left behind
  std::filesystem::remove_all(disk);
}

}  // namespace
}  // namespace terminal::testing
