// A plain terminal on standard input and output, for running taskel by
// itself: console output goes to stdout (CR dropped, BEL passed on), keys
// are the bytes of stdin (a line feed is ENTER), and a command queued for
// after the program is printed on stderr. A key counts as waiting only when
// its byte has arrived, so that keys typed later are not taken for
// type-ahead. The simulator pdt is the full terminal; this one has no
// screen model.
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
  // Standard input has no status: this waits until a byte arrives.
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

 private:
  // The next byte of stdin: waits for it when `wait`, else -1 when none has
  // arrived. Throws InputExhausted at the end of the input.
  int NextByte(bool wait);

  HostDisk disk_;
  int pending_ = -1;  // a byte read by a status poll, not yet taken
  std::vector<std::string> queued_;
};

}  // namespace terminal
