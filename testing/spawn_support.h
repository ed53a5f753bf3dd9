// Starting a program in the background for a test: pdt, gdb, pdt-receiver,
// a browser.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace terminal::testing {

// Starts `words` (the program's path first) without waiting for it, with no
// input. Standard output goes to `out_path`, standard error to `error_path`
// (files made anew; the same path for both gives one file with both; an
// empty path leaves the test's own). The child's pid, or 0 when it cannot
// be started.
inline pid_t StartProgram(std::vector<std::string> words, const std::string& out_path = "/dev/null",
                          const std::string& error_path = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!out_path.empty()) posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!error_path.empty() && error_path == out_path) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (!error_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

}  // namespace terminal::testing
