#include "terminal/device/session_recorder.h"

#include <cstdio>

#include "terminal/device/screen_dump.h"

namespace terminal {
namespace {

struct KeyName {
  uint8_t code;
  const char* name;
};
constexpr KeyName kKeyNames[] = {
    {0x0D, "ENTER"}, {0x08, "BS"},    {0x20, "SPACE"}, {0x1B, "ESC"},  {0x86, "F1"},   {0x87, "F2"},
    {0x88, "F3"},    {0x89, "F4"},    {0x84, "ABORT"}, {0x10, "RIGHT"}, {0x11, "LEFT"}, {0x12, "DOWN"},
    {0x13, "UP"},    {0x09, "TAB"},
};

}  // namespace

SessionRecorder::SessionRecorder(std::ostream& out) : out_(out) {
  out_ << "# pdt --record: keys and scans of a terminal UI session, with the screen\n"
          "# at each wait where it changed. Delete any expect line that should not matter.\n";
}

std::string SessionRecorder::KeyLine(uint8_t key) {
  for (const KeyName& named : kKeyNames) {
    if (named.code == key) return std::string("key ") + named.name;
  }
  if (key > 0x20 && key < 0x7F) return std::string("key ") + static_cast<char>(key);
  char text[16];
  std::snprintf(text, sizeof text, "key 0x%02X", key);
  return text;
}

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
