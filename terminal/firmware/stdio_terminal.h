// A plain terminal on standard input and output, for running taskel by
// itself: console output goes to stdout (CR dropped, BEL passed on), keys
// are the bytes of stdin (a line feed is ENTER), and a command queued for
// after the program is printed on stderr. The simulator pdt is the full
// terminal; this one has no screen model.
#pragma once

#include <string>
#include <vector>

#include "terminal/firmware/firmware.h"
#include "terminal/firmware/host_disk.h"

namespace terminal {

// Thrown when standard input ends while the program waits for a key.
struct InputExhausted {};

class StdioTerminal : public SystemInfo, public Console, public Video, public Beeper, public ProgramExec {
 public:
  explicit StdioTerminal(std::filesystem::path disk_root);

  Firmware firmware();
  const std::vector<std::string>& queued_commands() const { return queued_; }

  DosVersion Version() override { return {}; }
  void Write(uint8_t ch) override;
  uint8_t ReadKey(bool echo) override;
  bool KeyReady() override { return false; }
  void ClearScreen() override {}
  void ShowCursor(bool) override {}
  void SetActivePage(int) override {}
  void SelectFont(int) override {}
  void Beep(uint16_t, uint16_t) override;
  bool RunAfterExit(std::string_view command) override;

 private:
  HostDisk disk_;
  std::vector<std::string> queued_;
};

}  // namespace terminal
