// pdt --record: the terminal UI's session as a script. Each key or scan
// handed over becomes a line; before it, when the screen differs from the
// one last recorded, one `expect row N TEXT` line per row that is not
// blank, so that the script played headless checks the same screens. The
// author may delete any expect line. Ctrl-Q ends the script with `quit`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "terminal/device/screen.h"

namespace terminal {

class SessionRecorder {
 public:
  // `out` must outlive the recorder.
  explicit SessionRecorder(std::ostream& out);

  // The program waits and `key` goes to it.
  void Key(const Screen& screen, uint8_t key);
  void ScanLine(const Screen& screen, const std::string& data);
  void Quit();

  // The script line of a key: `key 1`, `key ENTER`, `key 0x80`.
  static std::string KeyLine(uint8_t key);

 private:
  void Expectations(const Screen& screen);

  std::ostream& out_;
  std::vector<std::string> last_rows_;
};

}  // namespace terminal
