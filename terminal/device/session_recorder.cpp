#include "terminal/device/session_recorder.h"

#include "terminal/device/screen_dump.h"
#include "terminal/device/script.h"

namespace terminal {

SessionRecorder::SessionRecorder(std::ostream& out) : out_(out) {
  out_ << "# pdt --record: keys and scans of a terminal UI session, with the screen\n"
          "# at each wait where it changed. Delete any expect line that should not matter.\n";
}

std::string SessionRecorder::KeyLine(uint8_t key) { return "key " + KeyName(key); }

void SessionRecorder::Expectations(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.rows(); ++row) rows.push_back(RowText(screen, row));
  if (rows == last_rows_) return;
  last_rows_ = rows;
  for (size_t row = 0; row < rows.size(); ++row) {
    std::string text = rows[row];
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) out_ << "expect row " << row << " " << text << "\n";
  }
}

void SessionRecorder::Key(const Screen& screen, uint8_t key) {
  Expectations(screen);
  out_ << KeyLine(key) << "\n";
  out_.flush();
}

void SessionRecorder::ScanLine(const Screen& screen, const std::string& data) {
  Expectations(screen);
  out_ << "scan " << data << "\n";
  out_.flush();
}

void SessionRecorder::Quit() {
  out_ << "quit\n";
  out_.flush();
}

}  // namespace terminal
