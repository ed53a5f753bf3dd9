/*
 * Drives the lib dispatcher from assembled job code: a dispatch test emits small procedures into a
 * fixture job, loads it on a test terminal, then checks the result, the recorded frame or how the
 * program ends. Data and procedures must be added before loading, which turns them into file
 * bytes. One test runs the whole engine to see its exit code, and the last looks only at the
 * binding table.
 */
#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "engine/core/lib_bindings.h"
#include "engine/program/taskel_program.h"
#include "testing/lib_test_support.h"
#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

// A procedure that pushes `args` (last first), calls lib function `number`
// through `interrupt`, removes the arguments and returns what it got.
uint16_t EmitLibCall(jobgen::Assembler& code, int interrupt, uint16_t number, std::vector<uint16_t> args) {
  uint16_t offset = code.Here();
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    code.MovImm(jobgen::Reg::kAX, *it);
    code.Push(jobgen::Reg::kAX);
  }
  // AX is loaded with the number last, because the pushes above use it too.
  code.MovImm(jobgen::Reg::kAX, number);
  code.Int(interrupt);
  code.AddSp(static_cast<int>(2 * args.size()));
  code.Ret();
  return offset;
}

class LibDispatch : public ::testing::Test {
 protected:
  void Load(FixtureJob& job, EngineConfig config = {}) {
    engine_ = std::make_unique<Engine>(firmware_, std::move(config));
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_->LoadJob(job.file_name)) << terminal_.output;
  }
  // The engine ends a program by throwing ProgramEnd, so a call that returns normally is a
  // failure.
  int EndStatus(uint16_t procedure) {
    try {
      engine_->CallJobProcedure(procedure, {});
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "the program went on";
    return 0;
  }

  // Declaration order matters: firmware_ is built from terminal_, and engine_ is destroyed before
  // both.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  std::unique_ptr<Engine> engine_;
};

TEST_F(LibDispatch, JobCodeReachesTheEngineByNumber) {
  FixtureJob job;
  job.data.AddNode(14, jobgen::NodeType::kMenu, "Collect");
  uint16_t marker = job.data.AddText("marker");
  job.data.AddProperty(9, 9, 3, marker);
  uint16_t name = job.data.AddText("Collect");
  uint16_t get_property = EmitLibCall(job.code, 0x62, 0x1001, {36111});
  uint16_t get_node = EmitLibCall(job.code, 0x62, 0x2511, {name});
  Load(job);
  // Only AX is compared; the dispatcher leaves DX alone unless the handler sets it.
  EXPECT_EQ(engine_->CallJobProcedure(get_property, {}) & 0xFFFF, marker);
  EXPECT_EQ(engine_->CallJobProcedure(get_node, {}) & 0xFFFF, 14u);
  EXPECT_EQ(engine_->lib_frame().interrupt, 0x62);
  EXPECT_EQ(engine_->lib_frame().number, 0x2511);
  EXPECT_EQ(engine_->lib_frame().return_segment, engine_->job_code_segment());
}

TEST_F(LibDispatch, UndefinedNumberEndsTheProgram) {
  FixtureJob job;
  uint16_t call = EmitLibCall(job.code, 0x62, 0x2600, {});
  Load(job);
  terminal_.keys = {'k'};
  EXPECT_EQ(EndStatus(call), -1);
  EXPECT_EQ(terminal_.output, "*** lib function ->\n 62:2600\n undefined!\n");  // the key is not echoed
  EXPECT_TRUE(terminal_.keys.empty());
}

TEST_F(LibDispatch, FunctionWithoutItsServiceIsNotImplemented) {
  // Static, because the config holds a pointer to it and the fixture's engine outlives the test
  // body.
  static const LibBindings core_only = [] {
    LibBindings bindings;
    BindCoreLibFunctions(bindings);
    return bindings;
  }();
  FixtureJob job;
  uint16_t call = EmitLibCall(job.code, 0x62, 0x4010, {0, 0, 0, 0, 0});  // StrPut
  EngineConfig config;
  config.bindings = &core_only;
  Load(job, std::move(config));
  terminal_.keys = {'k'};
  EXPECT_EQ(EndStatus(call), -1);
  // StrPut is found in the catalogue but has no handler, so this takes the ReportError path, where
  // the key is echoed, unlike the undefined case.
  EXPECT_EQ(terminal_.output, "\nERROR: lib function StrPut (62:4010) not implemented\nk");
}

TEST_F(LibDispatch, UndefinedCallInTheEntryStubEndsWith255) {
  FixtureJob job;
  uint16_t call = EmitLibCall(job.code, 0x61, 0x0100, {});
  std::vector<uint8_t> file = job.Build();
  // Point the entry stub's near call at the undefined call.
  uint16_t displacement = static_cast<uint16_t>(call - (0x4B + 3));
  // A near call counts from the instruction after it: opcode at 0x4B, three bytes long, so from
  // 0x4E. A target at 0x100 would give 0xB2, stored low byte first behind the 48 bytes that
  // precede the code.
  file[48 + 0x4C] = static_cast<uint8_t>(displacement);
  file[48 + 0x4D] = static_cast<uint8_t>(displacement >> 8);
  terminal_.dir().WriteFile("BAD.EXE", file);
  terminal_.keys = {'k'};
  // Exit(-1) comes out as 255 because Engine::Run keeps only the low 8 bits of the status.
  EXPECT_EQ(terminal_.RunEngine({"BAD.EXE"}), 255);
  EXPECT_EQ(terminal_.output, "*** lib function ->\n 61:100\n undefined!\n");
  EXPECT_GE(terminal_.clears, 1);  // the shutdown handler ran
}

TEST(LibBindings, EveryBindingNamesACataloguedFunction) {
  const LibBindings& bindings = EngineLibBindings();  // aborts on a bad name
  EXPECT_NE(bindings.handler(FindLibFunction("GetProperty")), nullptr);
  EXPECT_EQ(bindings.Find(0x62, 0x2600), -1);
  EXPECT_EQ(bindings.Find(0x63, 0x1001), -1);
  EXPECT_EQ(LibCatalogue()[static_cast<size_t>(bindings.Find(0x60, 0x1117))].name, "fgetc");
}

}  // namespace
}  // namespace engine::testing
