// The record store on a data file of many records (the compare script makes
// one of 100,000): CountRecords, ReadRecord of the furthest record a number
// reaches (65535), ReplaceRecord of the middle record with a longer text,
// and FindRecord of a key near that end, each through a whole engine on a
// host disk, as job code would call them.
//
//   record_store_bench --file=DATA.TXT --key=KEY [benchmark flags]
//
// The file's directory serves as the disk. The replace run works on a copy
// ("REPLACE.TXT") and puts the old record back between runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_bench_options.h"
#include "engine/core/engine.h"
#include "engine/files/field_access.h"
#include "engine/files/record_store.h"
#include "terminal/firmware/stdio_terminal.h"

namespace {

constexpr uint32_t kLastNumbered = engine::kRecordCountLimit;
constexpr uint32_t kMiddle = 50000;

// An engine without a job on the file's directory: no log, no record
// definitions, the file named in full.
struct Store {
  Store() : terminal(bench::BenchFile().file.parent_path()) {}
  std::string name() const { return bench::BenchFile().file.filename().string(); }
  terminal::StdioTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine{firmware};
};

void BM_CountRecords(benchmark::State& state) {
  Store s;
  uint16_t count = 0;
  for (auto _ : state) count = engine::CountRecords(s.engine, s.name());
  state.counters["records"] = count;
}

void BM_ReadLastNumberedRecord(benchmark::State& state) {
  Store s;
  for (auto _ : state) {
    if (engine::ReadRecord(s.engine, s.name(), kLastNumbered, false) == 0) state.SkipWithError("read failed");
  }
}

void BM_ReplaceMiddleRecordLonger(benchmark::State& state) {
  Store s;
  const std::string copy = "REPLACE.TXT";
  std::filesystem::copy_file(bench::BenchFile().file, bench::BenchFile().file.parent_path() / copy,
                             std::filesystem::copy_options::overwrite_existing);
  if (engine::ReadRecord(s.engine, copy, kMiddle, false) == 0) state.SkipWithError("no middle record");
  const std::string old_text = engine::RecordBufferText(s.engine);
  const std::string longer = old_text.substr(0, old_text.size() - 1) + ",LONGER";
  for (auto _ : state) {
    if (engine::ReplaceRecord(s.engine, copy, kMiddle, longer) == 0) state.SkipWithError("replace failed");
    state.PauseTiming();
    engine::ReplaceRecord(s.engine, copy, kMiddle, old_text);
    state.ResumeTiming();
  }
  std::filesystem::remove(bench::BenchFile().file.parent_path() / copy);
}

void BM_FindRecordNearTheEnd(benchmark::State& state) {
  Store s;
  uint16_t record = 0;
  for (auto _ : state) {
    record = engine::FindRecord(s.engine, s.name(), bench::BenchFile().key, 1, 4, ',', 1,
                                engine::kSearchForward | engine::kSearchWholeField);
  }
  if (record == 0) state.SkipWithError("key not found");
  state.counters["record"] = record;
}

BENCHMARK(BM_CountRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLastNumberedRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceMiddleRecordLonger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRecordNearTheEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  if (!bench::ParseFileBenchOptions(argc, argv, rest)) return 2;
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
