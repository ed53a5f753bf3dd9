// pdt --watch: a job source that is rebuilt into its job file on the disk
// whenever it changes. The build runs the jobgen program with its argument
// words (never a shell) and writes to a name beside the job file that no
// DOS name reaches, renamed over the job file only when the build
// succeeded, so that a failed build leaves the old job file as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace terminal {

// Thrown from a wait of the terminal UI when the watched source was rebuilt:
// the session's command runs again, from the job's start.
struct SourceRebuilt {};

class SourceWatch {
 public:
  // `source` is built by `jobgen` into `job_file`.
  SourceWatch(std::filesystem::path source, std::filesystem::path jobgen, std::filesystem::path job_file);

  // Whether the source differs (time or size) from when it was last seen;
  // sees it now.
  bool Changed();
  // Whether the job file is missing or older than the source.
  bool JobFileStale() const;
  // Builds the job file; on failure the first line of jobgen's message (or
  // why it could not run) in *error.
  bool Rebuild(std::string* error);

  const std::filesystem::path& source() const { return source_; }
  const std::filesystem::path& job_file() const { return job_file_; }

 private:
  struct Stamp {
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool exists = false;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const std::filesystem::path& path);

  std::filesystem::path source_, jobgen_, job_file_;
  Stamp seen_;
};

// The jobgen program beside the running program (/proc/self/exe), or
// nullopt when there is none.
std::optional<std::filesystem::path> JobgenBesideThisProgram();

// The job file that a DOS command runs, on `disk`: the argument after
// taskel.exe, or the program itself, ".EXE" added without an extension;
// an existing file of that name in any case is used as it is. Empty when
// the command names no job file.
std::filesystem::path JobFileOfCommand(const std::filesystem::path& disk, const std::string& command);

}  // namespace terminal
