// The simulated terminal: screen, console, keypad, scanner, beeper, clock,
// terminal parameters, the serial port and its packet link and the idle call, as the firmware services that a
// program run uses. Each peripheral keeps its state in its own model (the
// screen, KeypadModel, ScannerModel, ClockModel, ParamsModel, SerialModel);
// the device wires the services to them and runs the wait-and-poll protocol
// below. It keeps state and never draws.
//
// Input comes from a Frontend (the script player or the terminal UI), which
// the device asks for the next event whenever the running program waits:
// when it blocks on a key read, when it issues the idle call, or when it
// polls the same status (keyboard, scanner or link) again without having done
// anything else since its last poll. A single poll between other work sees
// only what was handed over before. Work is any other firmware call (screen
// output, a file call, the clock) and what the engine notes through
// Idle::NoteWork (running job code, a link selection).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "terminal/device/clock_model.h"
#include "terminal/device/console_driver.h"
#include "terminal/device/keypad_model.h"
#include "terminal/device/noting_files.h"
#include "terminal/device/params_model.h"
#include "terminal/device/scanner_model.h"
#include "terminal/device/screen.h"
#include "terminal/device/serial_model.h"
#include "terminal/device/session_status.h"
#include "terminal/device/trace.h"
#include "terminal/firmware/firmware.h"

namespace terminal {

// Thrown from a wait to end the whole session (a script ran out of events,
// the operator quit the UI); it passes through the engine to the runner.
struct SessionEnd {
  int status;
  std::string message;  // for the operator, when the session ends abnormally
  Ending ending = Ending::kUnspecified;
};

// Session ends that are not a program's own exit status.
inline constexpr int kStalledStatus = EndingStatus(Ending::kStalled);          // ran past the stall limit
inline constexpr int kInterruptedStatus = EndingStatus(Ending::kInterrupted);  // the operator pressed Ctrl-C

enum class WaitKind { kKeyRead, kIdle, kPoll };

class Device;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // The program waits: hand over at most one key or scan through the
  // device (clock and link changes may come first), or throw SessionEnd.
  virtual void Wait(Device& device, WaitKind kind) = 0;
  // The beeper sounded.
  virtual void Beeped(int /*tone*/, int /*length*/) {}
  // The program is running without waiting; the frontend may end the
  // session (throw SessionEnd), e.g. for its interrupt key.
  virtual void Watch(Device& /*device*/) {}
  // The last program has ended and nothing is queued: the frontend may take
  // what it has left against the final screen, and throw SessionEnd.
  virtual void ProgramsEnded(Device& /*device*/) {}
};

struct DeviceConfig {
  DosVersion version;
  std::optional<DateTime> clock;  // standing clock; host local time when empty
  // The script's link switch at the start: up unless nothing is attached.
  bool link_ready = false;
  SerialSpec serial;
  // Seconds that a program may run without a wait before the session ends
  // with status 124; 0: no limit.
  double stall_limit = 0;
};

class Device : public SystemInfo,
               public Console,
               public Video,
               public Beeper,
               public ProgramExec,
               public Keypad,
               public Scanner,
               public Clock,
               public TerminalParams,
               public SerialPort,
               public PacketLink,
               public Idle {
 public:
  // `disk`, `trace` and `exec` must outlive the device; the frontend is set
  // before the first program runs.
  Device(DeviceConfig config, Files& disk, Trace& trace, ProgramExec& exec);

  Firmware firmware();
  void SetFrontend(Frontend* frontend) { frontend_ = frontend; }

  const Screen& screen() const { return screen_; }
  Screen& screen() { return screen_; }
  Trace& trace() { return trace_; }
  // The link as the program last polled it.
  bool link_ready() const { return serial_.shown_ready(); }
  const SerialModel& serial() const { return serial_; }
  // Empty when the serial attachment could be made, else what failed.
  const std::string& serial_error() const { return serial_error_; }
  bool scanner_on() const { return scanner_.on(); }
  bool sound_on() const { return params_.sound_on(); }
  size_t keys_waiting() const { return keypad_.waiting(); }

  // Events that a frontend hands over.
  void DeliverKey(uint8_t key);
  // False (and a trace line) when the scanner is off and the scan is dropped.
  bool DeliverScan(Scan scan);
  void SetStandingClock(DateTime time);
  void SetLink(bool ready);

  // The end of a program run: a write-character handler of the program is
  // removed, its polls are forgotten. (The double-byte character set stays:
  // a session's last dump shows the screen as the program left it.)
  void ProgramEnded();
  // How many program runs have ended: a frontend sees the job change.
  int programs_ended() const { return programs_ended_; }
  // The program is running without waiting; `where` describes where, for
  // the message. Ends the session (SessionEnd) past the stall limit or when
  // the frontend asks.
  void Watch(const std::function<std::string()>& where);
  // Seconds since the program last waited for input (or started).
  double seconds_since_wait() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_wait_).count();
  }
  double stall_limit() const { return config_.stall_limit; }

  // SystemInfo
  DosVersion Version() override;
  // Console
  void Write(uint8_t ch) override;
  uint8_t ReadKey(bool echo) override;
  bool KeyReady() override;
  std::string ReadLine(size_t size) override;
  // Video
  void ClearScreen() override;
  void ShowCursor(bool shown) override;
  void SetCursorPos(CursorPos pos) override;
  CursorPos GetCursorPos() override;
  void SetActivePage(int page) override;
  void WriteChar(uint8_t ch) override;
  void DrawChar(uint8_t ch) override;
  void DrawWideGlyph(CursorPos at, uint16_t code, std::span<const uint8_t> bitmap) override;
  void DrawWideGlyphBehind(uint16_t code, std::span<const uint8_t> bitmap) override;
  void SetWideCharset(WideCharset set) override;
  void SetWriteCharHandler(std::function<void(uint8_t)> handler) override;
  void SelectFont(int font) override;
  void SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap) override;
  void GetGlyph(int font, uint8_t code, std::span<uint8_t> out) override;
  // Beeper
  void Beep(uint16_t tone, uint16_t length) override;
  // ProgramExec
  bool RunAfterExit(std::string_view command) override;
  bool RunNow(std::string_view command) override;
  // Keypad
  void SetKeyMap(std::span<const uint8_t> table) override;
  void GetKeyMap(std::span<uint8_t> out) override;
  // Scanner
  void SetScanner(uint8_t mode) override;
  std::optional<Scan> ReadScan() override;
  void Trigger() override;
  void SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) override;
  void SetSymbologyValue(uint8_t symbology, uint8_t value) override;
  // Clock
  DateTime Now() override;
  // TerminalParams
  void SetParameter(uint8_t number, uint8_t value, uint8_t value2) override;
  uint8_t ReadParameter(uint8_t number) override;
  std::string SystemText() override;
  // SerialPort
  std::optional<uint8_t> GetByte() override;
  void PutByte(uint8_t byte) override;
  void PutBytes(std::string_view bytes) override;
  void Reset() override;
  void SetLine(uint8_t line, bool on) override;
  bool GetLine(uint8_t line) override;
  uint8_t SetPortSetting(uint8_t setting, uint8_t value) override;
  uint8_t PortOption6() override;
  void Prepare() override;
  // PacketLink
  bool LinkReady() override;
  bool SendPacket(std::string_view text, bool ends_text) override;
  std::optional<std::string> ReceivePacket() override;
  // Idle
  void IdleCall() override;
  void NoteWork() override { Work(); }

 private:
  enum PollBit : unsigned { kPollKeyboard = 1, kPollScanner = 2, kPollLink = 4, kPollSerialIn = 8 };
  // Any call that is not a status poll.
  void Work() { polled_ = 0; }
  // Standard output through the console driver.
  void ConsoleWrite(uint8_t ch);
  void Poll(PollBit bit);
  void Wait(WaitKind kind);

  DeviceConfig config_;
  NotingFiles disk_;
  Trace& trace_;
  ProgramExec& exec_;
  Frontend* frontend_ = nullptr;
  int programs_ended_ = 0;
  bool passing_control_ = false;  // a console control code is shown to the write-character handler

  Screen screen_;
  ConsoleDriver console_;
  std::function<void(uint8_t)> write_char_handler_;
  KeypadModel keypad_;
  ScannerModel scanner_;
  ClockModel clock_;
  ParamsModel params_;
  std::string serial_error_;
  SerialModel serial_;
  unsigned polled_ = 0;
  std::chrono::steady_clock::time_point last_wait_ = std::chrono::steady_clock::now();
};

}  // namespace terminal
