// Host-driven calls into job code: CallJobEvent on an event procedure that
// compares its key with ten constants and answers, everything from the
// engine's side included (trampoline patch, argument, run, frame restore).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "fuzz/memory_terminal.h"
#include "testing/fixture_code.h"
#include "testing/fixture_job_file.h"
#include "tools/jobgen/job_file.h"

namespace {

std::vector<uint8_t> EventJob() {
  jobgen::JobDataBuilder data;
  data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
  jobgen::Assembler code(jobgen::kProcedures);
  std::vector<uint16_t> keys, answers;
  for (uint16_t i = 0; i < 10; ++i) {
    keys.push_back(static_cast<uint16_t>(36111 + 12 * i));
    answers.push_back(static_cast<uint16_t>(i + 1));
  }
  data.Struct().event_procedure = engine::testing::EmitEventProcedure(code, keys, answers);
  return engine::testing::BuildFixtureJobFile("BENCH.EXE", data, code);
}

void BM_CallJobEvent(benchmark::State& state) {
  fuzzing::QuietTerminal terminal;
  terminal.files.Put("BENCH.EXE", EventJob());
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine(firmware);
  if (!engine.LoadJob("BENCH.EXE")) std::abort();
  // The last of the ten keys: every comparison runs.
  const uint16_t key = static_cast<uint16_t>(36111 + 12 * 9);
  for (auto _ : state) benchmark::DoNotOptimize(engine::CallJobEvent(engine, key));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CallJobEvent);

// A fresh engine with a loaded job: what each program run of the device pays.
void BM_LoadJob(benchmark::State& state) {
  fuzzing::QuietTerminal terminal;
  terminal.files.Put("BENCH.EXE", EventJob());
  terminal::Firmware firmware = terminal.firmware();
  for (auto _ : state) {
    engine::Engine engine(firmware);
    benchmark::DoNotOptimize(engine.LoadJob("BENCH.EXE"));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LoadJob);

}  // namespace

