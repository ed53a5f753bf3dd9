// pdt in a real terminal for the tests of the terminal UI: a private tmux
// server and a scratch disk for each test, keys sent to the pane "pdt", the
// pane captured. Skipped where tmux is missing.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace terminal::testing {

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), count);
    pclose(pipe);
  }
  return text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A job whose program runs on and never waits for input.
inline constexpr char kNeverWaitingJob[] =
    "job LOOP { file \"LOOP.EXE\" }\nvar x word\nnode 1 P program { procedure P }\nproc P { while x == 0 {} }\n";

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    unsigned id = std::random_device{}();
    socket_ = "pdt-ui-" + std::to_string(id);
    disk_ = std::filesystem::temp_directory_path() / ("pdt-ui-" + std::to_string(id));
    std::filesystem::create_directories(disk_);
  }
  void TearDown() override {
    if (socket_.empty()) return;
    std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    std::error_code error;
    std::filesystem::remove_all(disk_, error);
  }

  // The build tree: TASKEL_BUILD_DIR, or BUILD below the working directory.
  static std::filesystem::path BuildDir() {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    return build != nullptr ? build : "BUILD";
  }
  static std::string Program(const std::string& name) { return (BuildDir() / "bin" / name).string(); }
  // Copies job file `name` from the build tree to the disk as `as` (`name`
  // when empty); false when it has not been built.
  bool CopyJob(const std::string& name, const std::string& as = "") {
    std::filesystem::path job = BuildDir() / "jobs" / name;
    if (!std::filesystem::exists(job)) return false;
    std::filesystem::copy_file(job, disk_ / (as.empty() ? name : as));
    return true;
  }
  void WriteDiskFile(const std::string& name, const std::string& bytes) {
    std::ofstream(disk_ / name, std::ios::binary) << bytes;
  }
  // Builds job file `file` on the disk from `source` with jobgen: its
  // messages and exit status, "0\n" when it built.
  std::string BuildJob(const std::string& file, const std::string& source) {
    WriteDiskFile(file + ".job", source);
    return Output(Program("jobgen") + " " + (disk_ / (file + ".job")).string() + " -o " + (disk_ / file).string() +
                  " 2>&1; echo $?");
  }

  // Runs the shell command `command` in a new pane of `width` by `height`;
  // its exit status goes to a file for WaitForExit, and the pane stays a
  // moment after it.
  void Start(const std::string& command, int width = 80, int height = 24) {
    std::filesystem::remove(ExitFile());
    Tmux("kill-session -t pdt");
    Tmux("new-session -d -s pdt -x " + std::to_string(width) + " -y " + std::to_string(height) + " '" + command +
         "; echo $? > " + ExitFile().string() + "; sleep 5'");
  }
  std::string Tmux(const std::string& args) { return Output(tmux_ + " -L " + socket_ + " " + args + " 2>/dev/null"); }
  std::string Pane() { return Tmux("capture-pane -p -t pdt"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t pdt " + keys); }
  // Waits until the pane shows `text`; false when it never does.
  bool WaitFor(const std::string& text) {
    return Poll([&] { return Pane().find(text) != std::string::npos; });
  }
  // Waits until the pane no longer shows `text`; false when it still does.
  bool WaitForGone(const std::string& text) {
    return Poll([&] { return Pane().find(text) == std::string::npos; });
  }
  // Waits until the command of Start has ended: its exit status and a line
  // feed, or "" when it never ends.
  std::string WaitForExit() {
    if (!Poll([&] { return std::filesystem::exists(ExitFile()); })) return "";
    return ReadFile(ExitFile());
  }

  std::string socket_;
  std::filesystem::path disk_;
  // How tmux is called; a test of wide characters sets a UTF-8 locale and -u.
  std::string tmux_ = "tmux";

 private:
  std::filesystem::path ExitFile() const { return disk_ / "ended"; }
  template <typename Done>
  static bool Poll(Done done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace terminal::testing
