// Script checks end to end: expect, dump and quit on a small job, with the
// exit status and the report on standard error.
#include <gtest/gtest.h>

#include <string>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

// A menu that key 1 leaves for a program node writing "A.TXT", then a menu
// that waits.
constexpr const char* kJob =
    "job T { file \"T.EXE\" }\n"
    "var f word\n"
    "node 1 Menu menu { text \"MENU\\n1 write\" }\n"
    "node 2 Write program { procedure Write }\n"
    "node 3 Done menu { text \"DONE\" }\n"
    "link 1 Menu -> Write key '1'\n"
    "link 2 Write -> Done default\n"
    "link 3 Done -> Done key '9'\n"
    "proc Write { f = fopen(\"A.TXT\", \"w\") fputs(\"x,1\\n\", f) fclose(f) }\n";

class ScriptChecks : public PdtSession {
 protected:
  int RunScript(const std::string& script) { return RunJob(kJob, script); }
};

TEST_F(ScriptChecks, ExpectationsThatHoldEndWithQuit) {
  EXPECT_EQ(RunScript("expect MENU\nexpect row 1 1 write\nexpect cursor 1,7\nkey 1\n"
                      "expect row 0 DONE\nexpect file a.txt x,1\\r\\n\nquit\nkey 9\n"),
            0);
  EXPECT_EQ(ErrorText(), "");
  EXPECT_TRUE(TraceText().ends_with("quit\n"));
}

// Each check is taken at the wait after the keys before it: "DONE" is not
// on the screen before the key that leads there.
TEST_F(ScriptChecks, AFailedExpectationNamesTheLineAndShowsTheScreen) {
  const struct {
    const char* script;
    const char* report;
  } cases[] = {
      {"expect DONE\nkey 1\nquit\n", "script line 1: expect DONE\n  failed: the screen does not show \"DONE\"\n"},
      {"key 1\n\nexpect row 0 MENU\nquit\n", "script line 3: expect row 0 MENU\n  failed: row 0 is \"DONE"},
      {"expect row 9 x\n", "script line 1: expect row 9 x\n  failed: the screen has 8 rows\n"},
      {"expect cursor 0,0\n", "script line 1: expect cursor 0,0\n  failed: the cursor is at 1,7\n"},
      {"key 1\nexpect file A.TXT x,2\n", "failed: A.TXT holds \"x,1\\r\\n\"\n"},
      {"expect file B.TXT x\n", "failed: there is no file B.TXT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(disk_ / "A.TXT");
    EXPECT_EQ(RunScript(c.script), 1);
    std::string report = ErrorText();
    EXPECT_EQ(report.rfind("pdt: ", 0), 0u) << report;
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
    EXPECT_NE(report.find("+--------------------+\n|"), std::string::npos) << report;
    EXPECT_NE(TraceText().find("expect failed at line"), std::string::npos);
  }
}

TEST_F(ScriptChecks, DumpWritesTheScreenEvenWhenUnchanged) {
  EXPECT_EQ(RunScript("dump\ndump\nquit\n"), 0);
  std::string screens = Screens();
  // The wait's own dump, two more, and the final one.
  EXPECT_NE(screens.find("== 4 =="), std::string::npos);
  EXPECT_EQ(screens.find("== 5 =="), std::string::npos);
}

TEST_F(ScriptChecks, ChecksAfterTheLastProgramSeeTheFinalScreen) {
  // A job whose menu has no links ends at once; its shutdown clears the screen.
  ASSERT_TRUE(WriteJob("job T { file \"T.EXE\" }\nnode 1 M menu { text \"M\" }\n"));
  EXPECT_EQ(Run("expect M\n", {"taskel.exe", "T.EXE"}), 1);
  EXPECT_NE(ErrorText().find("failed: the screen does not show \"M\""), std::string::npos);
  EXPECT_EQ(Run("expect row 0  \n", {"taskel.exe", "T.EXE"}), 0);
}

TEST_F(ScriptChecks, OutputFilesStartWithTheCommandAndAppendOnlyWhenAsked) {
  ASSERT_TRUE(WriteJob(kJob));
  EXPECT_EQ(Run("quit\n", {"taskel.exe", "T.EXE"}), 0);
  EXPECT_EQ(Read(disk_ / "trace.txt").rfind("# pdt taskel.exe T.EXE\nrun taskel.exe T.EXE\n", 0), 0u);
  EXPECT_EQ(Read(disk_ / "screens.txt").rfind("# pdt taskel.exe T.EXE\n== 1 == cursor 1,7\n", 0), 0u);
  EXPECT_EQ(Run("quit\n", {"taskel.exe", "T.EXE"}), 0);
  EXPECT_EQ(Read(disk_ / "trace.txt").find("# pdt", 1), std::string::npos);
  EXPECT_EQ(Run("quit\n", {"taskel.exe", "T.EXE"}, {"--append"}), 0);
  EXPECT_NE(Read(disk_ / "trace.txt").find("quit\n# pdt taskel.exe T.EXE\n"), std::string::npos);
  EXPECT_NE(Read(disk_ / "screens.txt").find("# pdt taskel.exe T.EXE\n== 1 ==", 1), std::string::npos);
}

}  // namespace
}  // namespace terminal::testing
