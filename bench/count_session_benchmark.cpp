// A pdt session through the worked example job (COUNT.EXE, the example of
// tools/jobgen/FORMAT.md) in one process: N scans from the demo's product
// file, each looked up, its name shown, a quantity keyed and the record
// appended to Count.txt, on the simulated device with its screen model and
// a host disk (no journal syncs). The events are made as the job waits, so
// that no script is held in memory; the counters give the resident size
// after the first 1,000 scans and at the end, and the growth between them.
//
//   count_session_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "terminal/device/script_player.h"
#include "terminal/device/session.h"

namespace {

constexpr int kWarmScans = 1000;

// The resident set size in KiB, from /proc/self/statm.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<std::string> Barcodes(const std::filesystem::path& products) {
  std::vector<std::string> codes;
  std::ifstream in(products);
  for (std::string line; std::getline(in, line);) codes.push_back(line.substr(0, line.find(',')));
  return codes;
}

// Hands over a scan, a quantity digit and ENTER, one at each wait, until
// `scans` scans are done; the next wait ends the session.
class ScanFeeder : public terminal::Frontend {
 public:
  ScanFeeder(std::vector<std::string> codes, int scans) : codes_(std::move(codes)), scans_(scans) {}

  void Wait(terminal::Device& device, terminal::WaitKind) override {
    int scan = step_ / 3;
    if (scan == scans_) throw terminal::SessionEnd{terminal::kOutOfInputStatus};
    switch (step_ % 3) {
      case 0:
        device.DeliverScan(terminal::Scan{codes_[static_cast<size_t>(scan) % codes_.size()], 1, 0});
        break;
      case 1:
        device.DeliverKey(static_cast<uint8_t>('1' + scan % 9));
        break;
      default:
        device.DeliverKey('\r');
        if (scan + 1 == kWarmScans) warm_kib = ResidentKiB();
        break;
    }
    ++step_;
  }
  long warm_kib = 0;

 private:
  std::vector<std::string> codes_;
  int scans_;
  int step_ = 0;
};

void BM_CountSession(benchmark::State& state) {
  const int scans = static_cast<int>(state.range(0));
  std::filesystem::path build(TASKEL_BENCH_BUILD_DIR), source(TASKEL_BENCH_SOURCE_DIR);
  std::filesystem::path disk =
      std::filesystem::temp_directory_path() / ("count-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(disk);
  std::filesystem::copy_file(build / "jobs" / "COUNT.EXE", disk / "COUNT.EXE");
  std::filesystem::copy_file(source / "demo" / "ProdFile.csv", disk / "ProdFile.csv");
  std::vector<std::string> codes = Barcodes(disk / "ProdFile.csv");
  long warm = 0, end = 0;
  for (auto _ : state) {
    std::filesystem::remove(disk / "Count.txt");
    terminal::SessionOptions options;
    options.disk = disk;
    options.sync = false;
    terminal::Session session(options);
    ScanFeeder feeder(codes, scans);
    int status = session.Run("taskel.exe COUNT.EXE", feeder);
    end = ResidentKiB();
    warm = feeder.warm_kib;
    if (status != terminal::kOutOfInputStatus) state.SkipWithError("the session ended early");
  }
  std::ifstream records(disk / "Count.txt");
  int lines = 0;
  for (std::string line; std::getline(records, line);) ++lines;
  if (lines != scans) state.SkipWithError("not one record a scan");
  std::filesystem::remove_all(disk);
  state.counters["scans_per_s"] =
      benchmark::Counter(static_cast<double>(scans) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rss_kib_after_1000"] = static_cast<double>(warm);
  state.counters["rss_kib_at_end"] = static_cast<double>(end);
  state.counters["growth_kib"] = static_cast<double>(end - warm);
}
BENCHMARK(BM_CountSession)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
