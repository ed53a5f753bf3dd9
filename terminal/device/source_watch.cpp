/*
 * Notices when a job source changes and turns it into a job file by running an external program. A
 * caller polls Changed(), which compares a file stamp with the one last seen, and calls Rebuild()
 * when it wants a build. Rebuild() captures the program's output, asks OwnJobFile() which file the
 * result belongs to, and renames the result over it. Each failure path after the run removes the
 * temporary result and leaves job_file_ at its previous value.
 */
#include "terminal/device/source_watch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/core/job_format.h"
#include "terminal/device/program_runner.h"

extern char** environ;

namespace terminal {
namespace {

std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Runs `words` with standard output and error into *output; the exit
// status, or -1 when it could not run.
int RunCapturing(const std::vector<std::string>& words, std::string* output) {
  int pipe_ends[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes for
  // its output stay open across the exec.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return -1;
  }
  char buffer[4096];
  // Read to end of file before waiting: a child that filled the pipe would block on its write and
  // never exit. End of file comes only because the parent has closed its own write end.
  for (;;) {
    ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    output->append(buffer, static_cast<size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SourceWatch::SourceWatch(std::filesystem::path source, std::filesystem::path jobgen, std::filesystem::path disk)
    : source_(std::move(source)), jobgen_(std::move(jobgen)), disk_(std::move(disk)), seen_(StampOf(source_)) {}

SourceWatch::Stamp SourceWatch::StampOf(const std::filesystem::path& path) {
  std::error_code error;
  Stamp stamp;
  stamp.time = std::filesystem::last_write_time(path, error);
  // A source that cannot be read gets the default stamp, so two failed looks in a row compare
  // equal.
  if (error) return {};
  stamp.size = std::filesystem::file_size(path, error);
  stamp.exists = !error;
  return stamp;
}

bool SourceWatch::Changed() {
  Stamp now = StampOf(source_);
  if (now == seen_) return false;
  // A vanished source is recorded but not reported; when it comes back, its stamp differs from the
  // empty one and Changed() returns true.
  seen_ = now;
  return now.exists;
}

std::filesystem::path SourceWatch::OwnJobFile(const std::filesystem::path& built) const {
  // The stub's command text: "taskel.exe NAME /..." with the job file's name.
  std::ifstream in(built, std::ios::binary);
  std::string text(job_format::kStubCommandTextSize, '\0');
  in.seekg(job_format::kCodeFileOffset + job_format::kStubCommandText);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return {};
  // The field has a fixed size, so the text ends at its first NUL, or fills the field when there
  // is none.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  std::vector<std::string> words = SplitCommandLine(text);
  if (words.size() < 2) return {};
  const std::string& name = words[1];
  // A plain DOS name only: nothing that leaves the disk.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.starts_with(".")) return {};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(disk_, error)) {
    // With w.exe on the disk and W.EXE in the stub, this returns w.exe, so the build replaces that
    // file instead of adding a second spelling.
    if (Upper(entry.path().filename().string()) == Upper(name)) return entry.path();
  }
  return disk_ / name;
}

bool SourceWatch::Rebuild(std::string* error) {
  // On the disk, under a name that no DOS name reaches.
  const std::filesystem::path built = disk_ / ":watch-build";
  std::string output;
  int status = RunCapturing({jobgen_.string(), source_.string(), "-o", built.string()}, &output);
  std::error_code ignored;
  if (status != 0) {
    std::filesystem::remove(built, ignored);
    if (status < 0) {
      *error = "cannot run " + jobgen_.string();
    } else {
      *error = output.substr(0, output.find('\n'));
      // The source by its file name: the status line is short.
      if (error->starts_with(source_.string() + ":")) {
        // For example, /disk/w.job:2:22: becomes w.job:2:22:, keeping the line and column.
        error->replace(0, source_.string().size(), source_.filename().string());
      }
      if (error->empty()) *error = "jobgen ended with status " + std::to_string(status);
    }
    return false;
  }
  std::filesystem::path job_file = OwnJobFile(built);
  if (job_file.empty()) {
    std::filesystem::remove(built, ignored);
    *error = "the built job names no job file of its own";
    return false;
  }
  std::error_code renamed;
  // Both names are in the same directory, so the rename replaces the old job file in one step, and
  // no half-written file appears under its name.
  std::filesystem::rename(built, job_file, renamed);
  if (renamed) {
    std::filesystem::remove(built, ignored);
    *error = "cannot replace " + job_file.string() + ": " + renamed.message();
    return false;
  }
  job_file_ = job_file;
  return true;
}

std::optional<std::filesystem::path> JobgenBesideThisProgram() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  std::filesystem::path jobgen = self.parent_path() / "jobgen";
  if (!std::filesystem::is_regular_file(jobgen, error)) return std::nullopt;
  return jobgen;
}

}  // namespace terminal
