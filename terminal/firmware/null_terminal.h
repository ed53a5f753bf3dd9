// A terminal with nothing attached: every service answers and keeps
// nothing. Output goes nowhere, a key is always ready and every key read
// answers ENTER (so nothing ever blocks), no scanner or serial port is
// attached, the clock stands at its zero time. The plain stdio terminal,
// the fuzz targets and the test terminal build on it and override what they
// model; the disk is always the caller's.
#pragma once

#include "terminal/firmware/firmware.h"

namespace terminal {

class NullTerminal : public SystemInfo,
                     public Console,
                     public Video,
                     public Beeper,
                     public ProgramExec,
                     public Keypad,
                     public Scanner,
                     public Clock,
                     public TerminalParams,
                     public Idle,
                     public DetachedSerialPort,
                     public DetachedPacketLink {
 public:
  // Every service of this terminal, with `disk` (which must outlive the
  // firmware's use) for the files.
  Firmware firmware(Files& disk) {
    return Firmware{*this, *this, *this, *this, *this, disk, *this, *this, *this, *this, *this, *this, *this};
  }

  DosVersion Version() override { return {}; }
  void Write(uint8_t) override {}
  uint8_t ReadKey(bool) override { return '\r'; }
  bool KeyReady() override { return true; }
  std::string ReadLine(size_t) override { return {}; }
  void ClearScreen() override {}
  void ShowCursor(bool) override {}
  void SetCursorPos(CursorPos) override {}
  CursorPos GetCursorPos() override { return {}; }
  void SetActivePage(int) override {}
  void WriteChar(uint8_t) override {}
  void DrawChar(uint8_t) override {}
  void DrawWideGlyph(CursorPos, uint16_t, std::span<const uint8_t>) override {}
  void DrawWideGlyphBehind(uint16_t, std::span<const uint8_t>) override {}
  void SetWriteCharHandler(std::function<void(uint8_t)>) override {}
  void SelectFont(int) override {}
  void SetGlyph(int, uint8_t, std::span<const uint8_t>) override {}
  void GetGlyph(int, uint8_t, std::span<uint8_t>) override {}
  void Beep(uint16_t, uint16_t) override {}
  // A command queued for after the program is taken and never run; DOS
  // refuses to run one now.
  bool RunAfterExit(std::string_view) override { return true; }
  bool RunNow(std::string_view) override { return false; }
  void SetKeyMap(std::span<const uint8_t>) override {}
  void GetKeyMap(std::span<uint8_t>) override {}
  void SetScanner(uint8_t) override {}
  std::optional<Scan> ReadScan() override { return std::nullopt; }
  void Trigger() override {}
  void SetSymbology(uint8_t, uint8_t, uint8_t) override {}
  void SetSymbologyValue(uint8_t, uint8_t) override {}
  DateTime Now() override { return {}; }
  void SetParameter(uint8_t, uint8_t, uint8_t) override {}
  uint8_t ReadParameter(uint8_t) override { return 0; }
  std::string SystemText() override { return {}; }
  void IdleCall() override {}
};

}  // namespace terminal
