// The change of job as the operator sees it: pdt started with a script on
// the main menu job as a user starts it (`pdt HL_HHT.EXE`, through the job
// file's DOS stub), from the process start to its end, through the title
// screen, the product file check, the main menu and the run-job command of
// key '1' (the started job is not on the disk, so its run shows "Job not
// found" and ends after one key). Beside it the start of a trivial process
// (`true`), the floor that any process start costs.
//
//   pdt_bench [--benchmark_...]   (run from the build directory's bin/)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::filesystem::path kBuildDir = TASKEL_BENCH_BUILD_DIR;

int Spawn(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Disk {
 public:
  Disk() : path_(std::filesystem::temp_directory_path() / ("pdt-bench-" + std::to_string(std::rand()))) {
    std::filesystem::create_directories(path_);
    std::filesystem::copy_file(kBuildDir / "jobs" / "HL_HHT.EXE", path_ / "HL_HHT.EXE");
    std::ofstream(path_ / "ProdFile.csv") << "5012345678900,Tea,1.99\r\n";
    std::ofstream(path_ / "script.txt") << "key x\nkey 1\nkey k\n";
  }
  ~Disk() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void BM_TrueProcess(benchmark::State& state) {
  for (auto _ : state) {
    if (Spawn({"true"}) != 0) state.SkipWithError("true failed");
  }
}
BENCHMARK(BM_TrueProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainMenuToRunJob(benchmark::State& state) {
  Disk disk;
  const std::vector<std::string> words = {(kBuildDir / "bin" / "pdt").string(), "--disk", disk.path(), "--script",
                                          disk / "script.txt", "--trace", disk / "trace.txt", "HL_HHT.EXE"};
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(disk / "trace.txt");
    state.ResumeTiming();
    // The second run ("Job not found", one key) ends with status 1.
    if (Spawn(words) != 1) state.SkipWithError("pdt did not run the session to its end");
  }
  std::ifstream trace(disk / "trace.txt");
  std::string text((std::istreambuf_iterator<char>(trace)), {});
  if (text.find("run taskel.exe HL_HHT1.EXE /sn:Start \n") == std::string::npos) {
    state.SkipWithError("the run-job command is missing from the trace");
  }
}
BENCHMARK(BM_MainMenuToRunJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
