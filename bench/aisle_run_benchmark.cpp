// The aisle run (AisleRun.EXE) on a Master.csv of 1,000,000 lines with its
// Master.BLT, in one process on the simulated device with its screen model
// and a host disk (no journal syncs): for 1,000 random barcodes of the file,
// the time from handing the scan to the engine until the product screen
// waits for the shelf price (the lookup through the index, the name and the
// recommended price shown, the price's field set up); the time of one event
// round trip (a digit of the shelf price, from handing it over until the
// next wait); and, in the same run on the same keys, an sqlite3 prepared
// query of name and price on an indexed table of the same data. The figures
// are medians, in microseconds, as counters:
//
//   scan_us        scan to product screen
//   event_us       one event round trip
//   sqlite_us      the sqlite3 query
//   aim_us         3 x sqlite_us + event_us, the aim for scan_us
//
//   aisle_run_bench [--dir=DIR] [benchmark flags]
//     DIR (default: a temporary directory, removed at the end) holds or gets
//     Master.csv and Master.BLT (made by sample-data and lookup-index of the
//     build) and Master.db (made here from Master.csv).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "terminal/device/script_player.h"
#include "terminal/device/session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScans = 1000;
constexpr int kLines = 1000000;

std::filesystem::path& Dir() {
  static std::filesystem::path dir;
  return dir;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The barcodes of Master.csv, and kScans of them chosen at random (fixed seed).
std::vector<std::string> RandomKeys() {
  std::ifstream in(Dir() / "Master.csv", std::ios::binary);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line.substr(0, line.find(',')));
  std::mt19937 random(15);
  std::vector<std::string> keys;
  for (int i = 0; i < kScans && !all.empty(); ++i) keys.push_back(all[random() % all.size()]);
  return keys;
}

bool MakeData() {
  const std::filesystem::path build(TASKEL_BENCH_BUILD_DIR);
  const std::filesystem::path csv = Dir() / "Master.csv", index = Dir() / "Master.BLT";
  if (!std::filesystem::exists(csv)) {
    std::string make = (build / "bin" / "sample-data").string() + " --master --count " + std::to_string(kLines) +
                       " -o '" + csv.string() + "'";
    if (std::system(make.c_str()) != 0) return false;
  }
  if (!std::filesystem::exists(index)) {
    std::string make = (build / "bin" / "lookup-index").string() + " build '" + csv.string() + "' -o '" +
                       index.string() + "'";
    if (std::system(make.c_str()) != 0) return false;
  }
  const std::filesystem::path db = Dir() / "Master.db";
  if (std::filesystem::exists(db)) return true;
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return false;
  sqlite3_exec(handle, "CREATE TABLE master(barcode TEXT, name TEXT, price TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(handle, "INSERT INTO master VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
  std::ifstream in(csv, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t a = line.find(','), b = line.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    sqlite3_bind_text(insert, 1, line.data(), static_cast<int>(a), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, line.data() + a + 1, static_cast<int>(b - a - 1), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, line.data() + b + 1, static_cast<int>(line.size() - b - 1), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  int done = sqlite3_exec(handle, "COMMIT; CREATE INDEX master_barcode ON master(barcode)", nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  return done == SQLITE_OK;
}

// The screen's row as text.
std::string Row(const terminal::Device& device, int row) {
  std::string text;
  for (int column = 0; column < device.screen().columns(); ++column) {
    text += static_cast<char>(device.screen().At(row, column).code);
  }
  return text;
}

// At each wait: a scan at the barcode entry; at the product screen the
// scan's time is taken and a digit handed over; the digit's round trip is
// taken at the next wait, and ENTER writes the line and goes back.
class AisleWalker : public terminal::Frontend {
 public:
  explicit AisleWalker(const std::vector<std::string>& keys) : keys_(keys) {}

  void Wait(terminal::Device& device, terminal::WaitKind) override {
    Clock::time_point now = Clock::now();
    switch (phase_) {
      case Phase::kBarcode:
        if (next_ == keys_.size()) throw terminal::SessionEnd{terminal::kOutOfInputStatus};
        if (!device.scanner_on()) return;
        phase_ = Phase::kProduct;
        start_ = Clock::now();
        device.DeliverScan(terminal::Scan{keys_[next_++], 1, 0});
        return;
      case Phase::kProduct:
        if (Row(device, 6).rfind("Sell Price", 0) != 0) {
          if (Row(device, 2).rfind("Not Found!", 0) == 0) ++missed;
          return;
        }
        scan_us.push_back(Micros(now - start_));
        phase_ = Phase::kDigit;
        start_ = Clock::now();
        device.DeliverKey('1');
        return;
      case Phase::kDigit:
        event_us.push_back(Micros(now - start_));
        phase_ = Phase::kBarcode;
        device.DeliverKey('\r');
        return;
    }
  }

  std::vector<double> scan_us, event_us;
  int missed = 0;

 private:
  enum class Phase { kBarcode, kProduct, kDigit };
  const std::vector<std::string>& keys_;
  size_t next_ = 0;
  Phase phase_ = Phase::kBarcode;
  Clock::time_point start_;
};

std::vector<double> SqliteQueries(const std::vector<std::string>& keys, bool* ok) {
  std::vector<double> times;
  sqlite3* db = nullptr;
  *ok = sqlite3_open_v2((Dir() / "Master.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* query = nullptr;
  *ok = *ok && sqlite3_prepare_v2(db, "SELECT name, price FROM master WHERE barcode = ?1", -1, &query, nullptr) ==
                   SQLITE_OK;
  for (const std::string& key : keys) {
    if (!*ok) break;
    Clock::time_point start = Clock::now();
    sqlite3_bind_text(query, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    bool row = sqlite3_step(query) == SQLITE_ROW;
    benchmark::DoNotOptimize(row ? sqlite3_column_text(query, 0) : nullptr);
    benchmark::DoNotOptimize(row ? sqlite3_column_text(query, 1) : nullptr);
    sqlite3_reset(query);
    times.push_back(Micros(Clock::now() - start));
    *ok = row;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return times;
}

void BM_AisleRunScan(benchmark::State& state) {
  if (!MakeData()) {
    state.SkipWithError("could not make Master.csv, Master.BLT and Master.db");
    return;
  }
  const std::filesystem::path build(TASKEL_BENCH_BUILD_DIR);
  std::filesystem::copy_file(build / "jobs" / "AisleRun.EXE", Dir() / "AisleRun.EXE",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> keys = RandomKeys();
  std::vector<double> scan_us, event_us;
  int missed = 0;
  for (auto _ : state) {
    std::filesystem::remove(Dir() / "AisleRun.txt");
    terminal::SessionOptions options;
    options.disk = Dir();
    options.sync = false;
    terminal::Session session(options);
    AisleWalker walker(keys);
    if (session.Run("taskel.exe AisleRun.EXE", walker) != terminal::kOutOfInputStatus) {
      state.SkipWithError("the session ended early");
    }
    scan_us = walker.scan_us;
    event_us = walker.event_us;
    missed = walker.missed;
  }
  if (missed != 0 || scan_us.size() != keys.size()) state.SkipWithError("a key was not found");
  bool ok = false;
  std::vector<double> sqlite_us = SqliteQueries(keys, &ok);
  if (!ok) state.SkipWithError("an sqlite3 query failed");
  double scan = Median(scan_us), event = Median(event_us), sqlite = Median(sqlite_us);
  state.counters["scan_us"] = scan;
  state.counters["event_us"] = event;
  state.counters["sqlite_us"] = sqlite;
  state.counters["aim_us"] = 3 * sqlite + event;
  state.counters["scan_per_aim"] = scan / (3 * sqlite + event);
}
BENCHMARK(BM_AisleRunScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bool temporary = true;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      Dir() = argv[i] + 6;
      temporary = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (temporary) Dir() = std::filesystem::temp_directory_path() / ("aisle-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(Dir());
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (temporary) std::filesystem::remove_all(Dir());
  return 0;
}
