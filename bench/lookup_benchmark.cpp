// The lookups on a large product file (the compare script makes a
// Master.csv of 1,000,000 lines with its Master.BLT): the indexed lookup
// check (SearchIndexedFile, both files opened per lookup) beside an sqlite3
// prepared query on an indexed table of the same data and a plain binary
// search over an mmap'ed sorted copy, all in this process on the same keys;
// and the sequential whole-column lookup check.
//
//   lookup_bench --dir=DIR [benchmark flags]
//     DIR holds Master.csv, Master.BLT, Master.db (table master(barcode,
//     name, price) indexed on barcode) and Master.sorted (Master.csv sorted
//     by barcode).
//   lookup_bench --dir=DIR --probe=KEY
//     one sequential lookup check of KEY in a fresh engine, as one process:
//     prints the line number; exit 0 found, 1 not found. The compare script
//     times it beside grep, interleaved (bench/process/interleave).
//
// The directory serves as the terminal's disk; the job with the two lookup
// nodes (LOOKUP.EXE) is written there when it is missing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/lookup.h"
#include "engine/entry/sorted_search.h"
#include "terminal/firmware/stdio_terminal.h"
#include "testing/fixture_job_file.h"
#include "tools/jobgen/job_file.h"

namespace {

constexpr uint8_t kSequential = 1;  // flags 0x09: from the first line, whole column
constexpr uint8_t kIndexed = 2;     // flags 0x81: through Master.BLT
constexpr char kJobName[] = "LOOKUP.EXE";

std::filesystem::path& Dir() {
  static std::filesystem::path dir;
  return dir;
}

std::vector<uint8_t> LookupJob() {
  jobgen::JobDataBuilder data;
  for (uint8_t id : {kSequential, kIndexed}) {
    data.AddNode(id, jobgen::NodeType::kCollect, id == kSequential ? "Seq" : "Idx");
    std::vector<uint8_t> settings(41, 0);
    settings[0x00] = 4;  // text
    settings[0x01] = 16;
    settings[0x10] = 14;
    settings[0x11] = id == kSequential ? 0x09 : 0x81;
    settings[0x12] = 1;
    settings[0x13] = 3;
    settings[0x14] = ',';
    std::memset(&settings[0x15], 0xFF, 4);
    data.AddProperty(2, id, 2, data.AddBytes(settings));
    data.AddProperty(2, id, 3, data.AddZeros(16));
    data.AddProperty(2, id, 6, data.AddText("Master.csv"));
    data.AddProperty(2, id, 7, data.AddText("Master.BLT"));
  }
  jobgen::Assembler code(jobgen::kProcedures);
  return engine::testing::BuildFixtureJobFile(kJobName, data, code);
}

// An engine on the directory with the lookup job loaded.
struct LookupEngine {
  LookupEngine() : terminal(Dir()) {
    const std::filesystem::path job = Dir() / kJobName;
    if (!std::filesystem::exists(job)) {
      std::vector<uint8_t> bytes = LookupJob();
      std::ofstream(job, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    if (!engine.LoadJob(kJobName)) std::exit(2);
  }
  int Check(uint8_t node, std::string_view key) {
    engine.ds().WriteText(engine::kInputBuffer, key);
    uint16_t settings = engine::GetProperty(engine, engine::MakePropertyKey(2, node, 2));
    return engine::CheckLookup(engine, node, settings);
  }
  terminal::StdioTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine{firmware};
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 1024 keys spread over the file, in a scattered order: the same for every
// indexed benchmark.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::string data = ReadAll(Dir() / "Master.csv");
    std::vector<std::string> all;
    for (size_t at = 0; at < data.size();) {
      size_t comma = data.find(',', at);
      size_t end = data.find('\n', at);
      if (comma == std::string::npos || end == std::string::npos) break;
      all.push_back(data.substr(at, comma - at));
      at = end + 1;
    }
    std::vector<std::string> chosen;
    for (size_t i = 0; i < 1024 && !all.empty(); ++i) chosen.push_back(all[(i * 7919 * 131) % all.size()]);
    return chosen;
  }();
  return keys;
}

void BM_IndexedLookupCheck(benchmark::State& state) {
  LookupEngine lookup;
  const std::vector<std::string>& keys = Keys();
  size_t i = 0, found = 0;
  for (auto _ : state) found += lookup.Check(kIndexed, keys[i++ % keys.size()]);
  if (found != i) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_IndexedLookupCheck)->Unit(benchmark::kMicrosecond);

// What every indexed lookup pays before its first probe: both files opened,
// the header read, both closed (an index of no entries).
void BM_IndexedLookupOpenAndClose(benchmark::State& state) {
  LookupEngine lookup;
  const std::filesystem::path empty = Dir() / "Empty.BLT";
  std::ofstream(empty, std::ios::binary).write(std::string(20, '\0').data(), 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::SearchIndexedFile(lookup.engine, "Master.csv", "Empty.BLT", "1", 1, ',',
                                                       engine::kLookupReadSize, engine::kScratchBuffer));
  }
  std::filesystem::remove(empty);
}
BENCHMARK(BM_IndexedLookupOpenAndClose)->Unit(benchmark::kMicrosecond);

void BM_SqlitePreparedQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((Dir() / "Master.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("no Master.db");
    return;
  }
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, price FROM master WHERE barcode = ?1", -1, &query, nullptr);
  const std::vector<std::string>& keys = Keys();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    sqlite3_bind_text(query, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(query) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
      ++found;
    }
    sqlite3_reset(query);
  }
  if (found != i) state.SkipWithError("a key was not found");
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SqlitePreparedQuery)->Unit(benchmark::kMicrosecond);

// Halving over the bytes of the sorted copy: the line around the middle,
// its key compared, the half that can hold the key kept.
long FindInSorted(std::string_view data, std::string_view key) {
  size_t lo = 0, hi = data.size();
  while (lo < hi) {
    size_t start = lo + (hi - lo) / 2;
    while (start > lo && data[start - 1] != '\n') --start;
    size_t comma = data.find(',', start);
    std::string_view line_key = data.substr(start, comma - start);
    int order = key.compare(line_key);
    if (order == 0) return static_cast<long>(start);
    if (order < 0) {
      hi = start;
    } else {
      size_t end = data.find('\n', start);
      lo = end == std::string_view::npos ? hi : end + 1;
    }
  }
  return -1;
}

void BM_MmapSortedBinarySearch(benchmark::State& state) {
  int fd = ::open((Dir() / "Master.sorted").c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    state.SkipWithError("no Master.sorted");
    return;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  std::string_view data(static_cast<const char*>(map), size);
  const std::vector<std::string>& keys = Keys();
  size_t i = 0, found = 0;
  for (auto _ : state) found += FindInSorted(data, keys[i++ % keys.size()]) >= 0;
  if (found != i) state.SkipWithError("a key was not found");
  ::munmap(map, size);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MmapSortedBinarySearch)->Unit(benchmark::kMicrosecond);

// The sequential check of a key near the end, in this process.
void BM_SequentialLookupCheckNearTheEnd(benchmark::State& state) {
  LookupEngine lookup;
  std::string data = ReadAll(Dir() / "Master.csv");
  size_t last = data.rfind('\n', data.size() - 2);
  size_t near_end = data.rfind('\n', last - 1000);
  std::string key = data.substr(near_end + 1, data.find(',', near_end) - near_end - 1);
  for (auto _ : state) {
    if (lookup.Check(kSequential, key) != 1) state.SkipWithError("key not found");
  }
}
BENCHMARK(BM_SequentialLookupCheckNearTheEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  std::string probe;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      Dir() = std::filesystem::absolute(argv[i] + 6);
    } else if (std::strncmp(argv[i], "--probe=", 8) == 0) {
      probe = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (Dir().empty()) {
    std::fprintf(stderr, "usage: %s --dir=DIR [--probe=KEY] [benchmark flags]\n", argv[0]);
    return 2;
  }
  if (!probe.empty()) {
    LookupEngine lookup;
    int found = lookup.Check(kSequential, probe);
    std::printf("%u\n", engine::GetLookupLineNumber(lookup.engine, "Seq"));
    return found ? 0 : 1;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
