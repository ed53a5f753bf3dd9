// A terminal for engine tests: a temporary disk, the console's output as a
// text, keys and scans from queues, and a record of beeps, display calls,
// parameters and commands. The input loop's idle call with nothing queued
// ends the test's run as an empty key queue does.
#pragma once

#include <unistd.h>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/firmware/firmware.h"
#include "terminal/firmware/host_disk.h"
#include "terminal/firmware/null_terminal.h"

namespace engine::testing {

// Thrown when the engine waits for a key and the queue is empty.
struct OutOfKeys {};

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("taskel-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteFile(const std::string& name, const std::string& text) const {
    WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A text file as a text-mode read gives it: CR LF as "\n".
  std::string ReadTextFile(const std::string& name) const {
    std::string text = ReadFile(name);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines.push_back(text[i]);
    }
    return lines;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

// CR LF lines.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The serial port and packet link of the test terminal: records what was
// sent and set, in order, and fails or becomes ready as a test asks.
class TestSerial : public terminal::SerialPort, public terminal::PacketLink {
 public:
  bool ready = true;
  // The packet of this number (from 1) and every later one fail.
  size_t fail_from_packet = 0;
  // Called with the number of each packet sent and taken, and with the
  // number of each poll of the link state.
  std::function<void(size_t)> on_packet;
  std::function<void(int)> on_ready_poll;
  std::string raw;                   // bytes of the raw path
  std::vector<std::string> packets;  // packets taken
  std::vector<bool> packet_ends;     // for each packet taken: it ended its text
  std::vector<std::string> calls;    // "prepare", "reset", "set B V", "line L V" in order
  std::deque<std::string> inbound;
  int ready_polls = 0;
  uint8_t option6 = 0;

  std::optional<uint8_t> GetByte() override { return std::nullopt; }
  void PutByte(uint8_t byte) override { raw.push_back(static_cast<char>(byte)); }
  void Reset() override { calls.push_back("reset"); }
  void SetLine(uint8_t line, bool on) override {
    calls.push_back("line " + std::to_string(line) + " " + std::to_string(on));
  }
  bool GetLine(uint8_t) override { return false; }
  uint8_t SetPortSetting(uint8_t setting, uint8_t value) override {
    calls.push_back("set " + std::to_string(setting) + " " + std::to_string(value));
    if (setting == terminal::kPortOption6) option6 = value;
    return 0;
  }
  uint8_t PortOption6() override { return option6; }
  void Prepare() override { calls.push_back("prepare"); }
  bool LinkReady() override {
    ++ready_polls;
    if (on_ready_poll) on_ready_poll(ready_polls);
    return ready;
  }
  bool SendPacket(std::string_view text, bool ends_text) override {
    if (fail_from_packet != 0 && packets.size() + 1 >= fail_from_packet) return false;
    packets.emplace_back(text);
    packet_ends.push_back(ends_text);
    if (on_packet) on_packet(packets.size());
    return true;
  }
  std::optional<std::string> ReceivePacket() override {
    if (inbound.empty()) return std::nullopt;
    std::string text = inbound.front();
    inbound.pop_front();
    return text;
  }
};

// The null terminal with a record of what the engine did; what it does
// not override (wide glyphs, a write-character handler) does nothing.
class TestTerminal : public terminal::NullTerminal {
 public:
  // `sync`: the disk's journal and changes are made durable (fsync), as by
  // default on the device.
  explicit TestTerminal(bool sync = true) : disk_(dir_.path(), sync) {}

  terminal::Firmware firmware() {
    return terminal::Firmware{*this, *this, *this, *this, *this, disk_, *this, *this, *this, *this, *this, serial, serial};
  }
  const TempDir& dir() const { return dir_; }
  terminal::HostDisk& disk() { return disk_; }

  // Runs a fresh engine with these arguments; returns the exit status.
  int RunEngine(const std::vector<std::string>& args, EngineConfig config = {}) {
    terminal::Firmware fw = firmware();
    Engine engine(fw, std::move(config));
    return engine.Run(args);
  }

  terminal::DosVersion version;
  std::string output;  // console output, CR dropped
  std::deque<uint8_t> keys;
  // Keys pressed only once a read blocks: a status poll does not see them.
  std::deque<uint8_t> late_keys;
  int key_reads = 0;
  std::vector<std::pair<int, int>> beeps;
  std::vector<std::string> commands;
  std::vector<int> fonts;
  int clears = 0;
  terminal::CursorPos cursor;
  bool cursor_shown = true;
  int page = 0;
  std::map<std::pair<int, int>, std::vector<uint8_t>> glyphs;  // (font, code)
  std::vector<uint8_t> key_map;
  uint8_t scanner_mode = 0;
  std::deque<terminal::Scan> scans;
  int triggers = 0;
  std::vector<std::array<uint8_t, 3>> symbologies;  // BH=1: symbology, flag, option
  std::vector<std::array<uint8_t, 2>> symbology_values;  // BH=3: symbology, value
  terminal::DateTime now{2024, 3, 7, 9, 5, 0};
  std::map<uint8_t, std::pair<uint8_t, uint8_t>> params;  // number -> (AL, BL)
  std::string system_text = "TEST 1.0";
  int idle_calls = 0;
  std::vector<std::string> commands_now;
  TestSerial serial;

  terminal::DosVersion Version() override { return version; }
  void Write(uint8_t ch) override {
    if (ch != '\r') output.push_back(static_cast<char>(ch));
  }
  uint8_t ReadKey(bool echo) override {
    ++key_reads;
    if (keys.empty() && !late_keys.empty()) {
      keys.push_back(late_keys.front());
      late_keys.pop_front();
    }
    if (keys.empty()) throw OutOfKeys{};
    uint8_t key = keys.front();
    keys.pop_front();
    if (echo) Write(key);
    return key;
  }
  bool KeyReady() override { return !keys.empty(); }
  std::string ReadLine(size_t size) override {
    std::string line;
    while (size > 0) {
      uint8_t key = ReadKey(false);
      if (key == '\r') break;
      if (line.size() + 1 < size) line.push_back(static_cast<char>(key));
    }
    output += line;
    return line;
  }
  void ClearScreen() override {
    ++clears;
    cursor = {};
  }
  void ShowCursor(bool shown) override { cursor_shown = shown; }
  void SetCursorPos(terminal::CursorPos pos) override { cursor = pos; }
  terminal::CursorPos GetCursorPos() override { return cursor; }
  void SetActivePage(int p) override { page = p; }
  void WriteChar(uint8_t ch) override { DrawChar(ch); }
  void DrawChar(uint8_t ch) override { output.push_back(static_cast<char>(ch)); }
  void SelectFont(int font) override { fonts.push_back(font); }
  void SetGlyph(int font, uint8_t code, std::span<const uint8_t> bitmap) override {
    glyphs[{font, code}].assign(bitmap.begin(), bitmap.end());
  }
  void GetGlyph(int font, uint8_t code, std::span<uint8_t> out) override {
    const std::vector<uint8_t>& glyph = glyphs[{font, code}];
    std::copy_n(glyph.begin(), std::min(glyph.size(), out.size()), out.begin());
  }
  void Beep(uint16_t tone, uint16_t length) override { beeps.emplace_back(tone, length); }
  bool RunAfterExit(std::string_view command) override {
    commands.emplace_back(command);
    return true;
  }
  bool RunNow(std::string_view command) override {
    commands_now.emplace_back(command);
    return true;
  }
  void SetKeyMap(std::span<const uint8_t> table) override { key_map.assign(table.begin(), table.end()); }
  void GetKeyMap(std::span<uint8_t> out) override {
    std::copy_n(key_map.begin(), std::min(key_map.size(), out.size()), out.begin());
  }
  void SetScanner(uint8_t mode) override { scanner_mode = mode; }
  std::optional<terminal::Scan> ReadScan() override {
    if (scanner_mode == 0 || scans.empty()) return std::nullopt;
    terminal::Scan scan = scans.front();
    scans.pop_front();
    return scan;
  }
  void Trigger() override { ++triggers; }
  void SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) override {
    symbologies.push_back({symbology, flag, option});
  }
  void SetSymbologyValue(uint8_t symbology, uint8_t value) override { symbology_values.push_back({symbology, value}); }
  terminal::DateTime Now() override { return now; }
  void SetParameter(uint8_t number, uint8_t value, uint8_t value2) override { params[number] = {value, value2}; }
  uint8_t ReadParameter(uint8_t number) override {
    return number == terminal::kReadScannerState ? scanner_mode : 0;
  }
  std::string SystemText() override { return system_text; }
  void IdleCall() override {
    ++idle_calls;
    if (keys.empty() && scans.empty()) throw OutOfKeys{};
  }

 private:
  TempDir dir_;
  terminal::HostDisk disk_;
};

}  // namespace engine::testing
