#include "terminal/device/device.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace terminal {
namespace {

constexpr std::string_view kSystemText = "pdt 0860 V1.0";
static_assert(kSystemText.size() <= kMaxSystemText);

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

Device::Device(DeviceConfig config, Files& disk, Trace& trace, ProgramExec& exec)
    : config_(config),
      disk_(disk, [this] { Work(); }),
      trace_(trace),
      exec_(exec),
      console_(screen_, *this, *this),
      standing_clock_(config.clock),
      serial_(trace, nullptr, config.link_ready) {
  auto note = [&trace](const std::string& text) { trace.Line("serial " + text); };
  auto attachment = MakeSerialAttachment(config.serial, note, &serial_error_);
  if (attachment) serial_.Attach(std::move(attachment), config.link_ready);
}

Firmware Device::firmware() {
  return Firmware{*this, *this, *this, *this, *this, disk_, *this, *this, *this, *this, *this, *this, *this};
}

void Device::ProgramEnded() {
  write_char_handler_ = nullptr;
  polled_ = 0;
  last_wait_ = std::chrono::steady_clock::now();
}

void Device::Watch(const std::function<std::string()>& where) {
  if (frontend_ != nullptr) frontend_->Watch(*this);
  if (config_.stall_limit <= 0) return;
  std::chrono::duration<double> running = std::chrono::steady_clock::now() - last_wait_;
  if (running.count() < config_.stall_limit) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", config_.stall_limit);
  std::string message = "the program ran " + std::string(seconds) + " s without waiting for input: " + where();
  trace_.Line("stalled " + where());
  throw SessionEnd{kStalledStatus, message};
}

void Device::Wait(WaitKind kind) {
  polled_ = 0;
  serial_.Idle();
  if (frontend_ == nullptr) throw SessionEnd{124};
  frontend_->Wait(*this, kind);
  last_wait_ = std::chrono::steady_clock::now();
}

void Device::Poll(PollBit bit) {
  if ((polled_ & bit) != 0) Wait(WaitKind::kPoll);
  polled_ |= bit;
}

// Events.

void Device::DeliverKey(uint8_t key) {
  trace_.Line("key " + Hex(key));
  keys_.push_back(key);
}

bool Device::DeliverScan(Scan scan) {
  if (scanner_mode_ == 0 || scan_) {
    trace_.Line("scan dropped " + scan.data);
    return false;
  }
  trace_.Line("scan " + scan.data);
  if (scan.data.size() > kMaxScanLength) scan.data.resize(kMaxScanLength);
  scan_ = std::move(scan);
  return true;
}

void Device::SetStandingClock(DateTime time) {
  char text[32];
  std::snprintf(text, sizeof text, "clock %04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  trace_.Line(text);
  standing_clock_ = time;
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
  console_.Write(ch);
}

uint8_t Device::ReadKey(bool echo) {
  Work();
  while (keys_.empty()) Wait(WaitKind::kKeyRead);
  uint8_t key = keys_.front();
  keys_.pop_front();
  if (echo) console_.Write(key);
  return key;
}

bool Device::KeyReady() {
  Poll(kPollKeyboard);
  return !keys_.empty();
}

std::string Device::ReadLine(size_t size) {
  Work();
  std::string line;
  if (size == 0) return line;
  for (;;) {
    while (keys_.empty()) Wait(WaitKind::kKeyRead);
    uint8_t key = keys_.front();
    keys_.pop_front();
    if (key == '\r') break;
    if (key == '\b') {
      if (!line.empty()) {
        line.pop_back();
        for (uint8_t ch : {'\b', ' ', '\b'}) console_.Write(ch);
      }
    } else if (line.size() + 1 < size) {
      line.push_back(static_cast<char>(key));
      console_.Write(key);
    } else {
      Beep(kBellTone, kBellLength);  // the request is full: only ENTER fits
    }
  }
  console_.Write('\r');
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
  screen_.Put(ch);
}

void Device::DrawWideGlyph(uint16_t code, std::span<const uint8_t>) {
  Work();
  screen_.PutWide(code);
}

void Device::SetWriteCharHandler(std::function<void(uint8_t)> handler) {
  Work();
  write_char_handler_ = std::move(handler);
}

void Device::SelectFont(int font) {
  Work();
  int before = screen_.font();
  screen_.SelectFont(font);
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
  if (frontend_ != nullptr && sound_on_) frontend_->Beeped(tone, length);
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
  std::copy_n(table.begin(), std::min(table.size(), key_map_.size()), key_map_.begin());
}

void Device::GetKeyMap(std::span<uint8_t> out) {
  Work();
  std::copy_n(key_map_.begin(), std::min(out.size(), key_map_.size()), out.begin());
}

void Device::SetScanner(uint8_t mode) {
  Work();
  if (mode == scanner_mode_) return;
  scanner_mode_ = mode;
  trace_.Line("scanner " + std::to_string(mode));
  // A scan that waited in the buffer does not survive the switch-off.
  if (mode == 0) scan_.reset();
}

std::optional<Scan> Device::ReadScan() {
  Poll(kPollScanner);
  std::optional<Scan> scan = std::move(scan_);
  scan_.reset();
  return scan;
}

void Device::Trigger() { Work(); }

void Device::SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) {
  Work();
  if (symbology == 0) symbologies_.clear();
  symbologies_[symbology] = {flag, option};
}

void Device::SetSymbologyValue(uint8_t symbology, uint8_t value) {
  Work();
  symbology_values_[symbology] = value;
}

// Clock, parameters, idle.

DateTime Device::Now() {
  Work();
  if (standing_clock_) return *standing_clock_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void Device::SetParameter(uint8_t number, uint8_t value, uint8_t value2) {
  Work();
  params_[number] = {value, value2};
  if (number == kParamSoundSwitch) sound_on_ = value != 0;
  if (number == kParamCharacterSet && value != screen_.character_set()) {
    screen_.SetCharacterSet(value);
    trace_.Line("charset " + std::to_string(value));
  }
}

uint8_t Device::ReadParameter(uint8_t number) {
  Work();
  if (number == kReadScannerState) return scanner_mode_;
  auto it = params_.find(number);
  return it == params_.end() ? 0 : it->second.first;
}

std::string Device::SystemText() {
  Work();
  return std::string(kSystemText);
}

// Serial port and packet link.

std::optional<uint8_t> Device::GetByte() {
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

bool Device::LinkReady() {
  Poll(kPollLink);
  return serial_.LinkReady();
}

bool Device::SendPacket(std::string_view text) {
  Work();
  return serial_.SendPacket(text);
}

std::optional<std::string> Device::ReceivePacket() {
  Poll(kPollLink);
  return serial_.ReceivePacket();
}

void Device::IdleCall() { Wait(WaitKind::kIdle); }

}  // namespace terminal
