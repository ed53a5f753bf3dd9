// The terminal UI's debug pane in a real terminal: pdt in a tmux pane, the
// pane's keys sent to it, what it shows read back. Skipped where tmux is
// missing.
#include <gtest/gtest.h>

#include <string>

#include "testing/tmux_test_support.h"
#include "tools/jobgen/debug_info_writer.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_file.h"

namespace terminal::testing {
namespace {

// A menu whose any-key link runs a procedure that fills a text variable.
constexpr char kSource[] =
    "job TEA { file \"TEA.EXE\" start Prog }\n"      // 1
    "var count word = 3\n"                           // 2
    "var name text 12 = \"tea\"\n"                   // 3
    "node 1 Prog program { procedure Count }\n"      // 4
    "node 2 Menu menu { text \"Menu\" }\n"           // 5
    "node 3 Done program { procedure Name }\n"       // 6
    "node 4 Qty collect { settings {\n"              // 7
    "  data_type text capacity 8 input keypad\n"     // 8
    "} }\n"                                          // 9
    "link 1 Prog -> Menu condition\n"                // 10
    "link 2 Menu -> Done key any\n"                  // 11
    "link 3 Done -> Menu default\n"                  // 12
    "proc Count { count = atoi(\"0\") }\n"           // 13
    "proc Name {\n"                                  // 14
    "  strcpy(name, \"coffee\")\n"                   // 15
    "}\n"                                            // 16
    "event {\n"                                      // 17
    "  on link 1 { return 1 }\n"                     // 18
    "}\n";                                           // 19

class DebugPaneUi : public TmuxTest {
 protected:
  // The job and its debug file on the disk; the source beside them.
  void BuildJob() {
    std::string err;
    auto job = jobgen::BuildJobFromSource("TEA.job", kSource, &err);
    ASSERT_TRUE(job) << err;
    WriteDiskFile("TEA.EXE", std::string(job->bytes.begin(), job->bytes.end()));
    auto parts = jobgen::ParseJobFile(job->bytes, &err);
    ASSERT_TRUE(parts) << err;
    std::vector<uint8_t> elf = jobgen::WriteDebugFile(job->debug, parts->code, parts->data, disk_.string());
    WriteDiskFile("TEA.elf", std::string(elf.begin(), elf.end()));
    WriteDiskFile("TEA.job", kSource);
  }
  void StartPdt() {
    Start(Program("pdt") + " --disk " + disk_.string() + " --debug-info " + (disk_ / "TEA.elf").string() +
              " taskel.exe TEA.EXE",
          110, 40);
  }
};

TEST_F(DebugPaneUi, ShowsWhereTheJobIsItsVariablesAndRegisters) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux cannot start";
  BuildJob();
  StartPdt();
  ASSERT_TRUE(WaitFor("Menu")) << Pane();
  EXPECT_EQ(Pane().find("debug  F9 hide"), std::string::npos);
  Keys("F9");
  ASSERT_TRUE(WaitFor("debug  F9 hide  F10 step  F11 next node  F12 continue  ^B break at a node")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("node   Menu (2)   last link #1 Prog -> Menu: condition"), std::string::npos) << pane;
  EXPECT_NE(pane.find("vars   count=0 name=\"tea\""), std::string::npos) << pane;
  EXPECT_NE(pane.find("values Qty=\"\""), std::string::npos) << pane;
  EXPECT_NE(pane.find("regs   AX="), std::string::npos) << pane;
  EXPECT_NE(pane.find("       CS="), std::string::npos) << pane;
  Keys("F9");
  ASSERT_TRUE(WaitForGone("debug  F9 hide")) << Pane();
  Keys("C-q");
  EXPECT_EQ(WaitForExit(), "124\n");
}

// F10 stops at the next instruction of job code, which the key then runs:
// the listing marks CS:IP under its procedure and source line; F10 steps
// one instruction, F12 goes on; ^B stops when a node starts.
TEST_F(DebugPaneUi, StepsInstructionsAndStopsAtANode) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux cannot start";
  BuildJob();
  StartPdt();
  ASSERT_TRUE(WaitFor("Menu")) << Pane();
  Keys("F10");
  ASSERT_TRUE(WaitFor("running: stops at the next instruction of job code")) << Pane();
  Keys("x");
  ASSERT_TRUE(WaitFor("stopped after one instruction")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("node   Done (3)   last link #2 Menu -> Done: any key"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Name (TEA.job:14)  proc Name {"), std::string::npos) << pane;
  // The procedure's first instruction, at IP.
  size_t ip = pane.find("IP=");
  ASSERT_NE(ip, std::string::npos) << pane;
  EXPECT_NE(pane.find("=> " + pane.substr(ip + 3, 4) + "  push bp"), std::string::npos) << pane;
  Keys("F10");
  ASSERT_TRUE(WaitFor("mov bp, sp")) << Pane();
  pane = Pane();
  EXPECT_NE(pane.substr(pane.find("=> "), 20).find("mov bp, sp"), std::string::npos) << pane;
  Keys("F12");
  ASSERT_TRUE(WaitFor("name=\"coffee\"")) << Pane();
  Keys("C-b");
  ASSERT_TRUE(WaitFor("stop when node starts")) << Pane();
  Keys("Done Enter");
  ASSERT_TRUE(WaitFor("stops when node Done starts")) << Pane();
  Keys("y");
  ASSERT_TRUE(WaitFor("stopped: node Done starts")) << Pane();
  Keys("F12");
  ASSERT_TRUE(WaitFor("running")) << Pane();
  Keys("C-q");
  EXPECT_EQ(WaitForExit(), "124\n");
}

// pdt --gdb in the terminal UI: the status line says how to start gdb
// while pdt waits for it, and Ctrl-C still ends the session.
TEST_F(DebugPaneUi, WaitingForGdbShowsTheCommandLineAndCtrlCEnds) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux cannot start";
  BuildJob();
  Start(Program("pdt") + " --disk " + disk_.string() + " --gdb 127.0.0.1:0 --debug-info " +
            (disk_ / "TEA.elf").string() + " taskel.exe TEA.EXE",
        200, 40);
  // pdt prints the line before the UI takes the terminal, then the UI's
  // status line shows it.
  ASSERT_TRUE(WaitFor("Esc    abort (0x84)")) << Pane();
  ASSERT_TRUE(WaitFor("  waiting for gdb on 127.0.0.1:")) << Pane();
  EXPECT_NE(Pane().find("gdb -ex 'file " + (disk_ / "TEA.elf").string() + "' -ex 'target remote 127.0.0.1:"),
            std::string::npos)
      << Pane();
  Keys("C-c");
  EXPECT_EQ(WaitForExit(), "130\n");
}

}  // namespace
}  // namespace terminal::testing
