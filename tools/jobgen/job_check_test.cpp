/*
 * Tests CheckJobFile from two sides: sound files must give no problems, and damaged ones must give
 * the expected problem. Sound input comes from the finished .EXE files in the build directory and
 * from a small job compiled in memory. Damaged input is that same small job with bytes changed,
 * found through the job header and the struct address held in the code. Where objdump is at hand,
 * the built files also have their instruction boundaries compared with its output.
 */
#include "tools/jobgen/job_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "testing/test_objdump.h"
#include "tools/jobgen/job_builder.h"

namespace jobgen {
namespace {

// Gives an empty list when TASKEL_BUILD_DIR is unset or has no jobs directory, so the caller can
// skip instead of fail. The extension match is case-sensitive.
std::vector<std::filesystem::path> BuiltJobFiles() {
  std::vector<std::filesystem::path> files;
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  if (build == nullptr) return files;
  std::filesystem::path dir = std::filesystem::path(build) / "jobs";
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".EXE") files.push_back(entry.path());
  }
  return files;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Compiles two nodes, two links, a procedure and an event handler, enough to fill the tables the
// later cases damage. A failed build is recorded as a test failure and gives an empty vector.
std::vector<uint8_t> SmallJob() {
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource(
      "t.job",
      "job T { }\nvar flag word\nnode 1 Menu menu { text \"x\" }\nnode 2 Prog program { procedure P }\n"
      "link 1 Menu -> Prog key any\nlink 2 Prog -> Menu condition\nproc P { flag = 1 }\n"
      "event { on link 2 { return 1 } }\n",
      &err);
  EXPECT_TRUE(job.has_value()) << err;
  return job ? job->bytes : std::vector<uint8_t>{};
}

TEST(JobCheckTest, EveryBuiltJobFileIsSoundAndObjdumpAgrees) {
  std::vector<std::filesystem::path> files = BuiltJobFiles();
  if (files.empty()) GTEST_SKIP() << "no job files in TASKEL_BUILD_DIR/jobs";
  for (const auto& path : files) {
    std::vector<uint8_t> file = ReadBytes(path);
    CheckReport report = CheckJobFile(file);
    for (const std::string& problem : report.problems) ADD_FAILURE() << path << ": " << problem;
    // Without objdump the soundness check above still counts; only the comparison is left out.
    if (!HaveObjdump()) continue;
    std::optional<JobFileParts> parts = ParseJobFile(file, nullptr);
    ASSERT_TRUE(parts.has_value());
    // Both decoders start at the entry stub and run to the end of the code, so their results can
    // be compared index by index.
    DecodedCode ours = DecodeJobCode(parts->code, kEntryStub);
    std::vector<DecodedLine> theirs =
        Objdump(parts->code, 0, kEntryStub, static_cast<uint32_t>(parts->code.size()));
    // Fatal on purpose: with unequal counts the loop below could index past the end of the shorter
    // list.
    ASSERT_EQ(ours.instructions.size(), theirs.size()) << path;
    for (size_t i = 0; i < theirs.size(); ++i) {
      EXPECT_EQ(ours.instructions[i].offset, theirs[i].address) << path << ": " << theirs[i].text;
      EXPECT_EQ(ours.instructions[i].length, theirs[i].length) << path << ": " << theirs[i].text;
    }
  }
}

TEST(JobCheckTest, SmallJobIsSound) {
  CheckReport report = CheckJobFile(SmallJob());
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_NE(report.listing.find("    1  Menu -> Prog  key any\n"), std::string::npos) << report.listing;
  EXPECT_NE(report.listing.find("    2  Prog -> Menu  condition (key 36027)\n"), std::string::npos);
}

// Bytes of the job data at a data-segment address, for the cases below.
size_t DataOffset(const std::vector<uint8_t>& file, uint16_t address) {
  JobHeader header = *ReadJobHeader(file, nullptr);
  // The data follows the code directly in the file, so address kJobDataBase maps to the first byte
  // after code_length bytes of code.
  return kCodeFileOffset + header.code_length + (address - kJobDataBase);
}

uint16_t StructAddress(const std::vector<uint8_t>& file) {
  // The struct routine is the last instruction pair: mov ax, STRUCT; ret.
  JobHeader header = *ReadJobHeader(file, nullptr);
  // The pair takes four bytes, three for the mov and one for the ret, so the little-endian operand
  // sits at routine + 1 and routine + 2.
  size_t routine = kCodeFileOffset + header.code_length - 4;
  return static_cast<uint16_t>(file[routine + 1] | file[routine + 2] << 8);
}

// Each case damages one thing and names a fragment of the problem it must cause. The data size
// bytes 01 28 make 0x2801, or 10241, just one above the limit, and the link count of 9 contradicts
// the job's two links.
TEST(JobCheckTest, FindsWhatIsBroken) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
    const char* problem;
  } cases[] = {
      {"signature", [](auto& f) { f[0] = 'X'; }, "no \"MZ\" signature"},
      {"data base", [](auto& f) { f[kJobHeaderOffset + 9] ^= 0x10; }, "data base"},
      {"data size", [](auto& f) { f[kJobHeaderOffset + 5] = 0x01, f[kJobHeaderOffset + 6] = 0x28; }, "above 10240"},
      {"trailing byte", [](auto& f) { f.push_back(0); }, "bytes follow the job data"},
      {"stub", [](auto& f) { f[kCodeFileOffset + 1] = 0x90; }, "DOS stub bytes differ"},
      {"trampoline", [](auto& f) { f[kCodeFileOffset + kReturnTrampoline + 8] = 0xC3; }, "return trampoline differs"},
      {"gap in the code", [](auto& f) { f[kCodeFileOffset + kProcedures] = 0xF4; }, "is no job code form"},
      {"check word",
       [](auto& f) { f[DataOffset(f, static_cast<uint16_t>(StructAddress(f) + kStructCheckWord))] = 0; },
       "check word"},
      {"event procedure",
       [](auto& f) { f[DataOffset(f, static_cast<uint16_t>(StructAddress(f) + kStructEventProcedure))] += 2; },  // inside "mov bp, sp"
       "event procedure"},
      {"link count",
       [](auto& f) { f[DataOffset(f, static_cast<uint16_t>(StructAddress(f) + kStructLinkCount))] = 9; },
       "link count differs"},
  };
  for (const Case& c : cases) {
    // A new job for each case keeps one case's damage out of the next.
    std::vector<uint8_t> file = SmallJob();
    c.corrupt(file);
    CheckReport report = CheckJobFile(file);
    // The problems are joined because one change may upset several checks; the expected one need
    // only be among them.
    std::string all;
    for (const std::string& problem : report.problems) all += problem + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << c.what << ": " << all;
  }
}

TEST(JobCheckTest, ShortFileIsRefusedWithoutListing) {
  std::vector<uint8_t> file = SmallJob();
  // Forty bytes end inside the 64-byte DOS header, so the checker must stop at one problem and
  // list nothing.
  file.resize(40);
  CheckReport report = CheckJobFile(file);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_TRUE(report.listing.empty());
}

}  // namespace
}  // namespace jobgen
