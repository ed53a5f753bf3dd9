// End-to-end tests of pdt: runs the built program with a script on a
// temporary disk and reads back its screen dumps and trace.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/decompile_support.h"
#include "tools/jobgen/job_builder.h"

extern char** environ;

namespace terminal::testing {

class PdtSession : public ::testing::Test {
 protected:
  PdtSession() : disk_(std::filesystem::temp_directory_path() / ("pdt-e2e-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(disk_);
  }
  ~PdtSession() override {
    std::error_code error;
    std::filesystem::remove_all(disk_, error);
  }

  static std::string PdtPath() {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    return std::string(build != nullptr ? build : "BUILD") + "/bin/pdt";
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(disk_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Builds a job source (tools/jobgen/FORMAT.md) into its job file on the
  // disk; false, with the message as a test failure, when jobgen refuses it.
  // A test program that uses it links jobgen's image writer.
  bool WriteJob(const std::string& source) {
    std::string error;
    auto job = jobgen::BuildJobFromSource("test.job", source, &error);
    EXPECT_TRUE(job) << error;
    if (job) {
      Write(job->file_name, std::string(job->bytes.begin(), job->bytes.end()));
      engine::testing::ExpectDecompiledExactly(job->bytes, job->file_name);
    }
    return job.has_value();
  }
  // Builds `source`, a job of file name T.EXE, and runs it with the script;
  // -1 when jobgen refuses it.
  int RunJob(const std::string& source, const std::string& script, std::vector<std::string> options = {}) {
    return WriteJob(source) ? Run(script, {"taskel.exe", "T.EXE"}, std::move(options)) : -1;
  }

  // Runs pdt with the script and the arguments that follow the options;
  // returns its exit status.
  int Run(const std::string& script, std::vector<std::string> args, std::vector<std::string> options = {}) {
    Write("script.txt", script);
    std::vector<std::string> words = {PdtPath(),        "--disk",  disk_.string(), "--script",
                                      (disk_ / "script.txt").string(), "--screens", (disk_ / "screens.txt").string(),
                                      "--trace",        (disk_ / "trace.txt").string()};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), args.begin(), args.end());
    return Spawn(words, (disk_ / "stderr.txt").string());
  }
  // Runs `words` with standard error to `error_path` and no input, or
  // `input` on standard input through a pipe (it must fit in the pipe's
  // buffer); the exit status, or -1.
  static int Spawn(const std::vector<std::string>& words, const std::string& error_path = "/dev/null",
                   const std::string* input = nullptr) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int ends[2] = {-1, -1};
    if (input != nullptr) {
      if (::pipe(ends) != 0) return -1;
      ssize_t written = ::write(ends[1], input->data(), input->size());
      ::close(ends[1]);
      if (written != static_cast<ssize_t>(input->size())) {
        ::close(ends[0]);
        return -1;
      }
      posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
      posix_spawn_file_actions_addclose(&actions, ends[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ends[0] >= 0) ::close(ends[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The dump and trace files without the header line that names the command.
  std::string Screens() { return WithoutHeader(Read(disk_ / "screens.txt")); }
  std::string TraceText() { return WithoutHeader(Read(disk_ / "trace.txt")); }
  // What pdt wrote on standard error.
  std::string ErrorText() { return Read(disk_ / "stderr.txt"); }
  static std::string WithoutHeader(const std::string& text) {
    return text.rfind("# pdt ", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
  }

  // The last dump's screen rows, without the frame.
  std::vector<std::string> LastScreen() {
    std::string text = Screens();
    size_t header = text.rfind("== ");
    std::vector<std::string> rows;
    size_t at = text.find('\n', header) + 1;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (line.front() == '|') rows.push_back(line.substr(1, line.size() - 2));
    }
    return rows;
  }

  std::filesystem::path disk_;
};

// A screen row: `text` filled with blanks to the width.
inline std::string Pad(const std::string& text, size_t width = 20) { return text + std::string(width - text.size(), ' '); }

}  // namespace terminal::testing
