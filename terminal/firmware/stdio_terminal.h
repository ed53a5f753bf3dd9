// A plain terminal on standard input and output, for running taskel by
// itself: console output goes to stdout (CR dropped, BEL passed on), keys
// are the bytes of stdin (a line feed is ENTER), and a command queued for
// after the program is printed on stderr. The simulator pdt is the full
// terminal; this one has no screen model.
//
// A key is handed over only when the program waits for one, as pdt's
// device hands over a script's keys: at a blocking key read, at the idle
// call of an input loop, or at a keyboard poll repeated with no other work
// since the last one. A single poll between other work (a check for
// type-ahead) sees only a key handed over before. So keys piped in at once
// reach the inputs they were typed for, exactly as keys typed one by one.
#pragma once

#include <string>
#include <vector>

#include "terminal/firmware/host_disk.h"
#include "terminal/firmware/null_terminal.h"

namespace terminal {

// Thrown when standard input ends while the program waits for a key.
struct InputExhausted {};

class StdioTerminal : public NullTerminal {
 public:
  // `sync`: the disk's journal and changes are made durable (fsync).
  explicit StdioTerminal(std::filesystem::path disk_root, bool sync = true);

  Firmware firmware() { return NullTerminal::firmware(disk_); }
  const std::vector<std::string>& queued_commands() const { return queued_; }

  void Write(uint8_t ch) override;
  uint8_t ReadKey(bool echo) override;
  bool KeyReady() override;
  std::string ReadLine(size_t size) override;
  // No screen model: characters drawn are characters written.
  void WriteChar(uint8_t ch) override { Write(ch); }
  void DrawChar(uint8_t ch) override { Write(ch); }
  void Beep(uint16_t, uint16_t) override;
  // Printed on standard error; programs are run by pdt, so here none runs.
  bool RunAfterExit(std::string_view command) override;
  DateTime Now() override;
  std::string SystemText() override { return "taskel stdio"; }
  // A wait: a byte of stdin, when one comes soon, becomes the key handed over.
  void IdleCall() override;
  void NoteWork() override { polled_ = false; }

 private:
  // The program waits: unless a key is handed over already, the next byte
  // of stdin becomes it when it arrives within a moment. Throws
  // InputExhausted at the end of the input.
  void Wait();
  // The next byte of stdin, waiting for it. Throws InputExhausted at the
  // end of the input.
  static uint8_t ReadByte();

  HostDisk disk_;
  int pending_ = -1;     // the key handed over and not yet read
  bool polled_ = false;  // the keyboard was polled with no work since
  std::vector<std::string> queued_;
};

}  // namespace terminal
