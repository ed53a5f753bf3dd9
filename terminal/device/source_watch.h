// pdt --watch: a job source that is rebuilt into its job file on the disk
// whenever it changes. The build runs the jobgen program with its argument
// words (never a shell) into a name on the disk that no DOS name reaches;
// only a build that succeeded replaces the job file, the one that the
// built job names as its own (its stub's command text), found on the disk
// without regard to case. A failed build leaves every file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace terminal {

// Thrown from a wait of the terminal UI when the watched source was rebuilt:
// the session's command runs again, from the job's start.
struct SourceRebuilt {};

class SourceWatch {
 public:
  // `source` is built by `jobgen` into its job file on `disk`.
  SourceWatch(std::filesystem::path source, std::filesystem::path jobgen, std::filesystem::path disk);

  // Whether the source differs (time or size) from when it was last seen;
  // sees it now.
  bool Changed();
  // Builds the job file; on failure the first line of jobgen's message (or
  // why it could not run) in *error.
  bool Rebuild(std::string* error);

  const std::filesystem::path& source() const { return source_; }
  // The job file that the last build replaced; empty before.
  const std::filesystem::path& job_file() const { return job_file_; }

 private:
  struct Stamp {
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool exists = false;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const std::filesystem::path& path);
  // The job file on the disk that the built file at `built` names, or
  // empty.
  std::filesystem::path OwnJobFile(const std::filesystem::path& built) const;

  std::filesystem::path source_, jobgen_, disk_, job_file_;
  Stamp seen_;
};

// The jobgen program beside the running program (/proc/self/exe), or
// nullopt when there is none.
std::optional<std::filesystem::path> JobgenBesideThisProgram();

}  // namespace terminal
