// The terminal UI in a real terminal: pdt in a tmux pane, keys sent to it,
// the pane captured. Skipped where tmux is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/tmux_test_support.h"

namespace terminal::testing {
namespace {

using TerminalUi = TmuxTest;

TEST_F(TerminalUi, ShowsTheScreenTakesKeysAndQuitsCleanly) {
  Start(Program("pdt") + " --disk " + disk_.string());
  ASSERT_TRUE(WaitFor("job:")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Esc    abort (0x84)"), std::string::npos) << pane;
  EXPECT_NE(pane.find("^S     type a scan"), std::string::npos) << pane;

  Keys("A B");
  ASSERT_TRUE(WaitFor("job:AB")) << Pane();
  Keys("Enter");
  ASSERT_TRUE(WaitFor("Job not found")) << Pane();
  Keys("C-q");
  ASSERT_EQ(WaitForExit(), "124\n");
  // The terminal is given back: the pane holds the shell's output again.
  EXPECT_EQ(Pane().find("Esc    abort"), std::string::npos) << Pane();
}

// Keys typed while the notice hides the screen reach the program once the
// screen shows again, in order.
TEST_F(TerminalUi, AsksForTheSizeItNeedsAndKeepsKeysUntilResized) {
  std::filesystem::path trace = disk_ / "trace.txt";
  Start(Program("pdt") + " --disk " + disk_.string() + " --trace " + trace.string(), 30, 10);
  ASSERT_TRUE(WaitFor("pdt needs 47 by 16\nthis terminal: 30 by 10\n")) << Pane();
  Keys("A B");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadFile(trace).find("key 0x41"), std::string::npos) << ReadFile(trace);
  Tmux("resize-window -t pdt -x 80 -y 24");
  ASSERT_TRUE(WaitFor("job:AB")) << Pane();
  EXPECT_NE(Pane().find("Esc    abort (0x84)"), std::string::npos) << Pane();
  EXPECT_NE(Pane().find("0 N Bksp   no to a ?"), std::string::npos) << Pane();
}

// F7 saves into the screenshot directory, made when missing, and the status
// line names the whole path; the next program's screen drops the text.
TEST_F(TerminalUi, SavesScreenshotsWhereItSays) {
  if (!CopyJob("HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  std::filesystem::path dir = disk_ / "shots" / "here";
  Start(Program("pdt") + " --disk " + disk_.string() + " --screenshots " + dir.string() + " taskel.exe HL_HHT.EXE");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("F7");
  std::string saved = "saved " + (dir / "pdt-screen-1.png").string();
  ASSERT_TRUE(WaitFor(saved)) << Pane();
  EXPECT_TRUE(std::filesystem::exists(dir / "pdt-screen-1.png"));
  Keys("Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  EXPECT_NE(Pane().find(saved), std::string::npos) << Pane();
  Keys("1");  // the order job: the menu job ends, the next program starts
  ASSERT_TRUE(WaitFor("Job not found")) << Pane();
  EXPECT_TRUE(WaitForGone(saved)) << Pane();
}

// A session played by hand and recorded replays headless to the same
// screens, its expect lines holding.
TEST_F(TerminalUi, RecordedSessionReplaysHeadless) {
  if (!CopyJob("HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  std::string pdt = Program("pdt");
  std::string script = (disk_ / "session.pdt").string();
  Start(pdt + " --disk " + disk_.string() + " --record " + script + " --screens " + (disk_ / "ui.txt").string() +
        " taskel.exe HL_HHT.EXE");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Keys("7");
  Keys("F4");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("x");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Keys("C-q");
  ASSERT_NE(WaitForExit(), "");
  std::string recorded = ReadFile(script);
  EXPECT_NE(recorded.find("expect row 1    HARBOUR LEDGER\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("key ENTER\nexpect row 0 -----MAIN  MENU-----\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("key F4\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.substr(recorded.size() - 5), "quit\n");

  std::string replay = pdt + " --disk " + disk_.string() + " --script " + script + " --screens " +
                       (disk_ / "headless.txt").string() + " taskel.exe HL_HHT.EXE >/dev/null 2>&1; echo $?";
  EXPECT_EQ(Output(replay), "0\n");
  EXPECT_EQ(ReadFile(disk_ / "headless.txt"), ReadFile(disk_ / "ui.txt"));
}

// A recording ends with a check of the last step: replayed against a job
// whose last step shows or writes something else, it fails.
TEST_F(TerminalUi, RecordingChecksTheLastStep) {
  auto job = [](const char* shown, const char* written) {
    return std::string("job T { file \"T.EXE\" }\nvar f word\n"
                       "node 1 Menu menu { text \"MENU\" }\nnode 2 Write program { procedure Write }\n"
                       "node 3 Done menu { text \"") + shown + "\" }\n"
           "link 1 Menu -> Write key '1'\nlink 2 Write -> Done default\nlink 3 Done -> Done key '9'\n"
           "proc Write { f = fopen(\"A.TXT\", \"w\") fputs(\"" + written + "\", f) fclose(f) }\n";
  };
  auto build = [&](const char* shown, const char* written) { return BuildJob("T.EXE", job(shown, written)); };
  ASSERT_EQ(build("DONE", "x,1\\n"), "0\n");
  std::string pdt = Program("pdt");
  std::string script = (disk_ / "session.pdt").string();
  Start(pdt + " --disk " + disk_.string() + " --record " + script + " taskel.exe T.EXE");
  ASSERT_TRUE(WaitFor("MENU")) << Pane();
  Keys("1");
  ASSERT_TRUE(WaitFor("DONE")) << Pane();
  Keys("C-q");
  ASSERT_NE(WaitForExit(), "");
  std::string recorded = ReadFile(script);
  EXPECT_NE(recorded.find("key 1\nexpect row 0 DONE\nexpect cursor 0,4\nexpect file A.TXT x,1\\r\\n\nquit\n"),
            std::string::npos)
      << recorded;

  const struct {
    const char* shown;
    const char* written;
    const char* status;
  } replays[] = {{"DONE", "x,1\\n", "0\n"}, {"DONE 2", "x,1\\n", "1\n"}, {"DONE", "x,2\\n", "1\n"}};
  for (const auto& replay : replays) {
    SCOPED_TRACE(std::string(replay.shown) + " " + replay.written);
    std::filesystem::remove(disk_ / "A.TXT");
    ASSERT_EQ(build(replay.shown, replay.written), "0\n");
    EXPECT_EQ(Output(pdt + " --disk " + disk_.string() + " --script " + script + " taskel.exe T.EXE >/dev/null 2>&1; echo $?"),
              replay.status);
  }
}

// Ctrl-C ends the session with status 130, at a wait and while job code
// runs without waiting.
TEST_F(TerminalUi, CtrlCEndsTheSessionAtOnce) {
  ASSERT_EQ(BuildJob("LOOP.EXE", kNeverWaitingJob), "0\n");
  for (const char* command : {"", " taskel.exe LOOP.EXE"}) {
    SCOPED_TRACE(command);
    Start(Program("pdt") + " --disk " + disk_.string() + command);
    if (*command == 0) {
      ASSERT_TRUE(WaitFor("job:")) << Pane();
    } else {
      // The loop never waits; after a second the status line says so.
      ASSERT_TRUE(WaitFor("job code running 1 s, Ctrl-C ends it")) << Pane();
    }
    Keys("C-c");
    ASSERT_EQ(WaitForExit(), "130\n");
  }
}

// --stall-limit given on the command line holds in the terminal UI too: the
// notice names it, and the loop ends the session there.
TEST_F(TerminalUi, StallLimitGivenAppliesInTheUi) {
  ASSERT_EQ(BuildJob("LOOP.EXE", kNeverWaitingJob), "0\n");
  Start(Program("pdt") + " --disk " + disk_.string() + " --stall-limit 2.5 taskel.exe LOOP.EXE");
  ASSERT_TRUE(WaitFor("job code running 1 s, Ctrl-C ends it (the stall limit at 2.5 s)")) << Pane();
  ASSERT_EQ(WaitForExit(), "124\n");
  EXPECT_NE(Pane().find("pdt: status 124: the program ran 2.5 s without waiting for input: node P"),
            std::string::npos)
      << Pane();
}

TEST_F(TerminalUi, RunsTheMainMenuJob) {
  if (!CopyJob("HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  Start(Program("pdt") + " --disk " + disk_.string() + " taskel.exe HL_HHT.EXE");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  EXPECT_NE(Pane().find("5 Price Check"), std::string::npos) << Pane();
  Keys("F4");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Keys("x");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Keys("1");  // the order job, not on this disk
  ASSERT_TRUE(WaitFor("Job not found")) << Pane();
}

// The worked example of the job source page: a scan typed in, the product's
// name shown, a quantity refused by its range and then taken, the record on
// the disk.
TEST_F(TerminalUi, RunsTheWorkedExampleJob) {
  if (!CopyJob("COUNT.EXE")) GTEST_SKIP() << "COUNT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Breakfast Tea 80,1.99,,,,,,,\r\n");
  Start(Program("pdt") + " --disk " + disk_.string() + " taskel.exe COUNT.EXE");
  ASSERT_TRUE(WaitFor("--- Quick Count ----")) << Pane();
  ASSERT_TRUE(WaitFor("scanner on")) << Pane();
  Keys("C-s");
  Keys("5012345678900 Enter");
  ASSERT_TRUE(WaitFor("Breakfast Tea 80")) << Pane();
  ASSERT_TRUE(WaitFor("Quantity:")) << Pane();
  Keys("0");
  ASSERT_TRUE(WaitFor("Quantity: 0__")) << Pane();
  Keys("Enter");
  // Refused by the range: the field is cleared and asked for again.
  ASSERT_TRUE(WaitForGone("Quantity: 0__")) << Pane();
  EXPECT_FALSE(std::filesystem::exists(disk_ / "Count.txt"));
  Keys("2 4 Enter");
  ASSERT_TRUE(WaitFor("F4 Finish")) << Pane();  // back at the code entry
  EXPECT_EQ(ReadFile(disk_ / "Count.txt"), "5012345678900,24\r\n");
}

}  // namespace
}  // namespace terminal::testing
