// The edit node on a data file of many records (the compare script makes one
// of 100,000), in the middle of the file (record 50,000), key by key: the
// time from handing a key to the engine until it waits for the next one, on
// the simulated device with its screen model and a host disk.
//
//   BM_NextRecordKey  the next-record key (DOWN) from record 50,000: the
//                     browse screen redrawn with field 1 of record 50,001,
//                     read from the file (UP, untimed, goes back between
//                     keys)
//   BM_FieldEditKey   the yes to "Modify field?" after editing field 3 of
//                     record 50,000: the field replaced in place and the
//                     browse screen redrawn (the keys that open the edit and
//                     type the text are not timed); the new text is longer
//                     and shorter by turns
//
//   edit_node_bench --file=DATA.TXT [benchmark flags]
//
// The file's directory serves as the disk, without fsync (as pdt --no-sync);
// the runs work on a copy ("EDITBNCH.TXT"), removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_bench_options.h"
#include "engine/core/engine.h"
#include "engine/files/edit_node.h"
#include "engine/files/field_access.h"
#include "terminal/device/device.h"
#include "terminal/device/program_runner.h"
#include "terminal/firmware/host_disk.h"
#include "tools/jobgen/job_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCopy[] = "EDITBNCH.TXT";
constexpr char kJobSource[] =
    "job EDITBNCH { file \"EDITBNCH.EXE\" start Browse }\n"
    "node 1 Browse edit { file \"EDITBNCH.TXT\" separator ',' first_record 50000 }\n";

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kNextField = 0x10;
constexpr uint8_t kNextRecord = 0x12;
constexpr uint8_t kPreviousRecord = 0x13;

// Hands the engine one key at each wait. A key marked timed is one
// benchmark iteration: from handing it over until the next wait.
class KeyFeeder : public terminal::Frontend {
 public:
  // Gives the keys of the next round; false ends the run.
  using Refill = std::function<bool(std::deque<std::pair<uint8_t, bool>>&)>;
  KeyFeeder(benchmark::State& state, Refill refill) : state_(state), refill_(std::move(refill)) {}

  void Wait(terminal::Device& device, terminal::WaitKind) override {
    if (timing_) {
      state_.SetIterationTime(std::chrono::duration<double>(Clock::now() - start_).count());
      timing_ = false;
    }
    if (keys_.empty() && !refill_(keys_)) throw terminal::SessionEnd{0};
    auto [key, timed] = keys_.front();
    keys_.pop_front();
    if (timed) {
      if (!state_.KeepRunning()) throw terminal::SessionEnd{0};
      timing_ = true;
      start_ = Clock::now();
    }
    device.DeliverKey(key);
  }

 private:
  benchmark::State& state_;
  Refill refill_;
  std::deque<std::pair<uint8_t, bool>> keys_;
  bool timing_ = false;
  Clock::time_point start_;
};

// The device, a disk on the data file's directory and the loaded job.
struct Terminal {
  Terminal() {
    const std::filesystem::path dir = bench::BenchFile().file.parent_path();
    std::filesystem::copy_file(bench::BenchFile().file, dir / kCopy, std::filesystem::copy_options::overwrite_existing);
    std::string err;
    std::optional<jobgen::BuiltJob> job = jobgen::BuildJobFromSource("edit_node_bench", kJobSource, &err);
    if (!job) throw std::runtime_error(err);
    std::FILE* out = std::fopen((dir / job->file_name).c_str(), "wb");
    std::fwrite(job->bytes.data(), 1, job->bytes.size(), out);
    std::fclose(out);
    job_file = dir / job->file_name;
    runner.SetDevice(&device);
    if (!engine.LoadJob(job->file_name)) throw std::runtime_error("the bench job does not load");
  }
  ~Terminal() {
    std::error_code error;
    std::filesystem::remove(disk.root() / kCopy, error);
    std::filesystem::remove(job_file, error);
  }
  // Runs the edit node with `feeder` until the feeder ends the run.
  void Run(KeyFeeder& feeder) {
    device.SetFrontend(&feeder);
    try {
      engine::RunEditNode(engine, 1);
    } catch (const terminal::SessionEnd&) {
    }
  }

  // Not durable (no fsync), as sed -i is not: the same as pdt --no-sync.
  terminal::HostDisk disk{bench::BenchFile().file.parent_path(), false};
  terminal::Trace trace;
  terminal::ProgramRunner runner{disk, trace};
  terminal::Device device{{}, disk, trace, runner};
  terminal::Firmware firmware = device.firmware();
  engine::Engine engine{firmware};
  std::filesystem::path job_file;
};

void BM_NextRecordKey(benchmark::State& state) {
  Terminal t;
  KeyFeeder feeder(state, [](auto& keys) {
    keys.push_back({kNextRecord, true});
    keys.push_back({kPreviousRecord, false});
    return true;
  });
  t.Run(feeder);
}

void BM_FieldEditKey(benchmark::State& state) {
  Terminal t;
  // Field 3 (the quantity) of record 50,000, then edits by turns to a longer
  // text and back.
  const std::string original = t.engine.ds().ReadText(engine::ReadField(t.engine, kCopy, 50000, 3, ','));
  const std::string longer = original + "0000";
  std::string current = original;
  bool first = true;
  bool lost = false;
  KeyFeeder feeder(state, [&](auto& keys) {
    // Untimed: the edit just confirmed is on the file.
    if (!first && t.engine.ds().ReadText(engine::ReadField(t.engine, kCopy, 50000, 3, ',')) != current) lost = true;
    if (first) {
      keys.push_back({kNextField, false});
      keys.push_back({kNextField, false});
      first = false;
    }
    const std::string next = current == longer ? original : longer;
    keys.push_back({kEnter, false});
    for (size_t i = 0; i < current.size(); ++i) keys.push_back({kBackspace, false});
    for (char ch : next) keys.push_back({static_cast<uint8_t>(ch), false});
    keys.push_back({kEnter, false});
    keys.push_back({'1', true});
    current = next;
    return true;
  });
  t.Run(feeder);
  if (lost) state.SkipWithError("an edit did not reach the file");
}

BENCHMARK(BM_NextRecordKey)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldEditKey)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  if (!bench::ParseFileBenchOptions(argc, argv, rest, false)) return 2;
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
