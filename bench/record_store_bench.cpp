// The record store on a data file of many records (the compare script makes
// one of 100,000): CountRecords, ReadRecord of the furthest record a number
// reaches (65535), ReplaceRecord of the middle record with a longer text,
// and FindRecord of a key near that end, each through a whole engine on a
// host disk, as job code would call them.
//
//   record_store_bench --file=DATA.TXT --key=KEY [benchmark flags]
//
// The file's directory serves as the disk. The replace run works on a copy
// ("REPLACE.TXT") and puts the old record back between runs. Beside each
// operation, the same work done plainly on the host file (plain_file_anchors.h).
//
//   record_store_bench --file=DATA.TXT --key=KEY --once=count|read|replace|find
//
// runs one operation once (replace: record 50000 made longer, on the file
// itself), for timing whole processes beside the tools that do that work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_bench_options.h"
#include "bench/plain_file_anchors.h"
#include "engine/core/engine.h"
#include "engine/files/field_access.h"
#include "engine/files/record_store.h"
#include "terminal/firmware/stdio_terminal.h"

namespace {

constexpr uint32_t kLastNumbered = engine::kRecordCountLimit;
constexpr uint32_t kMiddle = 50000;

// An engine without a job on the file's directory: no log, no record
// definitions, the file named in full. The disk's changes are not made
// durable (as pdt --no-sync), as the plain work beside them is not.
struct Store {
  Store() : terminal(bench::BenchFile().file.parent_path(), false) {}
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

std::string FilePath() { return bench::BenchFile().file.string(); }

void BM_PlainCountLines(benchmark::State& state) {
  unsigned count = 0;
  for (auto _ : state) count = bench::CountLinesUpTo(FilePath(), kLastNumbered);
  Store s;
  if (count != engine::CountRecords(s.engine, s.name())) state.SkipWithError("counts differ");
}

void BM_PlainReadLine(benchmark::State& state) {
  std::string line;
  for (auto _ : state) line = bench::ReadLine(FilePath(), kLastNumbered);
  Store s;
  engine::ReadRecord(s.engine, s.name(), kLastNumbered, false);
  std::string record = engine::RecordBufferText(s.engine);  // its "\n" where the line has CR
  if (record.empty() || line.substr(0, record.size() - 1) != record.substr(0, record.size() - 1)) {
    state.SkipWithError("lines differ");
  }
}

void BM_PlainRewriteLineLonger(benchmark::State& state) {
  const std::filesystem::path copy = bench::BenchFile().file.parent_path() / "REWRITE.TXT";
  std::filesystem::copy_file(bench::BenchFile().file, copy, std::filesystem::copy_options::overwrite_existing);
  const std::string old_line = bench::ReadLine(copy.string(), kMiddle);  // with its CR
  const std::string longer = old_line.substr(0, old_line.size() - 1) + ",LONGER\r";
  for (auto _ : state) {
    if (!bench::RewriteLineInPlace(copy.string(), kMiddle, longer)) state.SkipWithError("rewrite failed");
    state.PauseTiming();
    bench::RewriteLineInPlace(copy.string(), kMiddle, old_line);
    state.ResumeTiming();
  }
  std::filesystem::remove(copy);
}

void BM_PlainFindLine(benchmark::State& state) {
  unsigned line = 0;
  for (auto _ : state) line = bench::FindLineStartingWith(FilePath(), bench::BenchFile().key + ",");
  Store s;
  uint16_t record = engine::FindRecord(s.engine, s.name(), bench::BenchFile().key, 1, 4, ',', 1,
                                       engine::kSearchForward | engine::kSearchWholeField);
  if (line == 0 || line != record) state.SkipWithError("lines differ");
}

BENCHMARK(BM_CountRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCountLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRewriteLineLonger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFindLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLastNumberedRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceMiddleRecordLonger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRecordNearTheEnd)->Unit(benchmark::kMillisecond);

// One operation, once: 0 when it did its work.
int RunOnce(std::string_view operation) {
  Store s;
  if (operation == "count") return engine::CountRecords(s.engine, s.name()) == kLastNumbered ? 0 : 1;
  if (operation == "read") return engine::ReadRecord(s.engine, s.name(), kLastNumbered, false) != 0 ? 0 : 1;
  if (operation == "find") {
    return engine::FindRecord(s.engine, s.name(), bench::BenchFile().key, 1, 4, ',', 1,
                              engine::kSearchForward | engine::kSearchWholeField) != 0
               ? 0
               : 1;
  }
  if (operation == "replace") {
    if (engine::ReadRecord(s.engine, s.name(), kMiddle, false) == 0) return 1;
    std::string text = engine::RecordBufferText(s.engine);  // with its "\n"
    return engine::ReplaceRecord(s.engine, s.name(), kMiddle, text.substr(0, text.size() - 1) + ",LONGER") != 0 ? 0 : 1;
  }
  std::fprintf(stderr, "--once: unknown operation %.*s\n", static_cast<int>(operation.size()), operation.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  const char* once = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--once=", 7) == 0) {
      once = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  std::vector<char*> rest;
  if (!bench::ParseFileBenchOptions(static_cast<int>(args.size()), args.data(), rest)) return 2;
  if (once != nullptr) return RunOnce(once);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
