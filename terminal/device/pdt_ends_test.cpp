// How pdt ends when it cannot go on: job code that never waits, scripts
// that cannot be used. Each ends with its status and a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/pdt_test_support.h"
#include "tools/jobgen/job_file.h"

namespace terminal::testing {
namespace {

class PdtEnds : public PdtSession {
 protected:
  // Runs pdt with `args`; returns the status, with standard error in *err.
  // `input`, when given, comes on standard input through a pipe (it must
  // fit in the pipe's buffer).
  int RunCapturing(std::vector<std::string> args, std::string* err, const std::string* input = nullptr) {
    std::vector<std::string> words = {PdtPath(), "--disk", disk_.string(), "--trace", (disk_ / "trace.txt").string()};
    words.insert(words.end(), args.begin(), args.end());
    int status = Spawn(words, (disk_ / "stderr.txt").string(), input);
    *err = ErrorText();
    return status;
  }

  // A job of one program node `name` whose procedure never returns with
  // `spin` (returns at once otherwise), with a default link back to itself
  // when `loop` is set.
  void WriteJob(const std::string& name, bool spin, bool loop) {
    jobgen::JobDataBuilder data;
    jobgen::Assembler code{jobgen::kProcedures};
    data.AddNode(1, jobgen::NodeType::kProgram, name);
    data.AddProperty(6, 1, 1, code.Here());
    if (spin) {
      jobgen::Label again = code.NewLabel("again");
      code.Bind(again);
      code.Nop();
      code.Jmp(again);
    } else {
      code.Ret();
    }
    if (loop) data.AddLink({1, 1, 1, 0, 0x01, 0});
    std::string error;
    auto file = jobgen::BuildJobFile("STALL.EXE", data, code, &error);
    ASSERT_TRUE(file) << error;
    Write("STALL.EXE", std::string(file->begin(), file->end()));
  }
};

TEST_F(PdtEnds, JobThatNeverWaitsEndsAtTheStallLimit) {
  struct Case {
    const char* node;
    bool spin;  // job code that never returns, or a node that links to itself
  };
  for (Case c : {Case{"Spin", true}, Case{"Loop", false}}) {
    SCOPED_TRACE(c.node);
    WriteJob(c.node, c.spin, !c.spin);
    Write("script.txt", "");
    std::string err;
    int status = RunCapturing({"--script", (disk_ / "script.txt").string(), "--stall-limit", "0.2", "taskel.exe",
                               "STALL.EXE"},
                              &err);
    EXPECT_EQ(status, 124);
    std::string where = std::string("node ") + c.node + " at ";
    EXPECT_NE(err.find("pdt: status 124: the program ran 0.2 s without waiting for input: " + where), std::string::npos) << err;
    EXPECT_NE(TraceText().find("stalled " + where), std::string::npos);
  }
}

// A program is read through the disk as every file is: a link placed in the
// disk does not run, even to a sound job file.
TEST_F(PdtEnds, ALinkedProgramDoesNotRun) {
  WriteJob("Menu", false, false);
  std::filesystem::create_symlink(disk_ / "STALL.EXE", disk_ / "LINK.EXE");
  Write("script.txt", "");
  std::string err;
  RunCapturing({"--script", (disk_ / "script.txt").string(), "LINK.EXE"}, &err);
  EXPECT_NE(TraceText().find("refused LINK.EXE"), std::string::npos) << TraceText();
  EXPECT_EQ(TraceText().find("run LINK.EXE"), std::string::npos);
  RunCapturing({"--script", (disk_ / "script.txt").string(), "taskel.exe", "LINK.EXE"}, &err);
  EXPECT_NE(TraceText().find("failed!"), std::string::npos) << TraceText();
}

TEST_F(PdtEnds, ScriptsThatCannotBeUsedAreUsageErrors) {
  std::filesystem::create_directory(disk_ / "folder");
  Write("nul.txt", std::string("key a\n\0key b\n", 13));
  Write("control.txt", "key a\nkey \x1b[2J\x07\n");
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {(disk_ / "folder").string(), "is a directory"},
      {(disk_ / "missing.txt").string(), "cannot read the script"},
      {(disk_ / "nul.txt").string(), "is not text"},
      {(disk_ / "control.txt").string(), "line 2: unknown key \"\\x1B[2J\\x07\"\n    key \\x1B[2J\\x07\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string err;
    EXPECT_EQ(RunCapturing({"--script", c.script}, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
  }
  if (::geteuid() != 0) {
    Write("locked.txt", "key a\n");
    std::filesystem::permissions(disk_ / "locked.txt", std::filesystem::perms::none);
    std::string err;
    EXPECT_EQ(RunCapturing({"--script", (disk_ / "locked.txt").string()}, &err), 2);
    EXPECT_NE(err.find("cannot read the script"), std::string::npos) << err;
  }
}

// A script from a pipe is read as the session goes: the events before a
// line that cannot be used are played, and that line ends the session with
// a usage error's status and message. A file with the same lines is
// refused before anything runs.
TEST_F(PdtEnds, APipedScriptEndsAtItsFirstBadLine) {
  const std::string script = "key a\nkey \x1b[2J\n";
  Write("bad.txt", script);
  struct Case {
    bool piped;
    bool ran;  // the session started and took the first key
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.piped);
    std::string err;
    std::vector<std::string> args = {"--script", c.piped ? "-" : (disk_ / "bad.txt").string(), "taskel.exe"};
    EXPECT_EQ(RunCapturing(args, &err, c.piped ? &script : nullptr), 2);
    std::string name = c.piped ? "-" : (disk_ / "bad.txt").string();
    EXPECT_NE(err.find("pdt: " + name + ": line 2: unknown key \"\\x1B[2J\"\n    key \\x1B[2J\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    EXPECT_EQ(TraceText().find("key 0x61") != std::string::npos, c.ran) << TraceText();
    EXPECT_EQ(TraceText().find("script error") != std::string::npos, c.ran) << TraceText();
    std::filesystem::remove(disk_ / "trace.txt");
  }
}

}  // namespace
}  // namespace terminal::testing
