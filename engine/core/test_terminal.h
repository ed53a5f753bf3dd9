// A terminal for engine tests: a temporary disk, the console's output as a
// text, keys from a queue, and a record of beeps and display calls.
#pragma once

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/firmware/firmware.h"
#include "terminal/firmware/host_disk.h"

namespace engine::testing {

// Thrown when the engine waits for a key and the queue is empty.
struct OutOfKeys {};

// Owns its directory: the constructor makes it and the destructor removes it with everything the
// test left inside.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // The process id and a random number keep test processes that run at the same time out of each
    // other's directories.
    path_ = std::filesystem::temp_directory_path() /
            ("taskel-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code error;
    // The overload with an error code reports a failed removal there instead of throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    // The stream closes at the end of the method, so the bytes are in the file before the engine
    // opens it.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteFile(const std::string& name, const std::string& text) const {
    WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A missing file reads as an empty text, just like an empty one; Exists tells the two apart.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

class TestTerminal : public terminal::SystemInfo,
                     public terminal::Console,
                     public terminal::Video,
                     public terminal::Beeper,
                     public terminal::ProgramExec {
 public:
  TestTerminal() : disk_(dir_.path()) {}

  // One object fills the five interface slots, so whatever the engine calls is recorded in the
  // fields below.
  terminal::Firmware firmware() { return terminal::Firmware{*this, *this, *this, *this, *this, disk_}; }
  const TempDir& dir() const { return dir_; }
  terminal::HostDisk& disk() { return disk_; }

  // Runs a fresh engine with these arguments; returns the exit status.
  int RunEngine(const std::vector<std::string>& args, EngineConfig config = {}) {
    // Declared before the engine so that it is destroyed after it. Output, keys and records are
    // not reset between runs: a second run adds to them.
    terminal::Firmware fw = firmware();
    Engine engine(fw, std::move(config));
    return engine.Run(args);
  }

  terminal::DosVersion version;
  std::string output;  // console output, CR dropped
  std::deque<uint8_t> keys;
  // Counts the read that throws OutOfKeys too, as ReadKey increments before it looks at the queue.
  int key_reads = 0;
  std::vector<std::pair<int, int>> beeps;
  std::vector<std::string> commands;
  std::vector<int> fonts;
  int clears = 0;

  terminal::DosVersion Version() override { return version; }
  void Write(uint8_t ch) override {
    if (ch != '\r') output.push_back(static_cast<char>(ch));
  }
  uint8_t ReadKey(bool echo) override {
    ++key_reads;
    if (keys.empty()) throw OutOfKeys{};
    uint8_t key = keys.front();
    keys.pop_front();
    // The echo goes through Write, so an echoed Enter (CR) leaves nothing in `output`.
    if (echo) Write(key);
    return key;
  }
  bool KeyReady() override { return !keys.empty(); }
  void ClearScreen() override { ++clears; }
  void ShowCursor(bool) override {}
  void SetActivePage(int) override {}
  void SelectFont(int font) override { fonts.push_back(font); }
  void Beep(uint16_t tone, uint16_t length) override { beeps.emplace_back(tone, length); }
  bool RunAfterExit(std::string_view command) override {
    // Stores a copy of the command and runs nothing.
    commands.emplace_back(command);
    return true;
  }

 private:
  // Must stay ahead of disk_: members are built in declaration order, and disk_ is built from this
  // directory's path.
  TempDir dir_;
  terminal::HostDisk disk_;
};

}  // namespace engine::testing
