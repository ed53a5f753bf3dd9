// The device's trace: one line per device event, appended to a file.
//
// The file starts (each session, when appending) with "# pdt COMMAND LINE",
// which the session writes. Lines that tests rely on:
//   run COMMAND LINE     the device starts a program
//   exit N               a program ended with exit status N (0 to 255)
//   beep TONE LENGTH     one beep
// Further lines, stable:
//   refused COMMAND LINE  DOS found no program to run
//   key 0xNN             a key went to the key buffer
//   scan DATA            a scan went to the scanner
//   scan dropped DATA    a scan arrived while the scanner was off
//   scanner MODE         the scanner was switched (0 off)
//   clock YYYY-MM-DDTHH:MM:SS, link up, link down   script events
//   font N, charset N    the font or the national character set changed
//   engine TEXT          a text of the engine's trace hook
//   out of input         a program waited and no event was left
//   fatal error TEXT     taskel reported a fatal error (its error screen follows)
//   serial params 0xNN, serial switch N on|off, serial mode N,
//   serial option6 N, serial line N on|off, serial prepare, serial reset
//                        what a program set on the serial port
//   serial TEXT          what happened on a tcp: link (connected, cannot
//                        connect, lost, no answer, receiver (not) ready)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace terminal {

class Trace {
 public:
  // An empty path traces nothing. The file is emptied first unless `append`.
  explicit Trace(const std::filesystem::path& path = {}, bool append = false);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool ok() const { return path_empty_ || file_ != nullptr; }
  // Whether lines go anywhere: callers need not make lines nobody reads.
  bool enabled() const { return file_ != nullptr; }
  // Writes `line` and a line feed; line ends inside it become blanks.
  void Line(std::string_view line);

 private:
  std::FILE* file_ = nullptr;
  bool path_empty_ = true;
};

// A byte as the trace lines show it: "0x0D".
std::string TraceHex(uint8_t value);

}  // namespace terminal
