// The status rule of pdt end to end: one session per row of the table
// (kEndings), each with the status and the message on standard error, and
// the first failure deciding over what the script says after it. The
// terminal UI's rows (Ctrl-C, Ctrl-Q) are played in terminal_ui_test.
#include "terminal/device/session_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

// Jobs of file name T.EXE, one for each way a program can go.
const std::string kHeader = "job T { file \"T.EXE\" }\nvar x word\n";
// A menu that waits for key 1 and then ends (its next node has no links).
const std::string kWaits = kHeader +
                           "node 1 Menu menu { text \"MENU\" }\nnode 2 End menu { text \"END\" }\n"
                           "link 1 Menu -> End key '1'\n";
// Ends at once with status 0: a menu without links.
const std::string kEnds = kHeader + "node 1 Menu menu { text \"MENU\" }\n";
// Job code that never waits.
const std::string kLoops = kHeader + "node 1 P program { procedure P }\nproc P { while x == 0 {} }\n";
// The job's first procedure ends the program with status 3.
const std::string kExits = kHeader + "node 1 P program { procedure P }\nproc P { exit(3) }\n";
// A program node whose one link is a failure link, which a procedure that
// did not fail never takes: the engine's fatal "no links to select".
const std::string kNoLinks = kHeader +
                             "node 1 P program { procedure P }\nnode 2 Q menu { text \"Q\" }\n"
                             "link 1 P -> Q failure\nproc P { x = 1 }\n";

// A lib call that divides by zero, then a menu that waits: a fault that
// --check-code finds.
const std::string kDivides = kHeader +
                             "var q long\nnode 1 P program { procedure P }\nnode 2 Menu menu { text \"MENU\" }\n"
                             "link 1 P -> Menu default\nproc P { q = LongDiv(1, 0) }\n";

struct Case {
  Ending ending;  // the row it plays
  const std::string* job;
  std::string script;
  int status;
  std::string message;  // on standard error after "pdt: "; empty: nothing there
  bool piped = false;   // the script comes on standard input
  bool check_code = false;  // pdt --check-code
};

class StatusRule : public PdtSession {
 protected:
  int Play(const Case& c) {
    if (!WriteJob(*c.job)) return -1;
    Write("script.txt", c.script);
    std::vector<std::string> words = {PdtPath(),   "--disk", disk_.string(), "--trace", (disk_ / "trace.txt").string(),
                                      "--script",  c.piped ? "-" : (disk_ / "script.txt").string(),
                                      "--stall-limit", "0.3", "taskel.exe", "T.EXE"};
    if (c.check_code) words.insert(words.begin() + 1, "--check-code");
    return Spawn(words, (disk_ / "stderr.txt").string(), c.piped ? &c.script : nullptr);
  }
};

TEST_F(StatusRule, EveryRowOfTheTable) {
  const Case cases[] = {
      // The failure seen first decides, whatever the script says after it.
      {Ending::kStalled, &kLoops, "quit\n", 124, "status 124: the program ran 0.3 s without waiting for input: node P"},
      {Ending::kStalled, &kLoops, "", 124, "status 124: the program ran 0.3 s without waiting for input"},
      {Ending::kErrorScreen, &kNoLinks, "quit\n", 255,
       "status 255: the engine stopped the program with the error \"no links to select\"; its screen"},
      {Ending::kErrorScreen, &kNoLinks, "expect ERROR: no links\nkey x\nquit\n", 255,
       "status 255: the engine stopped the program with the error \"no links to select\""},
      {Ending::kErrorScreen, &kNoLinks, "", 255, "status 255: the engine stopped the program"},
      {Ending::kCodeFault, &kDivides, "expect MENU\nquit\n", 123, "status 123: --check-code found a fault of job code",
       false, true},
      {Ending::kProgramFailed, &kExits, "quit\n", 3, "status 3: the program \"taskel.exe T.EXE\" ended with status 3"},
      {Ending::kProgramFailed, &kExits, "expect row 0 nothing\n", 3, "status 3: the program \"taskel.exe T.EXE\""},
      {Ending::kProgramFailed, &kExits, "", 3, "status 3: the program \"taskel.exe T.EXE\" ended with status 3"},
      {Ending::kExpectFailed, &kWaits, "expect END\nkey 1\nquit\n", 1,
       "script line 1: expect END\n  failed: the screen does not show \"END\"\n"},
      {Ending::kExpectFailed, &kWaits, "key 1\nexpect file A.TXT x\n", 1,
       "status 1: script line 2 (expect) did not hold after the last program ended (the last program's own "
       "status: 0)"},
      {Ending::kNotHandedOver, &kWaits, "scan 123\nquit\n", 126,
       "status 126: script line 1 was not handed over, the scanner being off: scan 123"},
      {Ending::kNotHandedOver, &kWaits, "scan 123\nexpect END\nkey 1\n", 126, "status 126: script line 1"},
      {Ending::kScriptError, &kWaits, "key 2\nkey \x01\n", 2, "-: line 2: unknown key", true},
      {Ending::kOutOfInput, &kWaits, "expect MENU\n", 124,
       "status 124: the script ran out while the program waited for input"},
      {Ending::kNotReached, &kEnds, "key 1\nquit\n", 125,
       "status 125: the last program ended before script line 1 was reached: key 1 (the last program's own "
       "status: 0)"},
      {Ending::kNotReached, &kEnds, "quit\n", 125, "status 125: the last program ended before script line 1 was reached: quit"},
      {Ending::kNotReached, &kWaits, "key 1\n\ndump\nkey 2\n", 125,
       "status 125: the last program ended before script line 4 was reached: key 2"},
      {Ending::kQuit, &kWaits, "expect MENU\nquit\nkey 1\n", 0, ""},
      {Ending::kProgramsEnded, &kWaits, "key 1\nexpect row 0  \n", 0, ""},
      {Ending::kProgramsEnded, &kEnds, "", 0, ""},
  };
  std::set<Ending> played;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Play(c), c.status);
    std::string err = ErrorText();
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("pdt: " + c.message), std::string::npos) << err;
    }
    if (c.status != 0) {
      EXPECT_NE(err.find("pdt: status " + std::to_string(c.status) + ": "), std::string::npos) << err;
    }
    played.insert(c.ending);
  }
  // Every row of the table but those of the terminal UI and of frontends
  // that name no ending.
  for (const EndingRow& row : kEndings) {
    if (row.ending == Ending::kInterrupted || row.ending == Ending::kOperatorQuit) continue;
    if (row.ending == Ending::kKilled) continue;  // played in gdb_server_test
    EXPECT_TRUE(played.count(row.ending)) << row.when;
  }
}

// The trace names the fatal error before the key that ends the program.
TEST_F(StatusRule, TheTraceNamesTheFatalError) {
  EXPECT_EQ(Play({Ending::kErrorScreen, &kNoLinks, "key x\n", 255, ""}), 255);
  std::string trace = TraceText();
  size_t error = trace.find("fatal error no links to select\n");
  size_t key = trace.find("key 0x78\n");
  ASSERT_NE(error, std::string::npos) << trace;
  EXPECT_LT(error, key) << trace;
  EXPECT_LT(key, trace.find("exit 255\n")) << trace;
}

// Without a script and without a terminal there is nothing to take input
// from: a usage error before anything runs.
TEST_F(StatusRule, NoScriptAndNoTerminal) {
  ASSERT_TRUE(WriteJob(kWaits));
  EXPECT_EQ(Spawn({PdtPath(), "--disk", disk_.string(), "taskel.exe", "T.EXE"}, (disk_ / "stderr.txt").string()), 2);
  EXPECT_EQ(ErrorText(),
            "pdt: no input: give --script FILE (- for standard input), or run pdt on a terminal for its UI\n");
}

}  // namespace
}  // namespace terminal::testing
