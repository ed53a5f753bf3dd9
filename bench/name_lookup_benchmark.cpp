// Lookups of DOS names on the disk, in one process: a name that differs in
// case from the file and a name that is missing, each on a directory of the
// few files a job needs and on one that also holds 100,000 others. The disk
// is opened before the timing starts, so that its start (which rolls back
// journals left anywhere on the disk) stays out of the figures.
//
//   name_lookup_bench --small=DIR --full=DIR [benchmark flags]
//
// Both directories hold ProdFile.csv; neither holds HL_HHT1.EXE.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "terminal/firmware/host_disk.h"

namespace {

struct Directories {
  std::string small, full;
};

void Lookup(benchmark::State& state, const std::string& dir, const char* name, bool exists) {
  terminal::HostDisk disk(dir);
  for (auto _ : state) {
    if (disk.Exists(name) != exists) {
      state.SkipWithError("unexpected answer");
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Directories dirs;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--small=", 8) == 0) {
      dirs.small = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--full=", 7) == 0) {
      dirs.full = argv[i] + 7;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (dirs.small.empty() || dirs.full.empty()) {
    std::fprintf(stderr, "usage: %s --small=DIR --full=DIR [benchmark flags]\n", argv[0]);
    return 2;
  }
  for (const auto& [label, dir] : {std::pair{"Small", dirs.small}, std::pair{"Full", dirs.full}}) {
    benchmark::RegisterBenchmark((std::string("BM_OtherCase") + label).c_str(),
                                 [dir = dir](benchmark::State& state) { Lookup(state, dir, "PRODFILE.CSV", true); });
    benchmark::RegisterBenchmark((std::string("BM_Missing") + label).c_str(),
                                 [dir = dir](benchmark::State& state) { Lookup(state, dir, "HL_HHT1.EXE", false); });
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
