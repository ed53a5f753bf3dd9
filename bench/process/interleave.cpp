// Times whole processes interleaved: every round runs each command once, in
// the order given (A B A B ...), so that a change of the machine's load
// falls on all of them alike. Each run is timed from the spawn to the
// child's end (wall clock); a prepare command, run through /bin/sh before a
// command's run, stays outside its time. Writes one JSON object: per name
// the median and the quartiles in milliseconds, the runs, and the exit
// statuses seen.
//
//   interleave [--runs N] [--warmup N] [--out FILE] [--stdin FILE]
//              -n NAME [--prepare SHELL_COMMAND] -- PROGRAM [ARG...] ;   (PROGRAM looked up in PATH)
//              -n NAME ... ;
//
// The caller pins the whole run to one core (taskset -c).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::string prepare;
  std::vector<std::string> argv;
  std::vector<double> ms;
  std::map<int, int> statuses;  // exit status -> runs
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs argv with standard output and error on /dev/null and standard input
// from `input` (or /dev/null); the exit status, 128 + signal, or -1.
int Run(const std::vector<std::string>& args, const char* input, double* elapsed) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const double start = Now();
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "interleave: cannot start %s: %s\n", argv[0], std::strerror(error));
    std::exit(2);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (elapsed) *elapsed = Now() - start;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void Prepare(const Command& command) {
  if (command.prepare.empty()) return;
  if (Run({"/bin/sh", "-c", command.prepare}, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "interleave: the prepare command of %s failed: %s\n", command.name.c_str(),
                 command.prepare.c_str());
    std::exit(2);
  }
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * (values.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - low);
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "interleave: %s\nusage: interleave [--runs N] [--warmup N] [--out FILE] [--stdin FILE] "
               "-n NAME [--prepare SH] -- PROGRAM [ARG...] ; ...\n",
               why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30, warmup = 3;
  const char* out = nullptr;
  const char* input = nullptr;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value of " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--runs") {
      runs = std::atoi(value());
    } else if (arg == "--warmup") {
      warmup = std::atoi(value());
    } else if (arg == "--out") {
      out = value();
    } else if (arg == "--stdin") {
      input = value();
    } else if (arg == "-n") {
      commands.push_back({value(), "", {}, {}, {}});
    } else if (arg == "--prepare") {
      if (commands.empty()) Usage("--prepare before -n");
      commands.back().prepare = value();
    } else if (arg == "--") {
      if (commands.empty()) Usage("-- before -n");
      for (++i; i < argc && std::strcmp(argv[i], ";") != 0; ++i) commands.back().argv.push_back(argv[i]);
      if (commands.back().argv.empty()) Usage("a command without a program");
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (commands.empty() || runs < 1) Usage("nothing to run");
  for (const Command& command : commands)
    if (command.argv.empty()) Usage(("no program for " + command.name).c_str());
  for (int round = 0; round < warmup + runs; ++round) {
    for (Command& command : commands) {
      Prepare(command);
      double ms = 0;
      const int status = Run(command.argv, input, &ms);
      if (round < warmup) continue;
      command.ms.push_back(ms);
      ++command.statuses[status];
    }
  }
  FILE* file = out ? std::fopen(out, "w") : stdout;
  if (!file) Usage("cannot write the output file");
  std::fprintf(file, "{");
  for (size_t c = 0; c < commands.size(); ++c) {
    const Command& command = commands[c];
    std::fprintf(file, "%s\n \"%s\": {\"median\": %.6f, \"q1\": %.6f, \"q3\": %.6f, \"runs\": %zu, \"statuses\": {",
                 c ? "," : "", command.name.c_str(), Quantile(command.ms, 0.5), Quantile(command.ms, 0.25),
                 Quantile(command.ms, 0.75), command.ms.size());
    bool first = true;
    for (auto [status, count] : command.statuses) {
      std::fprintf(file, "%s\"%d\": %d", first ? "" : ", ", status, count);
      first = false;
    }
    std::fprintf(file, "}}");
  }
  std::fprintf(file, "\n}\n");
  if (out) std::fclose(file);
  return 0;
}
