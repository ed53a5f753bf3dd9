// jobgen --debug-info: the job file stays as it is, and what readelf and
// gdb read from the debug file matches the job's code and source.
#include "tools/jobgen/debug_info_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_file.h"

namespace jobgen {
namespace {

// Line numbers matter: the tests name them.
constexpr char kSource[] =
    "job T { file \"T.EXE\" start Prog }\n"                 // 1
    "var count word = 3\n"                                  // 2
    "var total long\n"                                      // 3
    "var name text 12 = \"tea\"\n"                          // 4
    "node 1 Prog program { procedure Count }\n"             // 5
    "node 2 Menu menu { text \"x\" }\n"                     // 6
    "link 1 Prog -> Menu condition\n"                       // 7
    "link 2 Menu -> Prog key any\n"                         // 8
    "proc Count {\n"                                        // 9
    "  while count != 0 {\n"                                // 10
    "    count = atoi(\"0\")\n"                             // 11
    "  }\n"                                                 // 12
    "  total = count + 5\n"                                 // 13
    "}\n"                                                   // 14
    "proc Other { strcpy(name, \"x\") }\n"                  // 15
    "event {\n"                                             // 16
    "  on link 1 { return 1 }\n"                            // 17
    "}\n";                                                  // 18

// Runs the command in a subshell, so that the redirection covers each part of it, also what
// follows a semicolon. Standard output and errors come back mixed in one string. The exit status
// is dropped, so a caller that needs it must have the command print it; if the pipe cannot be
// opened the result is empty.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Gives each test a directory holding a fresh t.job and runs the built jobgen there as a command.
// The process id in the name keeps test processes that run side by side apart. Commands change
// into the directory first, so the source is named plainly as t.job, the name that the expected
// outputs contain.
class DebugInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("debug_info_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the source is fully written
    // before jobgen reads it.
    std::ofstream(dir_ / "t.job") << kSource;
  }
  void TearDown() override {
    // With an error code, a cleanup that fails does not throw.
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  static std::string Jobgen() {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    return std::string(build != nullptr ? build : "BUILD") + "/bin/jobgen";
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Builds t.job into T.EXE and t.elf in the test's directory.
  void BuildWithDebugInfo() {
    ASSERT_EQ(std::system(("cd " + dir_.string() + " && " + Jobgen() + " t.job -o T.EXE --debug-info t.elf").c_str()), 0);
  }
  std::filesystem::path dir_;
};

TEST_F(DebugInfoTest, TheJobFileIsTheSameByteForByte) {
  ASSERT_EQ(std::system(("cd " + dir_.string() + " && " + Jobgen() + " t.job -o plain.EXE").c_str()), 0);
  BuildWithDebugInfo();
  EXPECT_EQ(Read("T.EXE"), Read("plain.EXE"));
  // Read returns an empty string for a file that is not there, so this also checks that the debug
  // file was written.
  EXPECT_FALSE(Read("t.elf").empty());
}

TEST_F(DebugInfoTest, AnUnwritableDebugFileFailsTheBuild) {
  // The directory nowhere is never created, so the file cannot be opened.
  std::string command = "cd " + dir_.string() + " && " + Jobgen() + " t.job -o T.EXE --debug-info nowhere/t.elf";
  // The echo follows a semicolon and so runs after a failure too, printing jobgen's exit status
  // into the output.
  std::string output = Output(command + "; echo status $?");
  EXPECT_NE(output.find("jobgen: cannot write nowhere/t.elf"), std::string::npos) << output;
  EXPECT_NE(output.find("status 1"), std::string::npos) << output;
}

// readelf decodes the line table: each statement's line starts where its
// code does, as the compiler laid it out.
TEST_F(DebugInfoTest, TheLineTableMapsCodeToSourceLines) {
  BuildWithDebugInfo();
  std::string err;
  // The same source is built again in this process to get at its DebugRecord. Comparing it with
  // t.elf relies on both builds laying out the code alike.
  std::optional<BuiltJob> job = BuildJobFromSource("t.job", kSource, &err);
  ASSERT_TRUE(job) << err;
  const DebugRecord& debug = job->debug;
  ASSERT_EQ(debug.routines.size(), 4u);  // Count, Other, event, on_link_1
  EXPECT_EQ(debug.routines[0].name, "Count");
  EXPECT_EQ(debug.routines[3].name, "on_link_1");
  // The parent is an index into routines: 2 is the event procedure.
  EXPECT_EQ(debug.routines[3].parent, 2);
  std::string decoded = Output("readelf --debug-dump=decodedline " + (dir_ / "t.elf").string());
  char row[64];
  // Count's prologue on line 9, its while on 10 right after the prologue,
  // the closing brace's epilogue on 14.
  for (auto [line, code] : {std::pair{9, debug.routines[0].entry}, std::pair{10, uint16_t(debug.routines[0].entry + 3)},
                            std::pair{14, debug.routines[0].epilogue}, std::pair{15, debug.routines[1].entry},
                            std::pair{17, debug.routines[3].entry}}) {
    // Count's first row, for example, is "t.job 9 0x10058": code offset 0x58 at the flat code
    // base.
    std::snprintf(row, sizeof row, "t.job %d 0x%x", line, 0x10000 + code);
    std::string squeezed;
    // readelf pads its columns; runs of spaces shrink to one so that the row can be found as plain
    // text.
    for (char c : decoded) {
      if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
      squeezed += c;
    }
    EXPECT_NE(squeezed.find(row), std::string::npos) << row << "\n" << decoded;
  }
  std::string info = Output("readelf --debug-dump=info " + (dir_ / "t.elf").string());
  // count's address holds its initial value in the job file's data.
  std::optional<JobFileParts> parts = ParseJobFile(job->bytes, &err);
  ASSERT_TRUE(parts) << err;
  ASSERT_EQ(debug.variables[0].name, "count");
  uint16_t address = debug.variables[0].address;
  ASSERT_GE(address, kJobDataBase);
  // Variable addresses are data-segment offsets, while the file's block starts at kJobDataBase.
  // The low byte of the word comes first, so it alone holds the 3.
  EXPECT_EQ(parts->data.at(address - kJobDataBase), 3);
  // The bare offset is expected, which holds as long as kDebugDataBase is 0. The closing
  // parenthesis keeps a longer address from matching.
  std::snprintf(row, sizeof row, "DW_OP_addr: %x)", address);
  EXPECT_NE(info.find(row), std::string::npos) << info;
  EXPECT_NE(info.find("DW_AT_upper_bound : 11"), std::string::npos) << info;  // name: char[12]
}

TEST_F(DebugInfoTest, GdbReadsFunctionsVariablesAndLines) {
  // A probe: where gdb is absent or cannot start, the test is skipped instead of failing.
  if (std::system("gdb --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdb cannot start";
  BuildWithDebugInfo();
  // The job never runs. gdb resolves the breakpoints and reads initial values from the file's
  // .data, and -nx keeps a user's own settings out of the output.
  std::string output = Output("cd " + dir_.string() +
                              " && gdb -nx -batch -ex 'file t.elf' -ex 'info line Count' -ex 'break Count' "
                              "-ex 'break t.job:17' -ex 'break event' -ex 'ptype name' -ex 'ptype total' "
                              "-ex 'print count' -ex 'print name' -ex 'print sizeof(count)' -ex 'info symbol 0x1004f'");
  EXPECT_NE(output.find("Line 9 of \"t.job\" starts at address 0x10058 <Count>"), std::string::npos) << output;
  EXPECT_NE(output.find("Breakpoint 1 at 0x1005b: file t.job, line 10."), std::string::npos) << output;
  EXPECT_NE(output.find(", line 17."), std::string::npos) << output;
  // Breakpoints are numbered in command order, so the third is the one on event.
  EXPECT_NE(output.find("Breakpoint 3 at"), std::string::npos) << output;
  EXPECT_NE(output.find("type = char [12]"), std::string::npos) << output;
  EXPECT_NE(output.find("type = long"), std::string::npos) << output;
  EXPECT_NE(output.find("$1 = 3"), std::string::npos) << output;  // the initial values of the file's data
  // The $ numbers count the print commands. The text is shorter than its 12 bytes, so zero bytes
  // follow "tea".
  EXPECT_NE(output.find("$2 = \"tea\\000"), std::string::npos) << output;
  // Shows that gdb takes the job's 16-bit int from the debug file and not its own 4-byte one.
  EXPECT_NE(output.find("$3 = 2"), std::string::npos) << output;
  // No offset follows the name, so the symbol must start exactly at code offset 0x4F.
  EXPECT_NE(output.find("ReturnTrampoline in section .text"), std::string::npos) << output;
}

}  // namespace
}  // namespace jobgen
