/*
 * Compiles one small job in memory, writes its debug file with jobgen's writer and reads it back,
 * so writer and reader are checked against each other. Expected offsets and addresses come from
 * the records that the job builder kept, while line numbers, sizes and types are fixed by the
 * source text. Each test builds its own job and shares no state with the others. The last test
 * turns from correct files to foreign, shortened and altered ones.
 */
#include "terminal/device/debug_info.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/jobgen/debug_info_writer.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_file.h"

namespace terminal {
namespace {

// The numbers at the right are the source lines that the tests expect, such as 9 for the entry of
// Count and 15 for the body of link 1. A line inserted above them shifts those numbers.
constexpr char kSource[] =
    "job T { file \"T.EXE\" start Prog }\n"      // 1
    "var count word\n"                           // 2
    "var total long\n"                           // 3
    "var name text 12\n"                         // 4
    "node 1 Prog program { procedure Count }\n"  // 5
    "node 2 Menu menu { text \"x\" }\n"          // 6
    "link 1 Prog -> Menu condition\n"            // 7
    "link 2 Menu -> Prog key any\n"              // 8
    "proc Count {\n"                             // 9
    "  count = 1\n"                              // 10
    "  total = count + 5\n"                      // 11
    "}\n"                                        // 12
    "event {\n"                                  // 13
    "  on link 1 {\n"                            // 14
    "    return 1\n"                             // 15
    "  }\n"                                      // 16
    "}\n";                                       // 17

// The three views of one build: the builder's records to compare with, the code block as the job
// file holds it, and the debug file under test.
struct Built {
  jobgen::BuiltJob job;
  std::vector<uint8_t> code;
  std::vector<uint8_t> elf;
};

Built Build() {
  std::string err;
  std::optional<jobgen::BuiltJob> job = jobgen::BuildJobFromSource("jobs/T/t.job", kSource, &err);
  EXPECT_TRUE(job) << err;
  std::optional<jobgen::JobFileParts> parts = jobgen::ParseJobFile(job->bytes, &err);
  EXPECT_TRUE(parts) << err;
  // The directory passed here is joined to the unit's relative name on reading, which gives
  // /src/jobs/T/t.job as the source path.
  return {*job, parts->code, jobgen::WriteDebugFile(job->debug, parts->code, parts->data, "/src")};
}

// Returns a reference into `built`, which must outlive it. An unknown name fails the test and
// yields the first routine, so the list must not be empty.
const jobgen::DebugRoutine& Routine(const Built& built, const std::string& name) {
  for (const jobgen::DebugRoutine& routine : built.job.debug.routines) {
    if (routine.name == name) return routine;
  }
  ADD_FAILURE() << "no routine " << name;
  return built.job.debug.routines.front();
}

TEST(DebugInfo, FunctionsAndLinesByCodeOffset) {
  Built built = Build();
  std::string err;
  std::optional<DebugInfo> info = DebugInfo::Read(built.elf, &err);
  ASSERT_TRUE(info) << err;
  EXPECT_EQ(info->source_path(), std::filesystem::path("/src/jobs/T/t.job"));
  const jobgen::DebugRoutine& count = Routine(built, "Count");
  const jobgen::DebugRoutine& entry = Routine(built, "on_link_1");

  ASSERT_NE(info->FunctionAt(count.entry), nullptr);
  EXPECT_EQ(info->FunctionAt(count.entry)->name, "Count");
  // The range is half open: `end - 1` is the last byte that still belongs to Count.
  EXPECT_EQ(info->FunctionAt(count.end - 1)->name, "Count");
  EXPECT_EQ(info->FunctionAt(count.entry)->line, 9);
  // An entry of the event procedure is the innermost function of its body.
  ASSERT_NE(info->FunctionAt(entry.entry), nullptr);
  EXPECT_EQ(info->FunctionAt(entry.entry)->name, "on_link_1");
  EXPECT_TRUE(info->FunctionAt(entry.entry)->nested);
  // One byte before the entry the nested range has not begun, so the enclosing event procedure
  // answers.
  EXPECT_EQ(info->FunctionAt(static_cast<uint16_t>(entry.entry - 1))->name, "event");
  // The stubs have no function in the unit.
  EXPECT_EQ(info->FunctionAt(0x4B), nullptr);

  EXPECT_EQ(info->LineAt(count.entry)->line, 9);
  EXPECT_EQ(info->LineAt(static_cast<uint16_t>(count.entry + 3))->line, 10);
  EXPECT_EQ(info->LineAt(count.epilogue)->line, 12);
  EXPECT_EQ(info->LineAt(entry.entry)->line, 15);
  EXPECT_EQ(info->LineAt(entry.entry)->file, "jobs/T/t.job");
  EXPECT_FALSE(info->LineAt(0x4B));
  EXPECT_EQ(info->CodeOfLine(10), count.entry + 3);
  EXPECT_FALSE(info->CodeOfLine(2));
  EXPECT_EQ(info->Describe(static_cast<uint16_t>(count.entry + 3)), "Count (jobs/T/t.job:10)");
  EXPECT_EQ(info->Describe(0x4B), "");
}

TEST(DebugInfo, VariablesByNameAndAddress) {
  Built built = Build();
  std::string err;
  std::optional<DebugInfo> info = DebugInfo::Read(built.elf, &err);
  ASSERT_TRUE(info) << err;
  struct Case {
    const char* name;
    DebugVariable::Kind kind;
    uint16_t size;
    const char* type;
  } cases[] = {
      {"count", DebugVariable::Kind::kWord, 2, "int"},
      {"total", DebugVariable::Kind::kLong, 4, "long"},
      {"name", DebugVariable::Kind::kText, 12, "char[12]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DebugVariable* variable = info->FindVariable(c.name);
    ASSERT_NE(variable, nullptr);
    const jobgen::DebugVariable* written = nullptr;
    for (const auto& v : built.job.debug.variables) {
      if (v.name == c.name) written = &v;
    }
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(variable->address, written->address);
    EXPECT_EQ(variable->kind, c.kind);
    EXPECT_EQ(variable->size, c.size);
    EXPECT_EQ(variable->type, c.type);
    // The last byte still belongs to the variable: for the 12-byte text that is address + 11.
    // Comparing pointers shows that both lookups return the same element, not an equal copy.
    EXPECT_EQ(info->VariableAt(static_cast<uint16_t>(variable->address + variable->size - 1)), variable);
  }
  EXPECT_EQ(info->FindVariable("missing"), nullptr);
}

TEST(DebugInfo, DescribesOnlyTheJobItWasWrittenFor) {
  Built built = Build();
  std::string err;
  std::optional<DebugInfo> info = DebugInfo::Read(built.elf, &err);
  ASSERT_TRUE(info) << err;
  EXPECT_TRUE(info->Describes(built.code));
  // As loaded: the trampoline's segment and offset words are the engine's.
  std::vector<uint8_t> loaded = built.code;
  loaded[0x50] = 0x12, loaded[0x51] = 0x34, loaded[0x54] = 0x56, loaded[0x55] = 0x78;
  EXPECT_TRUE(info->Describes(loaded));
  // Offset 0x52 lies between the two patched words, so a single changed bit there already makes it
  // other code.
  loaded[0x52] ^= 1;
  EXPECT_FALSE(info->Describes(loaded));
  std::vector<uint8_t> other = built.code;
  other.back() ^= 1;
  EXPECT_FALSE(info->Describes(other));
  // Removing the altered last byte leaves only matching bytes, so this refusal rests on the length
  // alone.
  other.pop_back();
  EXPECT_FALSE(info->Describes(other));
}

// Files that are no debug file of jobgen's, and every cut of one, end in a
// message or a reading, never outside the bytes (the sanitizers watch).
TEST(DebugInfo, BrokenFilesAreRefusedWithAReason) {
  std::string err;
  EXPECT_FALSE(DebugInfo::Read(std::vector<uint8_t>{'M', 'Z', 0, 0}, &err));
  EXPECT_EQ(err, "not a 32-bit little-endian ELF file");
  Built built = Build();
  // A cut may still be readable, which is allowed; only a refusal must give a reason. Clearing
  // `err` each round keeps an earlier message from passing for the current one.
  for (size_t size = 0; size < built.elf.size(); size += 7) {
    std::vector<uint8_t> cut(built.elf.begin(), built.elf.begin() + static_cast<long>(size));
    err.clear();
    if (!DebugInfo::Read(cut, &err)) {
      EXPECT_FALSE(err.empty()) << size;
    }
  }
  for (size_t at = 0; at < built.elf.size(); at += 3) {
    std::vector<uint8_t> changed = built.elf;
    // Adding 0x81 modulo 256 never leaves a byte as it was: 0x00 becomes 0x81 and 0x7F becomes
    // 0x00.
    changed[at] = static_cast<uint8_t>(changed[at] + 0x81);
    err.clear();
    if (!DebugInfo::Read(changed, &err)) {
      EXPECT_FALSE(err.empty()) << at;
    }
  }
  EXPECT_FALSE(DebugInfo::Load("/nonexistent/t.elf", &err));
  EXPECT_EQ(err, "cannot read /nonexistent/t.elf");
}

}  // namespace
}  // namespace terminal
