// The engine's services as a job sees them on pdt: small jobs, run by
// script, checked by the screen dumps, the trace and the files on the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

constexpr int kOutOfInput = 124;

class PdtServices : public PdtSession {
 protected:
  // A job T.EXE whose start node runs `procedure` and then waits in a poll
  // loop, so that the script ends at the screen the procedure left.
  int RunProcedure(const std::string& procedure, const std::string& job_settings = "",
                   std::vector<std::string> options = {}, const std::string& variables = "") {
    std::string source = "job T { file \"T.EXE\" " + job_settings + " }\n" + variables +
                         "node 1 P program { procedure P }\nnode 2 Wait program { procedure Wait }\n"
                         "link 1 P -> Wait default\nlink 2 Wait -> Wait default\n"
                         "proc P { " + procedure + " }\nproc Wait { while KeyPressed() == 0 {} }\n";
    return RunJob(source, "", std::move(options));
  }
  // The cursor of the last dump, as its header gives it.
  std::string LastCursor() {
    std::string text = Screens();
    size_t header = text.rfind("== ");
    size_t at = text.find("cursor ", header) + 7;
    return text.substr(at, text.find('\n', at) - at);
  }
};

// The REGS of int86, one word variable per register in their order.
constexpr const char* kRegs = "var r_ax word\nvar r_bx word\nvar r_cx word\nvar r_dx word\n"
                              "var r_si word\nvar r_di word\nvar r_cflag word\n";

TEST_F(PdtServices, LogLinesEndInCrLfOnTheDisk) {
  ASSERT_TRUE(WriteJob("job T { file \"T.EXE\" flags log }\nnode 1 M menu { text \"M\" }\n"));
  EXPECT_EQ(Run("", {"taskel.exe", "T.EXE"}), 0);
  EXPECT_EQ(Read(disk_ / "taskel.log"),
            "run job...\r\n1. run node menu [M]\r\n2. select link for node [M]\r\n\r\n"
            "no outgoing links, job ended\r\n");
}

TEST_F(PdtServices, PrintAtFormatsAsSprintf) {
  // 1.5 as a double: its four words, lowest first.
  EXPECT_EQ(RunProcedure("PrintAt(0, 0, \"[%5d|%-4s|%ld|%X]\", 42, \"ab\", big, 255) "
                         "PrintAt(2, 0, \"P=%.2f!\", 0, 0, 0, 0x3FF8) "
                         "PrintAt(3, 0, \"%c|%05u|%x|%+d\", 'A', 7, 0xBEEF, 3)",
                         "", {}, "var big long = 70000\n"),
            kOutOfInput);
  std::vector<std::string> screen = LastScreen();
  // 21 characters: the last one wraps onto the next row.
  EXPECT_EQ(screen[0], "[   42|ab  |70000|FF");
  EXPECT_EQ(screen[1], Pad("]"));
  EXPECT_EQ(screen[2], Pad("P=1.50!"));
  EXPECT_EQ(screen[3], Pad("A|00007|beef|+3"));
}

TEST_F(PdtServices, Int86ReachesTheVideoInterrupt) {
  // INT 10h function 02h: the cursor to row 3, column 5.
  EXPECT_EQ(RunProcedure("r_ax = 0x0200 r_dx = 0x0305 int86(0x10, &r_ax, &r_ax) PutString(\"X\") "
                         "PrintAt(0, 0, \"cf=%d\", r_cflag)",
                         "", {}, kRegs),
            kOutOfInput);
  EXPECT_EQ(LastScreen()[3], Pad("     X"));
  EXPECT_EQ(LastScreen()[0], Pad("cf=0"));
}

TEST_F(PdtServices, DosDateGivesTheDayOfTheWeekInAl) {
  const struct {
    const char* clock;
    const char* registers;
  } cases[] = {
      {"2023-01-01T08:00:00", "2A00 07E7 0101"},  // a Sunday
      {"2024-02-29T08:00:00", "2A04 07E8 021D"},  // a Thursday in a leap year
      {"2000-01-01T08:00:00", "2A06 07D0 0101"},  // a Saturday
      {"2026-12-31T08:00:00", "2A04 07EA 0C1F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    EXPECT_EQ(RunProcedure("r_ax = 0x2A00 int86(0x21, &r_ax, &r_ax) "
                           "PrintAt(0, 0, \"%04X %04X %04X\", r_ax, r_cx, r_dx)",
                           "", {"--clock", c.clock}, kRegs),
              kOutOfInput);
    EXPECT_EQ(LastScreen()[0], Pad(c.registers));
  }
}

TEST_F(PdtServices, BannerStaysUnderAMenuThatDoesNotClear) {
  ASSERT_TRUE(WriteJob("job T { file \"T.EXE\" }\nnode 1 M menu { text \"MENU\" screen no_clear }\n"
                       "link 1 M -> M key '1'\n"));
  EXPECT_EQ(Run("", {"taskel.exe", "T.EXE", "/v"}), kOutOfInput);
  std::vector<std::string> screen = LastScreen();
  EXPECT_EQ(screen[0], Pad("taskel job engine"));
  EXPECT_EQ(screen[1], Pad("version 1.0"));
  EXPECT_EQ(screen[3], Pad("MENU"));
}

TEST_F(PdtServices, SetFontChangesOnlyForTheOtherFont) {
  // The font already active: the text and the cursor stay.
  EXPECT_EQ(RunProcedure("PrintAt(2, 0, \"KEEP\") SetFont(1)"), kOutOfInput);
  EXPECT_EQ(LastScreen()[2], Pad("KEEP"));
  EXPECT_EQ(LastCursor(), "2,4");
  // The other font: a clear 16 by 4 screen, the cursor at home.
  EXPECT_EQ(RunProcedure("PrintAt(2, 0, \"GONE\") SetFont(0)"), kOutOfInput);
  EXPECT_EQ(LastScreen(), std::vector<std::string>(4, Pad("", 16)));
  EXPECT_EQ(LastCursor(), "0,0");
}

// The exit question on the last row of the 16 by 4 screen: "Exit (1-Y/0-N)?"
// fills the row but its last cell, where the answer is echoed without
// scrolling; the row is cleared afterwards and the rows above stay.
TEST_F(PdtServices, ExitQuestionOnTheLastRowDoesNotScroll) {
  ASSERT_TRUE(WriteJob(
      "job T { file \"T.EXE\" font 0 }\nvar drawn word\n"
      "node 1 P program { procedure P }\nlink 1 P -> P key F1\n"
      "proc P {\n  if drawn == 0 { PrintAt(0, 0, \"ROW0\\nROW1\\nROW2\") drawn = 1 }\n"
      "  SetCursorPos(3, 0)\n  while KeyPressed() == 0 {}\n}\n"));
  // The abort key left waiting: the link selection asks; no runs P again.
  EXPECT_EQ(Run("key ABORT\nkey 0\n", {"taskel.exe", "T.EXE"}), kOutOfInput);
  EXPECT_NE(Screens().find("|Exit (1-Y/0-N)? |\n+"), std::string::npos);
  EXPECT_EQ(LastScreen(), (std::vector<std::string>{Pad("ROW0", 16), Pad("ROW1", 16), Pad("ROW2", 16), Pad("", 16)}));
}

TEST_F(PdtServices, RunJobTakesTheLongestNames) {
  const std::string start(62, 'S');
  ASSERT_TRUE(WriteJob("job T { file \"T.EXE\" }\nnode 1 Go run_job { job \"AisleRun.EXE\" start \"" + start +
                       "\" }\n"));
  // The started job is not on the disk: its run waits at "Job not found".
  EXPECT_EQ(Run("", {"taskel.exe", "T.EXE"}), kOutOfInput);
  EXPECT_NE(TraceText().find("exit 0\nrun taskel.exe AisleRun.EXE /sn:" + start + " \n"), std::string::npos);
}

}  // namespace
}  // namespace terminal::testing
