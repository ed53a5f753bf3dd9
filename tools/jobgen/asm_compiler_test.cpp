/*
 * Builds whole jobs from source text that holds one assembly procedure, then checks the result at
 * three points: the bytes in the code block, the message for a refused line, and the debug
 * information. Job() wraps the lines under test in the smallest job that runs them, and
 * BuildJobFromSource takes it through the full build. Accepted jobs are read back through
 * CheckJobFile, so the bytes compared come from the finished file.
 */
#include "tools/jobgen/asm_compiler.h"

#include <gtest/gtest.h>

#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"

namespace jobgen {
namespace {

std::string Job(const std::string& lines) {
  return "job T { }\nvar count word\nnode 1 Go program { procedure Go }\nlink 1 Go -> Go default\n"
         "proc Go asm {\n" + lines + "\n}\n";
}

// The instructions that the assembly form writes, and the bytes they give.
TEST(AsmCompiler, EachOperandShapeAssembles) {
  const struct {
    const char* line;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"push word [bp+4]", {0xFF, 0x76, 0x04}},
      {"push word [si-2]", {0xFF, 0x74, 0xFE}},
      {"push word [si]", {0xFF, 0x34}},
      {"mov word [count], 0x1234", {0xC7, 0x06, 0xE6, 0x2B, 0x34, 0x12}},
      {"mov dx, [count+2]", {0x8B, 0x16, 0xE8, 0x2B}},
      {"mov [0x3000], ax", {0xA3, 0x00, 0x30}},
      {"cmp word [count], -1", {0x83, 0x3E, 0xE6, 0x2B, 0xFF}},
      {"cmp al, 200", {0x3C, 0xC8}},
      {"add sp, -2", {0x83, 0xC4, 0xFE}},
      {"int 0x61", {0xCD, 0x61}},
      {"lib GetKey", {0xB8, 0x02, 0x12, 0xCD, 0x62}},
  };
  for (const auto& c : cases) {
    std::string err;
    std::optional<BuiltJob> job = BuildJobFromSource("t.job", Job(c.line), &err);
    // Stops the test on a failed build, because the next line dereferences the optional.
    ASSERT_TRUE(job) << c.line << ": " << err;
    CheckReport report = CheckJobFile(job->bytes);
    EXPECT_TRUE(report.problems.empty()) << c.line;
    const std::vector<uint8_t>& code = report.tables.parts.code;
    ASSERT_GE(code.size(), kProcedures + c.bytes.size());
    // Compares only the start of the procedure, at kProcedures; the size check above keeps the
    // comparison inside the code.
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), code.begin() + kProcedures)) << c.line;
  }
}

TEST(AsmCompiler, MistakesAreRefusedAtTheLine) {
  const struct {
    const char* lines;
    const char* message;
  } cases[] = {
      {"movv ax, 1", "t.job:6:1: unknown instruction 'movv'"},
      {"mov cx, [count]", "'mov' with these operands is no job code form"},
      {"jmp nowhere", "unknown label 'nowhere'"},
      {"here:\nhere:", "label 'here' is bound twice"},
      {"push word [bp+200]", "the displacement 200 does not fit a signed byte"},
      {"add sp, 300", "the immediate 300 does not fit this form (-128 to 127)"},
      {"lib GetKeys", "unknown lib function 'GetKeys' (did you mean 'GetKey'?)"},
      {"mov ax, [counts]", "unknown variable 'counts' (did you mean 'count'?)"},
      {"push word [bp", "expected ']'"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(BuildJobFromSource("t.job", Job(c.lines), &err)) << c.lines;
    // Looks for a part of the error text, so a case may leave out the position that comes before
    // the message.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.lines << "\n" << err;
  }
}

}  // namespace
}  // namespace jobgen

namespace jobgen {
namespace {

// The debug information gives each instruction line its code, and an
// assembly routine no frame that it may not have.
TEST(AsmCompiler, EachLineHasItsCodeInTheDebugInformation) {
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource("t.job", Job("  lib GetKey\nagain:\n  jmp again"), &err);
  ASSERT_TRUE(job) << err;
  const DebugRoutine& routine = job->debug.routines.at(0);
  EXPECT_EQ(routine.name, "Go");
  EXPECT_FALSE(routine.framed);
  EXPECT_EQ(routine.entry, kProcedures);
  EXPECT_EQ(routine.end, kProcedures + 5 + 3);
  std::vector<std::pair<uint16_t, int>> lines;
  for (const DebugLine& line : job->debug.lines) {
    if (line.code < routine.end) lines.emplace_back(line.code, line.line);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<uint16_t, int>>{{kProcedures, 6}, {kProcedures + 5, 8}}));
}

}  // namespace
}  // namespace jobgen
