// The order and price check jobs on large product files, in one process, on
// the simulated device with its screen model and a host disk (no journal
// syncs), each step timed from the event handed over to the job's next wait:
//
//   BM_OrderScans     the order job (HL_HHT1z.EXE as HL_HHT1.EXE) on a
//                     product file of 100,000 lines: 1,000 scans of keys
//                     near the end of the file, each a product new to the
//                     order; per scan the time from the scan to the product
//                     screen (the quantity entry waiting) and from the
//                     quantity's ENTER to "Order.txt" written (the code
//                     entry waiting again). Beside it, for the same keys,
//                     the work of grep -m1 '^KEY,' done in this process:
//                     the file read in 128 KiB blocks until the first line
//                     that starts with the key and a comma.
//   BM_PriceChanges   the price check job (HL_HHT5.EXE) on a product file
//                     of 1,000,000 lines: 20 confirmed changes of the
//                     product on line 65,000 (the farthest a 16-bit line
//                     number reaches), from F1 on the confirmation to the
//                     next wait, with new prices of the old length (2.50 and
//                     2.29 by turns) and of another length (12.50 and 2.29).
//                     Beside it, what sed -i does, in this process: the file
//                     read, the line changed, a new file written and renamed
//                     over the old one.
//
// Medians over the steps. bench/compare.sh prints them in its table, beside
// the same work as whole processes (pdt sessions beside grep -m1 and sed -i,
// interleaved by bench/process/interleave).
//
//   shop_jobs_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "terminal/device/script_player.h"
#include "terminal/device/session.h"
#include "tools/sample_data/product_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kSeed = 1;
constexpr int kOrderLines = 100000;
constexpr int kScans = 1000;
constexpr int kPriceLines = 1000000;
constexpr int kPriceLine = 65000;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns(1);
  for (char c : line) {
    if (c == ',') {
      columns.emplace_back();
    } else {
      columns.back() += c;
    }
  }
  return columns;
}

struct Disk {
  Disk() : path(std::filesystem::temp_directory_path() / ("shop-bench-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~Disk() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

void CopyJob(const char* file, const std::filesystem::path& to) {
  std::filesystem::copy_file(std::filesystem::path(TASKEL_BENCH_BUILD_DIR) / "jobs" / file, to,
                             std::filesystem::copy_options::overwrite_existing);
}

// grep -m1 '^KEY,' FILE: true when a line starts with the key and a comma.
bool GrepFirst(const std::filesystem::path& file, const std::string& key) {
  int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const std::string needle = "\n" + key + ",";
  std::vector<char> block(131072 + needle.size());
  size_t kept = 1;
  block[0] = '\n';  // the first line starts after a line end too
  bool found = false;
  for (ssize_t n; !found && (n = read(fd, block.data() + kept, block.size() - kept)) > 0;) {
    size_t size = kept + static_cast<size_t>(n);
    found = memmem(block.data(), size, needle.data(), needle.size()) != nullptr;
    kept = std::min(size, needle.size() - 1);
    std::memmove(block.data(), block.data() + size - kept, kept);
  }
  close(fd);
  return found;
}

// Hands over the events of `steps`, one at each wait; the time from each
// event to the next wait goes to its step's list. Ends at the next wait
// after the last step.
class TimedFeeder : public terminal::Frontend {
 public:
  struct Step {
    bool scan = false;
    std::string data;  // the scan, or one key
    int timed = -1;    // the list that the time to the next wait goes to
  };
  explicit TimedFeeder(std::vector<Step> steps, int lists) : steps_(std::move(steps)), times(lists) {}

  void Wait(terminal::Device& device, terminal::WaitKind) override {
    Clock::time_point now = Clock::now();
    if (pending_ >= 0) times[static_cast<size_t>(pending_)].push_back(Micros(now - handed_));
    if (next_ == steps_.size()) throw terminal::SessionEnd{terminal::kOutOfInputStatus};
    const Step& step = steps_[next_++];
    pending_ = step.timed;
    handed_ = Clock::now();
    if (step.scan) {
      device.DeliverScan(terminal::Scan{step.data, 1, 0});
    } else {
      device.DeliverKey(static_cast<uint8_t>(step.data[0]));
    }
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  int pending_ = -1;
  Clock::time_point handed_;

 public:
  std::vector<std::vector<double>> times;
};

void Keys(std::vector<TimedFeeder::Step>& steps, const std::string& keys, int timed_last = -1) {
  for (size_t i = 0; i < keys.size(); ++i) {
    steps.push_back({false, std::string(1, keys[i]), i + 1 == keys.size() ? timed_last : -1});
  }
}

int RunSession(const std::filesystem::path& disk, const char* command, TimedFeeder& feeder) {
  terminal::SessionOptions options;
  options.disk = disk;
  options.sync = false;
  terminal::Session session(options);
  return session.Run(command, feeder);
}

void BM_OrderScans(benchmark::State& state) {
  Disk disk;
  CopyJob("HL_HHT1z.EXE", disk.path / "HL_HHT1.EXE");
  const std::filesystem::path products = disk.path / "ProdFile.csv";
  std::ofstream(products, std::ios::binary) << sample_data::ProductFile(kOrderLines, kSeed);
  // Keys from the end of the file whose columns are all there (an empty
  // column would be asked for on the keypad).
  std::vector<std::string> keys;
  for (int i = kOrderLines - 1; i >= 0 && static_cast<int>(keys.size()) < kScans; --i) {
    std::vector<std::string> columns = Columns(sample_data::ProductLine(static_cast<uint64_t>(i), kSeed));
    if (!columns[1].empty() && !columns[3].empty() && !columns[5].empty() && !columns[6].empty()) {
      keys.push_back(columns[0]);
    }
  }
  std::vector<double> screen, written, grep;
  for (auto _ : state) {
    std::filesystem::remove(disk.path / "Order.txt");
    std::vector<TimedFeeder::Step> steps;
    for (size_t i = 0; i < keys.size(); ++i) {
      steps.push_back({true, keys[i], 0});
      Keys(steps, std::to_string(i % 9 + 1) + "\r", 1);
    }
    TimedFeeder feeder(steps, 2);
    if (RunSession(disk.path, "taskel.exe HL_HHT1.EXE", feeder) != terminal::kOutOfInputStatus) {
      state.SkipWithError("the session ended early");
    }
    screen = feeder.times[0];
    written = feeder.times[1];
    grep.clear();
    for (const std::string& key : keys) {
      Clock::time_point start = Clock::now();
      bool found = GrepFirst(products, key);
      grep.push_back(Micros(Clock::now() - start));
      if (!found) state.SkipWithError("a key is not in the file");
    }
  }
  std::ifstream order(disk.path / "Order.txt");
  int lines = 0;
  for (std::string line; std::getline(order, line);) ++lines;
  if (lines != static_cast<int>(keys.size()) + 1) state.SkipWithError("not one order line a scan");
  state.counters["scans"] = static_cast<double>(screen.size());
  state.counters["scan_to_screen_us"] = Median(screen);
  state.counters["enter_to_written_us"] = Median(written);
  state.counters["grep_work_us"] = Median(grep);
}
BENCHMARK(BM_OrderScans)->Iterations(1)->Unit(benchmark::kMillisecond);

// What sed -i 'Ns/,OLD,/,NEW,/' does: the whole file read, the line
// changed, a new file written and renamed over the old one.
void SedInPlace(const std::filesystem::path& file, int line, const std::string& old_text, const std::string& new_text) {
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  size_t at = 0;
  for (int i = 1; i < line && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
  size_t found = text.find(old_text, at);
  if (found != std::string::npos && found < text.find('\n', at)) text.replace(found, old_text.size(), new_text);
  std::filesystem::path temporary = file.string() + ".sed";
  std::ofstream(temporary, std::ios::binary) << text;
  std::filesystem::rename(temporary, file);
}

void BM_PriceChanges(benchmark::State& state) {
  const bool same_length = state.range(0) == 0;
  const std::string prices[2] = {same_length ? "2.50" : "12.50", "2.29"};
  const int changes = 20;
  Disk disk;
  CopyJob("HL_HHT5.EXE", disk.path / "HL_HHT5.EXE");
  const std::filesystem::path products = disk.path / "ProdFile.csv";
  std::ofstream(products, std::ios::binary) << sample_data::ProductFile(kPriceLines, kSeed);
  std::vector<std::string> line = Columns(sample_data::ProductLine(kPriceLine - 1, kSeed));
  std::vector<double> change, sed;
  for (auto _ : state) {
    std::filesystem::remove(disk.path / "PriceChg.txt");
    std::vector<TimedFeeder::Step> steps;
    for (int i = 0; i < changes; ++i) {
      steps.push_back({true, line[0], -1});
      steps.push_back({false, "\x86", -1});  // F1: a new price
      Keys(steps, prices[i % 2] + "\r");
      steps.push_back({false, "\x86", 0});  // F1: confirmed
    }
    TimedFeeder feeder(steps, 1);
    if (RunSession(disk.path, "taskel.exe HL_HHT5.EXE", feeder) != terminal::kOutOfInputStatus) {
      state.SkipWithError("the session ended early");
    }
    change = feeder.times[0];
    sed.clear();
    for (int i = 0; i < 5; ++i) {
      Clock::time_point start = Clock::now();
      SedInPlace(products, kPriceLine, "," + prices[1] + ",", "," + prices[0] + ",");
      sed.push_back(Micros(Clock::now() - start));
    }
  }
  std::ifstream log(disk.path / "PriceChg.txt");
  int lines = 0;
  for (std::string text; std::getline(log, text);) ++lines;
  if (lines != changes + 1) state.SkipWithError("not one logged line a change");
  state.counters["changes"] = static_cast<double>(change.size());
  state.counters["price_change_us"] = Median(change);
  state.counters["sed_i_work_us"] = Median(sed);
  state.counters["times_faster"] = Median(sed) / std::max(Median(change), 1.0);
}
BENCHMARK(BM_PriceChanges)->ArgName("longer")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
