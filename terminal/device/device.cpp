/*
 * Routes firmware calls to the peripheral models and decides when a running program has to hand
 * control to the frontend. Calls that do something clear the set of polled statuses through Work,
 * while status queries go through Poll, which turns a repeated query into a Wait. Wait is the
 * point where the frontend delivers keys, scans, clock and link changes, and it throws SessionEnd
 * when no frontend is set. Changes of device state are written to the trace along the way, so a
 * trace line is part of a call's effect.
 */
#include "terminal/device/device.h"

#include <cstdio>

namespace terminal {

// The disk is wrapped so that file calls can clear the polls through Work. When no serial
// attachment can be made, the port keeps the link state from the configuration and serial_error_
// is there to tell why.
Device::Device(DeviceConfig config, Files& disk, Trace& trace, ProgramExec& exec)
    : config_(config),
      disk_(disk, [this] { Work(); }),
      trace_(trace),
      exec_(exec),
      console_(screen_, *this, *this),
      clock_(config.clock),
      serial_(trace, nullptr, config.link_ready) {
  auto note = [&trace](const std::string& text) { trace.Line("serial " + text); };
  auto attachment = MakeSerialAttachment(config.serial, note, &serial_error_);
  if (attachment) serial_.Attach(std::move(attachment), config.link_ready);
}

// The device itself stands for every service but the files, which go through disk_ so that they
// count as work too.
Firmware Device::firmware() {
  return Firmware{*this, *this, *this, *this, *this, disk_, *this, *this, *this, *this, *this, *this, *this};
}

// Clearing the polls keeps the next program's first status query from waiting, and restarting
// last_wait_ gives that program the full stall limit.
void Device::ProgramEnded() {
  ++programs_ended_;
  write_char_handler_ = nullptr;
  polled_ = 0;
  last_wait_ = std::chrono::steady_clock::now();
}

// The frontend is asked first, so its own end of the session wins over the stall. The position is
// worked out only once the limit has passed, which keeps frequent calls cheap.
void Device::Watch(const std::function<std::string()>& where) {
  if (frontend_ != nullptr) frontend_->Watch(*this);
  if (config_.stall_limit <= 0) return;
  std::chrono::duration<double> running = std::chrono::steady_clock::now() - last_wait_;
  if (running.count() < config_.stall_limit) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", config_.stall_limit);
  std::string message = "the program ran " + std::string(seconds) + " s without waiting for input: " + where();
  trace_.Line("stalled " + where());
  throw SessionEnd{kStalledStatus, message, Ending::kStalled};
}

void Device::Wait(WaitKind kind) {
  // Cleared before the frontend runs, so that a poll after a blocking read or idle call counts as
  // a first one.
  polled_ = 0;
  serial_.Idle();
  if (frontend_ == nullptr) throw SessionEnd{124};
  frontend_->Wait(*this, kind);
  // Taken after the frontend returns, so time spent waiting for the operator does not count
  // towards the stall limit.
  last_wait_ = std::chrono::steady_clock::now();
}

// With polled_ at 0, a first keyboard poll sets it to 1 and a scanner poll to 3, both without
// waiting. A second keyboard poll finds its bit, waits (which resets polled_ to 0) and sets it to
// 1 again, so a loop over several statuses waits once per round.
void Device::Poll(PollBit bit) {
  if ((polled_ & bit) != 0) Wait(WaitKind::kPoll);
  polled_ |= bit;
}

// Events.

void Device::DeliverKey(uint8_t key) {
  trace_.Line("key " + TraceHex(key));
  keypad_.Deliver(key);
}

bool Device::DeliverScan(Scan scan) {
  // Copied first because the scan is moved into the model before the trace line is written.
  std::string data = scan.data;
  bool taken = scanner_.Deliver(std::move(scan));
  trace_.Line((taken ? "scan " : "scan dropped ") + data);
  return taken;
}

void Device::SetStandingClock(DateTime time) {
  char text[32];
  std::snprintf(text, sizeof text, "clock %04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  trace_.Line(text);
  clock_.SetStanding(time);
}

void Device::SetLink(bool ready) {
  trace_.Line(ready ? "link up" : "link down");
  serial_.SetLinkUp(ready);
}

// SystemInfo and console.

DosVersion Device::Version() {
  Work();
  return config_.version;
}

void Device::Write(uint8_t ch) {
  Work();
  ConsoleWrite(ch);
}

void Device::ConsoleWrite(uint8_t ch) {
  // The codes that the console acts on itself (CR, LF, BS, BEL) reach a
  // write-character handler too, so that a double-byte lead byte it holds is
  // dropped as for any control code; what it would draw for them is not drawn.
  bool console_own = ch == '\r' || ch == '\n' || ch == '\b' || ch == 0x07;
  if (console_own && write_char_handler_) {
    auto handler = write_char_handler_;
    // DrawChar returns early while this is set.
    passing_control_ = true;
    handler(ch);
    passing_control_ = false;
  }
  console_.Write(ch);
}

// A wait may end with only a scan or a link change, so the keypad is checked again after each one.
uint8_t Device::ReadKey(bool echo) {
  Work();
  while (!keypad_.has_key()) Wait(WaitKind::kKeyRead);
  uint8_t key = keypad_.Take();
  if (echo) ConsoleWrite(key);
  return key;
}

// The poll comes before the check, so a key delivered during its wait is reported by this same
// call.
bool Device::KeyReady() {
  Poll(kPollKeyboard);
  return keypad_.has_key();
}

// The size includes the final CR, which is not part of the returned line: with size 5, four
// characters are accepted and a fifth beeps. Size 1 takes only ENTER, and size 0 returns without
// reading a key.
std::string Device::ReadLine(size_t size) {
  Work();
  std::string line;
  if (size == 0) return line;
  for (;;) {
    while (!keypad_.has_key()) Wait(WaitKind::kKeyRead);
    uint8_t key = keypad_.Take();
    if (key == '\r') break;
    if (key == '\b') {
      if (!line.empty()) {
        line.pop_back();
        // Steps back, blanks the character and steps back again.
        for (uint8_t ch : {'\b', ' ', '\b'}) ConsoleWrite(ch);
      }
    } else if (line.size() + 1 < size) {
      line.push_back(static_cast<char>(key));
      ConsoleWrite(key);
    } else {
      Beep(kBellTone, kBellLength);  // the request is full: only ENTER fits
    }
  }
  ConsoleWrite('\r');
  return line;
}

// Video.

void Device::ClearScreen() {
  Work();
  screen_.Clear();
}

void Device::ShowCursor(bool shown) {
  Work();
  screen_.ShowCursor(shown);
}

void Device::SetCursorPos(CursorPos pos) {
  Work();
  screen_.SetCursor(pos);
}

CursorPos Device::GetCursorPos() {
  Work();
  return screen_.cursor();
}

void Device::SetActivePage(int page) {
  Work();
  screen_.SetActivePage(page);
}

void Device::WriteChar(uint8_t ch) {
  Work();
  if (write_char_handler_) {
    // A copy: the handler may replace itself while it runs.
    auto handler = write_char_handler_;
    handler(ch);
  } else {
    screen_.Put(ch);
  }
}

void Device::DrawChar(uint8_t ch) {
  Work();
  if (passing_control_) return;
  screen_.Put(ch);
}

void Device::DrawWideGlyph(CursorPos at, uint16_t code, std::span<const uint8_t> bitmap) {
  Work();
  screen_.PutWide(at, code, bitmap);
}

void Device::DrawWideGlyphBehind(uint16_t code, std::span<const uint8_t> bitmap) {
  Work();
  // The console has stepped over the lead byte: the character begins in the
  // cell before the cursor, or in the last column of the row above when the
  // lead byte filled a row (the glyph's right half then falls off the row).
  CursorPos at = screen_.cursor();
  // On a screen of 20 columns, a cursor at row 3, column 0 gives row 2, column 19. At row 0,
  // column 0 there is no cell before it and the position stays.
  if (at.column > 0) {
    --at.column;
  } else if (at.row > 0) {
    at = {at.row - 1, screen_.columns() - 1};
  }
  screen_.PutWide(at, code, bitmap);
}

void Device::SetWideCharset(WideCharset set) {
  Work();
  screen_.SetWideCharset(set);
}

void Device::SetWriteCharHandler(std::function<void(uint8_t)> handler) {
  Work();
  write_char_handler_ = std::move(handler);
}

void Device::SelectFont(int font) {
  Work();
  int before = screen_.font();
  screen_.SelectFont(font);
  // Compares the screen's own font before and after, so a selection that changes nothing leaves no
  // trace line.
  if (screen_.font() != before) trace_.Line("font " + std::to_string(screen_.font()));
}

void Device::SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap) {
  Work();
  screen_.SetGlyph(font, code, bitmap);
}

void Device::GetGlyph(int font, uint8_t code, std::span<uint8_t> out) {
  Work();
  screen_.GetGlyph(font, code, out);
}

// Beeper and program execution.

void Device::Beep(uint16_t tone, uint16_t length) {
  Work();
  // Traced whatever the sound switch says, so that a trace shows every
  // beep a program asked for; the switch silences the frontend only.
  trace_.Line("beep " + std::to_string(tone) + " " + std::to_string(length));
  if (frontend_ != nullptr && params_.sound_on()) frontend_->Beeped(tone, length);
}

bool Device::RunAfterExit(std::string_view command) {
  Work();
  return exec_.RunAfterExit(command);
}

bool Device::RunNow(std::string_view command) {
  Work();
  return exec_.RunNow(command);
}

// Keypad and scanner.

void Device::SetKeyMap(std::span<const uint8_t> table) {
  Work();
  keypad_.SetKeyMap(table);
}

void Device::GetKeyMap(std::span<uint8_t> out) {
  Work();
  keypad_.GetKeyMap(out);
}

void Device::SetScanner(uint8_t mode) {
  Work();
  if (mode == scanner_.mode()) return;
  scanner_.SetScanner(mode);
  trace_.Line("scanner " + std::to_string(mode));
}

std::optional<Scan> Device::ReadScan() {
  Poll(kPollScanner);
  return scanner_.ReadScan();
}

void Device::Trigger() {
  Work();
  scanner_.Trigger();
}

void Device::SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) {
  Work();
  scanner_.SetSymbology(symbology, flag, option);
}

void Device::SetSymbologyValue(uint8_t symbology, uint8_t value) {
  Work();
  scanner_.SetSymbologyValue(symbology, value);
}

// Clock, parameters, idle.

DateTime Device::Now() {
  Work();
  return clock_.Now();
}

void Device::SetParameter(uint8_t number, uint8_t value, uint8_t value2) {
  Work();
  params_.SetParameter(number, value, value2);
  // The parameter is stored in any case; the screen and the trace follow only when the character
  // set differs.
  if (number == kParamCharacterSet && value != screen_.character_set()) {
    screen_.SetCharacterSet(value);
    trace_.Line("charset " + std::to_string(value));
  }
}

uint8_t Device::ReadParameter(uint8_t number) {
  Work();
  // The scanner mode is kept in the scanner model, so this number is answered from there and not
  // from the parameters.
  if (number == kReadScannerState) return scanner_.mode();
  return params_.ReadParameter(number);
}

std::string Device::SystemText() {
  Work();
  return params_.SystemText();
}

// Serial port and packet link.

std::optional<uint8_t> Device::GetByte() {
  // Serial input has its own poll bit, and a PutByte between two reads clears it, so the second
  // read then does not wait.
  Poll(kPollSerialIn);
  return serial_.GetByte();
}

void Device::PutByte(uint8_t byte) {
  Work();
  serial_.PutByte(byte);
}

void Device::PutBytes(std::string_view bytes) {
  Work();
  serial_.PutBytes(bytes);
}

void Device::Reset() {
  Work();
  serial_.Reset();
}

void Device::SetLine(uint8_t line, bool on) {
  Work();
  serial_.SetLine(line, on);
}

bool Device::GetLine(uint8_t line) {
  Work();
  return serial_.GetLine(line);
}

uint8_t Device::SetPortSetting(uint8_t setting, uint8_t value) {
  Work();
  return serial_.SetPortSetting(setting, value);
}

uint8_t Device::PortOption6() {
  Work();
  return serial_.PortOption6();
}

void Device::Prepare() {
  Work();
  serial_.Prepare();
}

// Shares its poll bit with ReceivePacket: asking for the link and then for a packet, with no work
// between, makes the second call wait.
bool Device::LinkReady() {
  Poll(kPollLink);
  return serial_.LinkReady();
}

bool Device::SendPacket(std::string_view text, bool ends_text) {
  Work();
  return serial_.SendPacket(text, ends_text);
}

std::optional<std::string> Device::ReceivePacket() {
  Poll(kPollLink);
  return serial_.ReceivePacket();
}

// Waits at once, whatever was polled before.
void Device::IdleCall() { Wait(WaitKind::kIdle); }

}  // namespace terminal
