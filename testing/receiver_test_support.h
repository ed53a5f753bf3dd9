// A pdt-receiver process for tests: started on a free loopback port with
// the options a test gives, stopped with SIGTERM; its output file and what
// it printed are there to look at afterwards.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace terminal::testing {

class ReceiverProcess {
 public:
  // Starts the receiver appending to `out`; false (and a test failure) when
  // it does not say where it listens.
  bool Start(const std::filesystem::path& out, std::vector<std::string> options = {}) {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    std::string path = std::string(build != nullptr ? build : "BUILD") + "/bin/pdt-receiver";
    std::vector<std::string> words = {path, "--listen", "127.0.0.1:0", "--out", out.string()};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    int spawned = 0;
    if (max_files_ == 0) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
      spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
    } else {
      // The descriptor limit is lowered in the child only.
      pid_ = ::fork();
      if (pid_ == 0) {
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        rlimit limit{max_files_, max_files_};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      spawned = pid_ < 0 ? errno : 0;
    }
    ::close(pipe_fds[1]);
    if (spawned != 0) {
      ::close(pipe_fds[0]);
      ADD_FAILURE() << "cannot start " << path;
      return false;
    }
    output_ = ::fdopen(pipe_fds[0], "r");
    std::string first = ReadLine();
    // "listening on 127.0.0.1:PORT, appending to FILE"
    size_t colon = first.find(':');
    if (first.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
      ADD_FAILURE() << "pdt-receiver said: " << first;
      return false;
    }
    port_ = std::stoi(first.substr(colon + 1));
    return true;
  }
  ~ReceiverProcess() { Stop(); }

  // The receiver of the next Start may open at most `count` descriptors.
  void LimitDescriptors(rlim_t count) { max_files_ = count; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  std::string serial_option() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

  // Stops the receiver (SIGTERM or `signal`, its clean end) and returns what
  // it printed after the first line; its exit status in `status`.
  std::string Stop(int* status = nullptr, int signal = SIGTERM) {
    if (pid_ <= 0) return printed_;
    ::kill(pid_, signal);
    for (std::string line; !(line = ReadLine()).empty();) printed_ += line;
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    pid_ = 0;
    std::fclose(output_);
    output_ = nullptr;
    if (status != nullptr) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return printed_;
  }

 private:
  std::string ReadLine() {
    std::string line;
    for (int ch; output_ != nullptr && (ch = std::fgetc(output_)) != EOF;) {
      line.push_back(static_cast<char>(ch));
      if (ch == '\n') break;
    }
    return line;
  }

  pid_t pid_ = 0;
  rlim_t max_files_ = 0;
  std::FILE* output_ = nullptr;
  int port_ = 0;
  std::string printed_;
};

}  // namespace terminal::testing
