/*
 * Checks how the engine loads a job file and makes its first calls into job code. Refusals go
 * through a whole engine run on a temporary directory, where exit status 1 and the exact screen
 * text show which check stopped the load. The LoadedJob tests call LoadJob directly, then look at
 * memory, registers and return values. Both start from one small job, built as a FixtureJob or as
 * a spec whose header fields can still be changed.
 */
#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

// Must be the triple that SmallJob passes to AddProperty: 9 × 4000 + 9 × 12 + 3 = 36111.
constexpr uint16_t kMarkerKey = MakePropertyKey(9, 9, 3);

FixtureJob SmallJob() {
  FixtureJob job;
  job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
  job.data.AddNode(14, jobgen::NodeType::kMenu, "Collect");
  job.data.AddProperty(9, 9, 3, job.data.AddText("marker"));
  return job;
}

// Either change may be null. change_header edits the spec before the file is written from it,
// change_bytes the finished file. screen leaves out the echoed key.
struct LoadFailure {
  const char* what;
  void (*change_header)(jobgen::JobFileSpec& spec);
  void (*change_bytes)(const jobgen::JobFileSpec& spec, std::vector<uint8_t>& file);
  const char* screen;
};

// Builds the small job as a spec, so that header fields can be changed.
jobgen::JobFileSpec SmallJobSpec() {
  FixtureJob job = SmallJob();
  std::string error;
  auto data = job.data.Finish(&error);
  EXPECT_TRUE(data) << error;
  jobgen::JobFileSpec spec;
  spec.file_name = job.file_name;
  // The data is finished first because the routine needs the struct's address; the routine is
  // emitted before job.code.Finish so that the finished procedures contain it.
  spec.struct_routine = jobgen::EmitStructRoutine(job.code, data->struct_address);
  spec.procedures = job.code.Finish(&error).value();
  spec.data = data->bytes;
  return spec;
}

TEST(JobLoader, RefusesBrokenFilesWithTheirMessages) {
  using Spec = jobgen::JobFileSpec;
  using Bytes = std::vector<uint8_t>;
  // Resizing to 30 leaves 2 of the 15 header bytes at offset 28. Procedures start at 0x58 in the
  // code block, so 48 + procedures.size() cuts the block short. The clear part starts behind the
  // stored data, so a length of 10240 runs past the area. The check word ends the struct and the
  // struct ends the data, so flipping the file's last byte turns 0x3ABC into 0xC5BC.
  const LoadFailure cases[] = {
      {"header cut short", nullptr, [](const Spec&, Bytes& file) { file.resize(30); }, "Invalid job file\n"},
      {"data cut short", nullptr, [](const Spec&, Bytes& file) { file.pop_back(); }, "Invalid job file\n"},
      {"code cut short", nullptr, [](const Spec& spec, Bytes& file) { file.resize(48 + spec.procedures.size()); },
       "Invalid job file\n"},
      {"data size 10241", [](Spec& spec) { spec.data_size = 10241; }, nullptr, "Job is too big\n10241/10240\n"},
      {"data size 0xFFFF", [](Spec& spec) { spec.data_size = 0xFFFF; }, nullptr, "Job is too big\n65535/10240\n"},
      {"clear part past the area", [](Spec& spec) { spec.clear_length = 10240; }, nullptr, "Invalid job file\n"},
      {"no trampoline", nullptr, [](const Spec&, Bytes& file) { file[48 + 0x4F] = 0x90; }, "Job engine error\n"},
      {"check word", nullptr, [](const Spec&, Bytes& file) { file[file.size() - 1] ^= 0xFF; }, "Job struct error\n"},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.what);
    jobgen::JobFileSpec spec = SmallJobSpec();
    if (c.change_header) c.change_header(spec);
    std::vector<uint8_t> file = jobgen::WriteJobFile(spec, nullptr).value();
    if (c.change_bytes) c.change_bytes(spec, file);
    TestTerminal terminal;
    terminal.dir().WriteFile("FIXTURE.EXE", file);
    terminal.keys = {'x'};
    EXPECT_EQ(terminal.RunEngine({"FIXTURE.EXE"}), 1);
    EXPECT_EQ(terminal.output, std::string(c.screen) + "x");  // the key of the error end echoes
  }
}

TEST(JobLoader, MissingFileIsNotFound) {
  TestTerminal terminal;
  std::vector<std::string> traces;
  EngineConfig config;
  config.trace = [&](std::string_view line) { traces.emplace_back(line); };
  // Enter, unlike the x of the other refusals, adds nothing to the expected output.
  terminal.keys = {'\r'};
  EXPECT_EQ(terminal.RunEngine({"NOJOB"}, config), 1);
  EXPECT_EQ(terminal.output, "Job not found\n");
  EXPECT_EQ(traces.at(0), "load job NOJOB.exe...\n");
  EXPECT_EQ(traces.at(1), "open job execution NOJOB.exe failed!\n");
}

TEST(JobLoader, IncompatibleJobDeletesTheEngineFile) {
  jobgen::JobFileSpec spec = SmallJobSpec();
  spec.data_base = 0x2B00;
  std::string error;
  TestTerminal terminal;
  terminal.dir().WriteFile("FIXTURE.EXE", jobgen::WriteJobFile(spec, &error).value());
  terminal.dir().WriteFile("TASKEL.EXE", "engine");
  terminal.keys = {'x'};
  EXPECT_EQ(terminal.RunEngine({"FIXTURE.EXE"}), 1);
  EXPECT_EQ(terminal.output, "Job incompatible (2B00/e:2AF0)\nTry make and\ndownload job\nagain\nx");
  // The loader removes "taskel.exe" in lower case, so this also relies on the disk matching names
  // regardless of case.
  EXPECT_FALSE(terminal.dir().Exists("TASKEL.EXE"));
  EXPECT_TRUE(terminal.dir().Exists("FIXTURE.EXE"));
}

class LoadedJob : public ::testing::Test {
 protected:
  void Load(FixtureJob& job) {
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name)) << terminal_.output;
  }

  // Declared in this order because each member is made from the one before it.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(LoadedJob, EntryStubReturnsTheStructAndDataIsInPlace) {
  FixtureJob job = SmallJob();
  jobgen::JobData data = job.data.Finish(nullptr).value();
  Load(job);
  EXPECT_EQ(engine_.job_struct(), data.struct_address);
  EXPECT_EQ(engine_.ds().ReadText(GetProperty(engine_, kMarkerKey)), "marker");
  // Slot 22 of the standard messages lies at the data base.
  EXPECT_EQ(engine_.ds().Word(static_cast<uint16_t>(data.struct_address + kStructMessages + 44)), kJobDataBase);
  EXPECT_EQ(JobMessage(engine_, 0), "Exit (1-Y/0-N)?");
  // The job code runs in the aligned code buffer; the trampoline returns to the engine.
  EXPECT_EQ(engine_.memory().Word(engine_.job_code_segment(), 0x50), kHostSegment);
  // Vector 0x62 lies at 0x188 in segment 0, offset word first, so its segment word is at 0x18A.
  EXPECT_EQ(engine_.memory().Word(0, 0x62 * 4 + 2), kHostSegment);
}

TEST_F(LoadedJob, ClearsThePartToClear) {
  jobgen::JobFileSpec spec = SmallJobSpec();
  spec.data_size = static_cast<uint16_t>(spec.data.size() + 100);
  spec.clear_length = 100;
  const uint16_t clear = static_cast<uint16_t>(kJobDataBase + spec.data.size());
  // 200 bytes are marked but only 100 are to be cleared, so the last check shows that the fill
  // stops at its length.
  engine_.ds().Fill(clear, 0xAA, 200);
  terminal_.dir().WriteFile("FIXTURE.EXE", jobgen::WriteJobFile(spec, nullptr).value());
  ASSERT_TRUE(engine_.LoadJob("FIXTURE.EXE"));
  EXPECT_EQ(engine_.ds().Byte(clear), 0);
  EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(clear + 99)), 0);
  EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(clear + 100)), 0xAA);
}

TEST_F(LoadedJob, DataSizeOfExactlyTheAreaIsAccepted) {
  jobgen::JobFileSpec spec = SmallJobSpec();
  // The largest size that passes; the refusal table tries 10241, the other side of the limit.
  spec.data_size = 10240;
  terminal_.dir().WriteFile("FIXTURE.EXE", jobgen::WriteJobFile(spec, nullptr).value());
  EXPECT_TRUE(engine_.LoadJob("FIXTURE.EXE")) << terminal_.output;
}

TEST_F(LoadedJob, ProcedureSeesTheLastArgumentFirst) {
  FixtureJob job = SmallJob();
  uint16_t echo = EmitParameterEcho(job.code);
  Load(job);
  // The call must take its arguments off the stack again, or repeated calls would use it up.
  const uint16_t sp = engine_.cpu().regs().sp;
  EXPECT_EQ(engine_.CallJobProcedure(echo, {0xAAAA, 0xBBBB}), 0xAAAABBBBu);  // AX = b, DX = a
  EXPECT_EQ(engine_.cpu().regs().sp, sp);
  // Calls follow each other freely.
  EXPECT_EQ(engine_.CallJobProcedure(echo, {1, 2}), 0x00010002u);
  // A trampoline that job code overwrote is put back before the next call.
  engine_.memory().SetWord(engine_.job_code_segment(), 0x54, 0x1234);
  EXPECT_EQ(engine_.CallJobProcedure(echo, {3, 4}), 0x00030004u);
}

TEST_F(LoadedJob, InvalidInstructionEndsTheProgram) {
  FixtureJob job = SmallJob();
  uint16_t bad = job.code.Here();
  job.code.Nop();
  job.code.Int(0x60);  // followed by the struct routine; patched below
  std::vector<uint8_t> file = job.Build();
  // Nop takes one byte at bad, so the two bytes of Int lie at bad + 1 and bad + 2. Code offsets
  // count from file offset 48.
  file[48 + bad + 1] = 0x0F;  // 0F 0B: ud2
  file[48 + bad + 2] = 0x0B;
  terminal_.dir().WriteFile(job.file_name, file);
  ASSERT_TRUE(engine_.LoadJob(job.file_name));
  terminal_.keys = {'k'};
  // A fatal error leaves CallJobProcedure as a ProgramEnd exception, not through its return value.
  try {
    engine_.CallJobProcedure(bad, {});
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, -1);
  }
  uint16_t cs = engine_.job_code_segment();
  char expected[64];
  std::snprintf(expected, sizeof expected, "invalid instruction at %04X:%04X: 0F 0B", cs, bad + 1);
  EXPECT_NE(terminal_.output.find(std::string("\nERROR: ") + expected), std::string::npos) << terminal_.output;
  EXPECT_EQ(terminal_.beeps.size(), 3u);
}

}  // namespace
}  // namespace engine::testing
