// A terminal without a host: an in-memory disk holding one file, a console
// that swallows output and answers every key wait with ENTER. For fuzzing,
// where nothing may touch the host's files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "terminal/firmware/firmware.h"

namespace fuzzing {

class MemoryFiles : public terminal::Files {
 public:
  void Put(std::string name, std::vector<uint8_t> bytes) { files_[std::move(name)] = std::move(bytes); }

  std::optional<int> Open(std::string_view name, Mode mode) override {
    auto it = files_.find(std::string(name));
    if (it == files_.end()) {
      if (mode == Mode::kRead || mode == Mode::kWrite || mode == Mode::kReadWrite) return std::nullopt;
      it = files_.emplace(std::string(name), std::vector<uint8_t>{}).first;
    }
    if (mode == Mode::kCreate) it->second.clear();
    int handle = next_++;
    open_[handle] = {&it->second, mode == Mode::kAppend ? it->second.size() : 0};
    return handle;
  }
  void Close(int handle) override { open_.erase(handle); }
  long Read(int handle, std::span<uint8_t> out) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    size_t count = position < file->size() ? std::min(out.size(), file->size() - position) : 0;
    std::copy_n(file->begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
    position += count;
    return static_cast<long>(count);
  }
  long Write(int handle, std::span<const uint8_t> data) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    if (file->size() < position + data.size()) file->resize(position + data.size());
    std::copy(data.begin(), data.end(), file->begin() + static_cast<std::ptrdiff_t>(position));
    position += data.size();
    return static_cast<long>(data.size());
  }
  long Seek(int handle, long offset, Whence whence) override {
    auto it = open_.find(handle);
    if (it == open_.end()) return -1;
    auto& [file, position] = it->second;
    long base = whence == Whence::kStart ? 0 : whence == Whence::kCurrent ? static_cast<long>(position)
                                                                          : static_cast<long>(file->size());
    if (base + offset < 0) return -1;
    position = static_cast<size_t>(base + offset);
    return static_cast<long>(position);
  }
  bool Remove(std::string_view name) override { return files_.erase(std::string(name)) == 1; }

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<int, std::pair<std::vector<uint8_t>*, size_t>> open_;
  int next_ = 5;
};

class QuietTerminal : public terminal::SystemInfo,
                      public terminal::Console,
                      public terminal::Video,
                      public terminal::Beeper,
                      public terminal::ProgramExec,
                      public terminal::Keypad,
                      public terminal::Scanner,
                      public terminal::Clock,
                      public terminal::TerminalParams,
                      public terminal::Idle {
 public:
  terminal::Firmware firmware() {
    return terminal::Firmware{*this, *this, *this, *this, *this, files, *this, *this, *this, *this, *this};
  }
  MemoryFiles files;

  terminal::DosVersion Version() override { return {}; }
  void Write(uint8_t) override {}
  uint8_t ReadKey(bool) override { return '\r'; }
  bool KeyReady() override { return true; }
  std::string ReadLine(size_t) override { return {}; }
  void ClearScreen() override {}
  void ShowCursor(bool) override {}
  void SetCursorPos(terminal::CursorPos) override {}
  terminal::CursorPos GetCursorPos() override { return {}; }
  void SetActivePage(int) override {}
  void WriteChar(uint8_t) override {}
  void DrawChar(uint8_t) override {}
  void DrawWideGlyph(uint16_t, std::span<const uint8_t>) override {}
  void SetWriteCharHandler(std::function<void(uint8_t)>) override {}
  void SelectFont(int) override {}
  void SetGlyph(int, uint8_t, std::span<const uint8_t>) override {}
  void GetGlyph(int, uint8_t, std::span<uint8_t>) override {}
  void Beep(uint16_t, uint16_t) override {}
  bool RunAfterExit(std::string_view) override { return true; }
  bool RunNow(std::string_view) override { return false; }
  void SetKeyMap(std::span<const uint8_t>) override {}
  void GetKeyMap(std::span<uint8_t>) override {}
  void SetScanner(uint8_t) override {}
  std::optional<terminal::Scan> ReadScan() override { return std::nullopt; }
  void Trigger() override {}
  void SetSymbology(uint8_t, uint8_t, uint8_t) override {}
  terminal::DateTime Now() override { return {}; }
  void SetParameter(uint8_t, uint8_t, uint8_t) override {}
  uint8_t ReadParameter(uint8_t) override { return 0; }
  std::string SystemText() override { return {}; }
  void IdleCall() override {}
};

}  // namespace fuzzing
