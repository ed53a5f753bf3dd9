/*
 * Writes a session as a script while it runs and checks the disk at its end. Each key, scan or
 * quit first goes through Expectations, which compares the screen with last_rows_, and then adds
 * its own line and flushes. The constructor stamps the disk's files in at_start_; FileChecks
 * stamps them again and reports the differences.
 */
#include "terminal/device/session_recorder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "terminal/device/screen_dump.h"
#include "terminal/device/script.h"

namespace terminal {
namespace {

std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

}  // namespace

SessionRecorder::SessionRecorder(std::ostream& out, const std::filesystem::path& disk) : out_(out), disk_(disk) {
  at_start_ = DiskFiles();
  out_ << "# pdt --record: keys and scans of a terminal UI session, with the screen\n"
          "# at each wait where it changed, and at the end the screen after the last\n"
          "# key and the small files the session changed. Delete any expect line that\n"
          "# should not matter.\n";
}

// The canonical form lets different spellings of one path match in DiskFiles, and the file need
// not exist yet. A file ignored after the constructor took its stamps may remain in at_start_,
// without effect, since FileChecks walks only the new stamps.
void SessionRecorder::Ignore(const std::filesystem::path& file) {
  std::error_code error;
  if (!file.empty()) ignored_.push_back(std::filesystem::weakly_canonical(file, error));
}

std::string SessionRecorder::KeyLine(uint8_t key) { return "key " + KeyName(key); }

void SessionRecorder::Expectations(const Screen& screen, bool always) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.rows(); ++row) rows.push_back(RowText(screen, row));
  if (rows == last_rows_ && !always) return;
  last_rows_ = rows;
  for (size_t row = 0; row < rows.size(); ++row) {
    std::string text = rows[row];
    // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole text is erased
    // and the row gets no line. "END  " is cut from index 3.
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) out_ << "expect row " << row << " " << text << "\n";
  }
}

SessionRecorder::Stamps SessionRecorder::DiskFiles() const {
  Stamps stamps;
  if (disk_.empty()) return stamps;
  std::error_code error;
  // With an error code a disk that cannot be read yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(disk_, error)) {
    std::string name = entry.path().filename().string();
    // Links never open on the disk, a journal's name (with ':') no DOS name
    // reaches, and the engine's log is its trace, not the job's work.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    if (name.find(':') != std::string::npos || Upper(name) == "TASKEL.LOG") continue;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(entry.path(), error);
    if (std::find(ignored_.begin(), ignored_.end(), canonical) != ignored_.end()) continue;
    Stamp stamp{entry.file_size(error), entry.last_write_time(error)};
    if (!error) stamps.emplace(name, stamp);
  }
  return stamps;
}

void SessionRecorder::FileChecks() {
  // Walking the new stamps means that a deleted file is not reported. The map sorts by name, so
  // the lines come in a fixed order.
  for (const auto& [name, stamp] : DiskFiles()) {
    auto before = at_start_.find(name);
    if (before != at_start_.end() && before->second == stamp) continue;
    if (stamp.size > kLargestCheckedFile) {
      out_ << "# " << name << " changed (" << stamp.size << " bytes): too large to check here\n";
      continue;
    }
    std::ifstream in(disk_ / name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // Reading through the buffer iterators sets no stream flags, so this catches a file that could
    // not be opened, which would otherwise be recorded as empty.
    if (!in.eof() && in.fail()) continue;
    out_ << "expect file " << name << " " << EscapeExpectText(content) << "\n";
  }
}

void SessionRecorder::Key(const Screen& screen, uint8_t key) {
  Expectations(screen, false);
  out_ << KeyLine(key) << "\n";
  out_.flush();
}

void SessionRecorder::ScanLine(const Screen& screen, const std::string& data) {
  Expectations(screen, false);
  out_ << "scan " << data << "\n";
  out_.flush();
}

void SessionRecorder::Quit(const Screen& screen) {
  Expectations(screen, true);
  CursorPos cursor = screen.cursor();
  out_ << "expect cursor " << cursor.row << "," << cursor.column << "\n";
  FileChecks();
  out_ << "quit\n";
  out_.flush();
}

void SessionRecorder::ProgramsEnded() {
  FileChecks();
  out_.flush();
}

}  // namespace terminal
