// pdt --check-code on small jobs that make one fault each: reported once
// with node, CS:IP and procedure, on standard error and in the trace, and
// the scripted run ends with its status; the same jobs without the option
// run as they always did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/device/code_checker.h"
#include "terminal/device/session_status.h"
#include "testing/pdt_test_support.h"
#include "testing/tmux_test_support.h"
#include "tools/jobgen/job_file.h"

namespace terminal::testing {
namespace {

constexpr int kOutOfInput = 124;
constexpr int kCodeFaultStatus = EndingStatus(Ending::kCodeFault);

class CheckCode : public PdtSession {
 protected:
  // A job T.EXE whose start node P runs `procedure`, then waits in a poll
  // loop in node Wait.
  std::string Source(const std::string& procedure, const std::string& variables) {
    return "job T { file \"T.EXE\" }\n" + variables +
           "node 1 P program { procedure P }\nnode 2 Wait program { procedure Wait }\n"
           "node 3 Menu menu { text \"M\" }\n"
           "link 1 P -> Wait default\nlink 2 Wait -> Wait default\n"
           "proc P { " + procedure + " }\nproc Wait { while KeyPressed() == 0 {} }\n";
  }
  int RunChecked(bool check) {
    std::vector<std::string> options;
    if (check) options.push_back("--check-code");
    return Run("", {"taskel.exe", "T.EXE"}, options);
  }
  int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
};

TEST_F(CheckCode, EachFaultOfALibCallIsReportedOnceAndEndsTheScriptedRun) {
  const struct {
    const char* what;
    const char* procedure;
    const char* variables;
    const char* report;
    int unchecked = kOutOfInput;  // the status without --check-code
  } cases[] = {
      {"strcpy to address 0", "strcpy(0, \"abc\")", "", "strcpy is given a null pointer (argument 1)"},
      {"a text variable written past its end", "strcpy(name, \"too long\") PutString(other)",
       "var name text 4\nvar other text 8\n", "strcpy writes 9 bytes at "},
      {"memset over the job data area", "memset(0x2AF0, 0, 10240)", "",
       "memset writes 10240 bytes at 2AF0, into the job's messages and tables", 0},
      {"a write into the engine's streams", "memset(0x1000, 1, 4)", "",
       "memset writes 4 bytes at 1000, into the engine's data at 1000"},
      {"a write into the first bytes of the segment", "strcpy(4, \"x\")", "",
       "strcpy writes 2 bytes at 0004, into the first bytes of the data segment"},
      {"a heap block written past its end", "block = malloc(8) strcpy(block, \"0123456789\")", "var block word\n",
       "strcpy writes 11 bytes at "},
      {"LongDiv by zero", "q = LongDiv(100, 0)", "var q long\n", "LongDiv divides by zero"},
      {"FloatDiv by zero", "q = FloatDiv(0x3F800000, 0)", "var q long\n", "FloatDiv divides by zero"},
      {"fprintf to a null stream", "fprintf(0, \"x\")", "", "fprintf is given a null stream (argument 1)"},
      {"an unknown node name", "GetMenuLastKey(\"Nope\")", "",
       "GetMenuLastKey is given the unknown node name \"Nope\" (argument 1)"},
      {"an interrupt that nothing serves", "CallInterrupt(0x99, 0, 0, 0, 0)", "",
       "CallInterrupt calls interrupt 99h, which nothing serves"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteJob(Source(c.procedure, c.variables)));
    EXPECT_EQ(RunChecked(false), c.unchecked);
    EXPECT_EQ(ErrorText().find("check-code"), std::string::npos) << ErrorText();

    EXPECT_EQ(RunChecked(true), kCodeFaultStatus);
    std::string err = ErrorText();
    EXPECT_EQ(CountOf(err, "pdt: check-code: "), 1) << err;
    EXPECT_NE(err.find(c.report), std::string::npos) << err;
    EXPECT_NE(err.find("; node P, "), std::string::npos) << err;
    EXPECT_NE(err.find(", the procedure at 0058"), std::string::npos) << err;
    EXPECT_NE(TraceText().find("check-code: " + std::string(c.report)), std::string::npos) << TraceText();
  }
}

TEST_F(CheckCode, DestinationsInsideTheirObjectsPass) {
  ASSERT_TRUE(WriteJob(Source("strcpy(name, \"abc\") strcat(name, \"d\") block = malloc(8) "
                              "strcpy(block, \"0123456\") free(block) sprintf(other, \"%d\", 12345) "
                              "memset(other, 0, 8) q = LongDiv(100, 7) GetMenuLastKey(\"Menu\") "
                              "f = fopen(\"x.txt\", \"w\") fprintf(f, \"x\") fclose(f) "
                              "r_ax = 0x0200 r_dx = 0x0305 int86(0x10, &r_ax, &r_ax)",
                              "var name text 5\nvar other text 8\nvar block word\nvar q long\nvar f word\n"
                              // The REGS of int86: word variables in a row, filled as a whole.
                              "var r_ax word\nvar r_bx word\nvar r_cx word\nvar r_dx word\n"
                              "var r_si word\nvar r_di word\nvar r_cflag word\n")));
  EXPECT_EQ(RunChecked(true), kOutOfInput) << ErrorText();
  EXPECT_EQ(ErrorText().find("check-code"), std::string::npos) << ErrorText();
}

// With the job's debug file the report names the variable, the procedure
// and the source line; a text that runs into a word variable after it is
// found with it and without it.
TEST_F(CheckCode, TheDebugFileNamesVariableProcedureAndLine) {
  Write("t.job", Source("count = 1\n  strcpy(name, \"abcdef\")", "var name text 4\nvar count word\n"));
  const std::string jobgen = PdtPath().substr(0, PdtPath().rfind('/')) + "/jobgen";
  ASSERT_EQ(Spawn({jobgen, (disk_ / "t.job").string(), "-o", (disk_ / "T.EXE").string(), "--debug-info",
                   (disk_ / "T.elf").string()}),
            0);
  EXPECT_EQ(RunChecked(true), kCodeFaultStatus);
  EXPECT_NE(ErrorText().find("strcpy writes 7 bytes at "), std::string::npos) << ErrorText();
  EXPECT_NE(ErrorText().find(", the procedure at 0058"), std::string::npos) << ErrorText();
  EXPECT_EQ(Run("", {"taskel.exe", "T.EXE"}, {"--check-code", "--debug-info", (disk_ / "T.elf").string()}),
            kCodeFaultStatus);
  std::string err = ErrorText();
  EXPECT_NE(err.find(", past the end of the job variable name at "), std::string::npos) << err;
  // The call stands on line 10: the job, two variables, three nodes, two
  // links, then the procedure's first line.
  EXPECT_NE(err.find("; node P, "), std::string::npos) << err;
  EXPECT_NE(err.find("t.job:10)\n"), std::string::npos) << err;
  EXPECT_NE(err.find(", in P ("), std::string::npos) << err;
}

// Job code of its own, as an assembler writes it: stores into the job
// struct and a stack that runs past its area.
TEST_F(CheckCode, StoresOfJobCodeAndTheStackAreChecked) {
  const struct {
    const char* what;
    void (*code)(jobgen::Assembler&, uint16_t struct_address);
    const char* report;
  } cases[] = {
      {"a store into the job struct",
       [](jobgen::Assembler& code, uint16_t s) {
         code.MovImm(jobgen::Reg::kAX, 0);
         code.MovMemReg(static_cast<uint16_t>(s + 200), jobgen::Reg::kAX);
         code.Ret();
       },
       "job code writes 2 bytes at "},
      {"pushes past the stack's area",
       [](jobgen::Assembler& code, uint16_t) {
         jobgen::Label again = code.NewLabel("again");
         code.Bind(again);
         code.Push(jobgen::Reg::kAX);
         code.Jmp(again);
       },
       "the stack runs past its area 6000..67FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jobgen::JobDataBuilder data;
    jobgen::Assembler code{jobgen::kProcedures};
    data.AddNode(1, jobgen::NodeType::kProgram, "P");
    data.AddProperty(6, 1, 1, code.Here());
    std::string error;
    // The struct lies last: its address is known once the data is laid out.
    auto laid = data.Finish(&error);
    ASSERT_TRUE(laid) << error;
    c.code(code, laid->struct_address);
    auto file = jobgen::BuildJobFile("T.EXE", data, code, &error);
    ASSERT_TRUE(file) << error;
    Write("T.EXE", std::string(file->begin(), file->end()));
    EXPECT_EQ(RunChecked(true), kCodeFaultStatus);
    std::string err = ErrorText();
    EXPECT_EQ(CountOf(err, "pdt: check-code: "), 1) << err;
    EXPECT_NE(err.find(c.report), std::string::npos) << err;
    EXPECT_NE(err.find("; node P, "), std::string::npos) << err;
  }
}

// In the terminal UI the job goes on: the fault shows on the status line
// and follows on standard error when the UI ends; it decides the status.
using CheckCodeUi = TmuxTest;

TEST_F(CheckCodeUi, TheFaultShowsOnTheStatusLine) {
  ASSERT_EQ(BuildJob("T.EXE", "job T { file \"T.EXE\" }\nvar q long\nnode 1 P program { procedure P }\n"
                              "node 2 M menu { text \"MENU\" }\nlink 1 P -> M default\nlink 2 M -> M key any\n"
                              "proc P { q = LongDiv(1, 0) }\n"),
            "0\n");
  Start(Program("pdt") + " --disk " + disk_.string() + " --check-code taskel.exe T.EXE 2>" +
            (disk_ / "err").string(),
        120);
  ASSERT_TRUE(WaitFor("MENU")) << Pane();
  ASSERT_TRUE(WaitFor("check-code: LongDiv divides by zero; node P")) << Pane();
  Keys("C-q");
  ASSERT_EQ(WaitForExit(), std::to_string(kCodeFaultStatus) + "\n");
  std::string err = ReadFile(disk_ / "err");
  EXPECT_NE(err.find("pdt: check-code: LongDiv divides by zero; node P, "), std::string::npos) << err;
  EXPECT_NE(err.find("pdt: status 123: --check-code found a fault of job code"), std::string::npos) << err;
}

}  // namespace
}  // namespace terminal::testing
