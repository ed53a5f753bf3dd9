// Speed and memory of the disk's seek services on a large data file: line
// feed counting and a forward field search for a key near the end, beside
// the same work done plainly on the host file, and insert and delete of a
// few bytes in the middle, each a whole change under the disk's journal
// (open, change, close) with and without fsync, beside a plain 1 MiB block
// shift of the same bytes for reference.
//
//   file_services_bench --file=PRODUCTS.CSV --key=KEY [benchmark flags]
//
// The file's directory serves as the disk; the insert and delete runs work
// on a copy ("SHIFT.CSV") that they leave as it was. The peak resident
// memory of the process is reported at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/file_bench_options.h"
#include "bench/plain_file_anchors.h"
#include "terminal/firmware/host_disk.h"

namespace {


struct Disk {
  Disk() : disk(bench::BenchFile().file.parent_path()) {}
  terminal::HostDisk disk;
};

int OpenOrSkip(benchmark::State& state, terminal::HostDisk& disk, const std::string& name,
               terminal::Files::Mode mode) {
  auto handle = disk.Open(name, mode);
  if (!handle) state.SkipWithError(("cannot open " + name).c_str());
  return handle.value_or(-1);
}

void BM_CountLineFeeds(benchmark::State& state) {
  Disk d;
  int handle = OpenOrSkip(state, d.disk, bench::BenchFile().file.filename().string(), terminal::Files::Mode::kRead);
  uint32_t lines = 0;
  for (auto _ : state) {
    d.disk.Seek(handle, 0, terminal::Files::Whence::kStart);
    lines = d.disk.SearchByte(handle, '\n', UINT32_MAX, true).count;
  }
  state.counters["lines"] = lines;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.disk.Seek(handle, 0, terminal::Files::Whence::kEnd));
}

void BM_FieldSearchNearEnd(benchmark::State& state) {
  Disk d;
  int handle = OpenOrSkip(state, d.disk, bench::BenchFile().file.filename().string(), terminal::Files::Mode::kRead);
  std::vector<uint8_t> pattern = {static_cast<uint8_t>(bench::BenchFile().key.size())};
  pattern.insert(pattern.end(), bench::BenchFile().key.begin(), bench::BenchFile().key.end());
  pattern.insert(pattern.end(), {0, ',', 0});
  terminal::SeekResult found;
  for (auto _ : state) {
    d.disk.Seek(handle, 0, terminal::Files::Whence::kStart);
    found = d.disk.SearchField(handle, pattern, 1, 10, true);
  }
  if (!found.ok) state.SkipWithError("key not found");
  state.counters["offset"] = found.offset;
}

// The same work done plainly on the host file, in this process: every line
// feed counted (wc -l), the first line that starts with the key and a comma
// found (grep -m1).
void BM_PlainCountLineFeeds(benchmark::State& state) {
  unsigned lines = 0;
  for (auto _ : state) lines = bench::CountLinesUpTo(bench::BenchFile().file.string(), UINT32_MAX);
  state.counters["lines"] = lines;
}

void BM_PlainFindKeyNearEnd(benchmark::State& state) {
  unsigned line = 0;
  for (auto _ : state) line = bench::FindLineStartingWith(bench::BenchFile().file.string(), bench::BenchFile().key + ",");
  if (line == 0) state.SkipWithError("key not found");
  state.counters["line"] = line;
}

// The copy that the shifting runs change and its middle line.
struct ShiftFile {
  explicit ShiftFile(benchmark::State& state, bool sync) : disk(bench::BenchFile().file.parent_path(), sync) {
    std::filesystem::copy_file(bench::BenchFile().file, bench::BenchFile().file.parent_path() / "SHIFT.CSV",
                               std::filesystem::copy_options::overwrite_existing);
    int handle = OpenOrSkip(state, disk, "SHIFT.CSV", terminal::Files::Mode::kRead);
    uint32_t lines = disk.SearchByte(handle, '\n', UINT32_MAX, true).count;
    disk.Seek(handle, 0, terminal::Files::Whence::kStart);
    middle = disk.SearchByte(handle, '\n', lines / 2, true).offset + 1;
    disk.Close(handle);
  }
  ~ShiftFile() { std::filesystem::remove(bench::BenchFile().file.parent_path() / "SHIFT.CSV"); }

  // One whole change as the record store makes it: open, insert or delete
  // at `at`, close (the journal is begun, filled and dropped).
  bool Change(long at, bool insert) {
    std::optional<int> handle = disk.Open("SHIFT.CSV", terminal::Files::Mode::kReadWrite);
    if (!handle) return false;
    disk.Seek(*handle, at, terminal::Files::Whence::kStart);
    bool ok = insert ? disk.InsertBytes(*handle, kShift).ok : disk.DeleteBytes(*handle, kShift).ok;
    disk.Close(*handle);
    return ok;
  }

  static constexpr uint32_t kShift = 8;
  terminal::HostDisk disk;
  long middle = 0;
};

// Argument: 1 with the journal made durable (fsync), 0 without (--no-sync).
void BM_InsertBytesInTheMiddle(benchmark::State& state) {
  ShiftFile f(state, state.range(0) != 0);
  for (auto _ : state) {
    if (!f.Change(f.middle, true)) state.SkipWithError("insert failed");
    state.PauseTiming();
    f.Change(f.middle + ShiftFile::kShift, false);
    state.ResumeTiming();
  }
}

void BM_DeleteBytesInTheMiddle(benchmark::State& state) {
  ShiftFile f(state, state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    f.Change(f.middle, true);
    state.ResumeTiming();
    if (!f.Change(f.middle + ShiftFile::kShift, false)) state.SkipWithError("delete failed");
  }
}

// The least a shift can cost: the rest of the file read and written once
// in 1 MiB blocks, moved up and back down.
void BM_ReferenceBlockShift(benchmark::State& state) {
  ShiftFile f(state, false);
  int handle = OpenOrSkip(state, f.disk, "SHIFT.CSV", terminal::Files::Mode::kReadWrite);
  int fd = f.disk.HostDescriptor(handle);
  off_t size = ::lseek(fd, 0, SEEK_END);
  std::vector<uint8_t> block(1 << 20);
  auto move = [&](off_t from, off_t to, off_t length, bool up) {
    for (off_t done = 0; done < length;) {
      off_t chunk = std::min<off_t>(static_cast<off_t>(block.size()), length - done);
      off_t at = up ? length - done - chunk : done;
      if (::pread(fd, block.data(), static_cast<size_t>(chunk), from + at) != chunk ||
          ::pwrite(fd, block.data(), static_cast<size_t>(chunk), to + at) != chunk) {
        return false;
      }
      done += chunk;
    }
    return true;
  };
  for (auto _ : state) {
    if (!move(f.middle, f.middle + ShiftFile::kShift, size - f.middle, true)) state.SkipWithError("shift failed");
    state.PauseTiming();
    move(f.middle + ShiftFile::kShift, f.middle, size - f.middle, false);
    if (::ftruncate(fd, size) != 0) state.SkipWithError("truncate failed");
    state.ResumeTiming();
  }
}

BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldSearchNearEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCountLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFindKeyNearEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertBytesInTheMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteBytesInTheMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBlockShift)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  if (!bench::ParseFileBenchOptions(argc, argv, rest)) return 2;
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "peak resident memory: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
