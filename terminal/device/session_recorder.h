// pdt --record: the terminal UI's session as a script. Each key or scan
// handed over becomes a line; before it, when the screen differs from the
// one last recorded, one `expect row N TEXT` line per row that is not
// blank, so that the script played headless checks the same screens. The
// end checks the last step too: Ctrl-Q writes the screen after the last key
// (every row that is not blank, and the cursor), then an `expect file` line
// for each small file of the disk that the session made or changed, then
// `quit`; when the last program ends by itself, only the file lines (the
// engine's end has cleared the screen, and a quit would not be reached).
// The author may delete any expect line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/device/screen.h"

namespace terminal {

class SessionRecorder {
 public:
  // Files up to this size get an `expect file` line; a larger changed file
  // gets a comment naming it.
  static constexpr uintmax_t kLargestCheckedFile = 4096;

  // `out` must outlive the recorder. `disk`, when given, is the session's
  // disk: what it holds now is what the end's file checks compare with.
  explicit SessionRecorder(std::ostream& out, const std::filesystem::path& disk = {});

  // A file that pdt itself writes (the recording, dumps, trace): never
  // checked, also when it lies on the disk.
  void Ignore(const std::filesystem::path& file);

  // The program waits and `key` goes to it.
  void Key(const Screen& screen, uint8_t key);
  void ScanLine(const Screen& screen, const std::string& data);
  // Ctrl-Q at a wait showing `screen`.
  void Quit(const Screen& screen);
  // The last program has ended by itself.
  void ProgramsEnded();

  // The script line of a key: `key 1`, `key ENTER`, `key 0x80`.
  static std::string KeyLine(uint8_t key);

 private:
  // A file's size and time of last change, to tell a changed file.
  struct Stamp {
    uintmax_t size = 0;
    std::filesystem::file_time_type changed;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  using Stamps = std::map<std::string, Stamp>;

  void Expectations(const Screen& screen, bool always);
  void FileChecks();
  // The regular files of the disk that a DOS name can reach, but the
  // engine's own log.
  Stamps DiskFiles() const;

  std::ostream& out_;
  std::filesystem::path disk_;
  Stamps at_start_;
  std::vector<std::filesystem::path> ignored_;  // as weakly_canonical gives them
  std::vector<std::string> last_rows_;
};

}  // namespace terminal
