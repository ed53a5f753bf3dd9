// pdt end to end: scripts on a temporary disk, checked by the screen dumps,
// the trace and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/pdt_test_support.h"
#include "tools/jobgen/job_file.h"

namespace terminal::testing {
namespace {

using Pdt = PdtSession;

// The script's one key answers the wait under the message, and 'k' appears in the trace as 0x6B.
// The whole trace is compared, so the order is fixed too: failed load, key, engine shutdown, then
// the exit status that Run returns.
TEST_F(Pdt, JobNotFound) {
  EXPECT_EQ(Run("key k\n", {"taskel.exe", "NOPE"}), 1);
  std::vector<std::string> screen = LastScreen();
  // An assertion that stops the test, because screen[0] below would be read out of range if no
  // dump had been parsed.
  ASSERT_EQ(screen.size(), 8u);
  // The shutdown handler clears the screen; the dump at the key wait shows the message.
  EXPECT_NE(Screens().find("|Job not found       |"), std::string::npos);
  EXPECT_EQ(screen[0], Pad(""));
  EXPECT_EQ(TraceText(), "run taskel.exe NOPE\nengine load job NOPE.exe...\nengine open job execution NOPE.exe "
                         "failed!\nkey 0x6B\nengine terminate job engine\nserial mode 2\nserial prepare\nexit 1\n");
}

// With an empty script the first wait dumps the screen and then runs out of input, which ends the
// session with 124. The end dumps again although nothing changed, hence two equal pictures of 20
// by 8 cells. The cursor is given as row, column: 1,0 is the start of the line below the message.
TEST_F(Pdt, DumpsAtWaitsWhenTheScreenChangedAndAtTheEnd) {
  EXPECT_EQ(Run("", {"taskel.exe", "NOPE"}), 124);
  EXPECT_EQ(Screens(),
            "== 1 == cursor 1,0\n+--------------------+\n|Job not found       |\n" + std::string() +
                "|                    |\n|                    |\n|                    |\n|                    |\n"
                "|                    |\n|                    |\n|                    |\n+--------------------+\n"
                "== 2 == cursor 1,0\n+--------------------+\n|Job not found       |\n"
                "|                    |\n|                    |\n|                    |\n|                    |\n"
                "|                    |\n|                    |\n|                    |\n+--------------------+\n");
  EXPECT_NE(TraceText().find("out of input\n"), std::string::npos);
}

// The trace has no engine line between the run and the key, so the program stops at the banner
// before it tries to load the job. The file's content is no valid program, which would show if it
// were loaded.
TEST_F(Pdt, DosVersion3ShowsTheBannerAndEndsAfterAKey) {
  Write("HL_HHT.EXE", "not to be touched");
  EXPECT_EQ(Run("key x\n", {"taskel.exe", "HL_HHT.EXE"}, {"--dos-version", "3"}), 1);
  EXPECT_NE(Screens().find("|taskel job engine   |"), std::string::npos);
  EXPECT_EQ(TraceText(), "run taskel.exe HL_HHT.EXE\nkey 0x78\nexit 1\n");
  EXPECT_EQ(Read(disk_ / "HL_HHT.EXE"), "not to be touched");
}

// This test writes no HL_HHT.EXE, yet the screen names the terminal type and not a missing job:
// the model is checked first.
TEST_F(Pdt, OtherModelIsRefused) {
  EXPECT_EQ(Run("key x\n", {"taskel.exe", "HL_HHT.EXE"}, {"--model", "0x0861"}), 1);
  EXPECT_NE(Screens().find("|Invalid portable    |\n|type (RQ-410)       |\n"), std::string::npos);
  EXPECT_NE(TraceText().find("key 0x78\n"), std::string::npos);
  EXPECT_NE(TraceText().find("exit 1\n"), std::string::npos);
}

// Without a command pdt runs plain taskel.exe, which asks for the job. ENTER ends the typed name,
// and the last key answers the message about the job that is not there. The 15 characters compared
// are exactly the first trace line with its newline.
TEST_F(Pdt, JobPromptTakesTheKeys) {
  EXPECT_EQ(Run("type AB\nkey ENTER\nkey k\n", {}), 1);
  EXPECT_NE(Screens().find("|job:AB              |\n|Job not found       |"), std::string::npos);
  EXPECT_EQ(TraceText().substr(0, 15), "run taskel.exe\n");
}

// A menu without links needs no input, so the empty script still ends with 0. The stub's "exit 0"
// stands before the taskel line because the stub only queues that command; a nested run would show
// its "run" line first.
TEST_F(Pdt, JobFileRunsItsStubThenTheEngine) {
  jobgen::JobDataBuilder data;
  data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
  jobgen::Assembler code{jobgen::kProcedures};
  std::string error;
  auto file = jobgen::BuildJobFile("MENU.EXE", data, code, &error);
  ASSERT_TRUE(file) << error;
  Write("MENU.EXE", std::string(file->begin(), file->end()));

  EXPECT_EQ(Run("", {"menu.exe"}), 0);
  std::string trace = TraceText();
  // Cut at the first engine line, so that only the hand-over from stub to taskel is compared and
  // not what the engine reports afterwards.
  EXPECT_EQ(trace.substr(0, trace.find("engine")),
            "run menu.exe\nexit 0\nrun taskel.exe MENU.EXE /lw /ff\n");
  EXPECT_NE(trace.find("engine language: English\n"), std::string::npos);
  EXPECT_EQ(trace.substr(trace.size() - 7), "exit 0\n");

  // The stub's text stands on the screen when the engine it started waits;
  // its print ends after the NUL that precedes the "$", which DOS draws.
  EXPECT_EQ(Run("key k\n", {"MENU"}, {"--dos-version", "3"}), 1);
  EXPECT_NE(Screens().find("|Loading...          |\n| taskel job engine  |"), std::string::npos);
}

// The refusal is 24 characters long: the first 20 fill row 0, the blank after "file" included, and
// "name" wraps onto row 1. No program ran, so the status stays at 1.
TEST_F(Pdt, UnknownProgramsAreRefused) {
  EXPECT_EQ(Run("", {"format.com", "c:"}), 1);
  EXPECT_EQ(TraceText(), "refused format.com c:\n");
  EXPECT_EQ(LastScreen()[0], "Bad command or file ");
  EXPECT_EQ(LastScreen()[1], Pad("name"));
}

TEST_F(Pdt, AnErrorEndLeavesTheLastScreenOnStandardError) {
  EXPECT_EQ(Run("key k\n", {"taskel.exe", "NOPE"}), 1);
  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the
  // remaining rows of the screen open.
  EXPECT_EQ(ErrorText().rfind("pdt: status 1: the program \"taskel.exe NOPE\" ended with status 1; its screen at "
                              "the last wait for input:\n"
                              "+--------------------+\n|Job not found       |\n",
                              0),
            0u)
      << ErrorText();
  // A script that runs out says so, and no more.
  EXPECT_EQ(Run("", {"taskel.exe", "NOPE"}), 124);
  EXPECT_EQ(ErrorText(), "pdt: status 124: the script ran out while the program waited for input\n");
}

TEST_F(Pdt, CommandAfterTheOptionsMarker) {
  EXPECT_EQ(Run("", {"--", "taskel.exe", "NOPE"}), 124);
  EXPECT_EQ(TraceText().rfind("run taskel.exe NOPE\n", 0), 0u);
}

// The help goes to standard output, so it is read through a pipe here. If the pipe cannot be
// opened, help stays empty and the first loop fails for each word.
TEST_F(Pdt, HelpNamesItsArgumentsInWords) {
  std::string help;
  if (std::FILE* pipe = popen((PdtPath() + " --help").c_str(), "r")) {
    char block[4096];
    for (size_t count; (count = std::fread(block, 1, sizeof block, pipe)) > 0;) help.append(block, count);
    pclose(pipe);
  }
  for (const char* word : {"--disk DIR ", "--script FILE ", "--clock YYYY-MM-DDTHH:MM:SS ", "--dos-version N ",
                           "--append ", "--record FILE ", "--coverage FILE "}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  help = help.substr(0, help.find("COMMAND and its ARGs"));  // the options, not the script lines
  for (const char* metavar : {"TEXT", ":DIR", "INT", "[0 - 255]"}) {
    EXPECT_EQ(help.find(metavar), std::string::npos) << metavar << "\n" << help;
  }
}

// Options, option values and script lines that cannot be understood all end with 2, apart from the
// 1 of a failed program. An option before the command word, as in "-x taskel.exe", is taken as
// pdt's own. Help and version run no session and end with 0.
TEST_F(Pdt, UsageErrors) {
  EXPECT_EQ(Run("", {"--bogus"}), 2);
  EXPECT_NE(ErrorText().find("unknown option --bogus"), std::string::npos);
  EXPECT_EQ(Run("", {"-x", "taskel.exe"}), 2);
  EXPECT_EQ(Run("press x\n", {}), 2);
  EXPECT_EQ(Run("", {}, {"--clock", "2024-13-01T00:00:00"}), 2);
  EXPECT_EQ(Run("", {}, {"--serial", "usb"}), 2);
  EXPECT_EQ(Run("", {}, {"--model", "xyz"}), 2);
  EXPECT_EQ(Spawn({PdtPath(), "--help"}), 0);
  EXPECT_EQ(Spawn({PdtPath(), "--version"}), 0);
}

}  // namespace
}  // namespace terminal::testing
