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

#include "terminal/firmware/firmware.h"
#include "terminal/firmware/host_disk.h"

namespace terminal {

// Thrown when standard input ends while the program waits for a key.
struct InputExhausted {};

class StdioTerminal : public SystemInfo,
                      public Console,
                      public Video,
                      public Beeper,
                      public ProgramExec,
                      public Keypad,
                      public Scanner,
                      public Clock,
                      public TerminalParams,
                      public Idle {
 public:
  explicit StdioTerminal(std::filesystem::path disk_root);

  Firmware firmware();
  const std::vector<std::string>& queued_commands() const { return queued_; }

  DosVersion Version() override { return {}; }
  void Write(uint8_t ch) override;
  uint8_t ReadKey(bool echo) override;
  // Standard input has no status: this waits until a byte arrives.
  bool KeyReady() override;
  std::string ReadLine(size_t size) override;
  void ClearScreen() override {}
  void ShowCursor(bool) override {}
  void SetCursorPos(CursorPos) override {}
  CursorPos GetCursorPos() override { return {}; }
  void SetActivePage(int) override {}
  void WriteChar(uint8_t ch) override { Write(ch); }
  void DrawChar(uint8_t ch) override { Write(ch); }
  void DrawWideGlyph(uint16_t, std::span<const uint8_t>) override {}
  void SetWriteCharHandler(std::function<void(uint8_t)>) override {}
  void SelectFont(int) override {}
  void SetGlyph(int, uint8_t, std::span<const uint8_t>) override {}
  void GetGlyph(int, uint8_t, std::span<uint8_t>) override {}
  void Beep(uint16_t, uint16_t) override;
  bool RunAfterExit(std::string_view command) override;
  // Programs are run by pdt; here DOS refuses them.
  bool RunNow(std::string_view) override { return false; }
  void SetKeyMap(std::span<const uint8_t>) override {}
  void GetKeyMap(std::span<uint8_t>) override {}
  // No scanner is attached.
  void SetScanner(uint8_t) override {}
  std::optional<Scan> ReadScan() override { return std::nullopt; }
  void Trigger() override {}
  void SetSymbology(uint8_t, uint8_t, uint8_t) override {}
  void SetSymbologyValue(uint8_t, uint8_t) override {}
  DateTime Now() override;
  void SetParameter(uint8_t, uint8_t, uint8_t) override {}
  uint8_t ReadParameter(uint8_t) override { return 0; }
  std::string SystemText() override { return "taskel stdio"; }
  void IdleCall() override {}

 private:
  // The next byte of stdin: waits for it when `wait`, else -1 when none has
  // arrived. Throws InputExhausted at the end of the input.
  int NextByte(bool wait);

  HostDisk disk_;
  // No serial port is attached.
  DetachedSerialPort serial_;
  DetachedPacketLink link_;
  int pending_ = -1;  // a byte read by a status poll, not yet taken
  std::vector<std::string> queued_;
};

}  // namespace terminal
