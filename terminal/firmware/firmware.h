// The terminal's firmware as the engine sees it: one interface per service
// family. The engine reaches the terminal only through these; the device
// (pdt) provides the real ones and engine tests provide small fakes.
//
// Every interface stays valid for the whole program run that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terminal {

// INT 21h AH=30h: the DOS version call.
struct DosVersion {
  uint8_t major = 2;     // AL
  uint16_t model = 0x0860;  // BX, the terminal model code
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual DosVersion Version() = 0;
};

// The DOS console: standard output to the screen, keyboard input.
class Console {
 public:
  virtual ~Console() = default;
  // One character of standard output (CR, LF, BS and BEL act as a DOS console does).
  virtual void Write(uint8_t ch) = 0;
  // Waits for one key; with echo the key is also written to the console.
  virtual uint8_t ReadKey(bool echo) = 0;
  // True when a key is waiting.
  virtual bool KeyReady() = 0;
};

// INT 10h and INT 09h as far as the engine core uses them.
class Video {
 public:
  virtual ~Video() = default;
  virtual void ClearScreen() = 0;
  virtual void ShowCursor(bool shown) = 0;
  virtual void SetActivePage(int page) = 0;
  // 1 small font (20 by 8), 0 large font (16 by 4).
  virtual void SelectFont(int font) = 0;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep(uint16_t tone, uint16_t length) = 0;
};

// INT 21h 4Bh subfunction 03h: run a command line after this program ends.
class ProgramExec {
 public:
  virtual ~ProgramExec() = default;
  // False when the command cannot be queued.
  virtual bool RunAfterExit(std::string_view command) = 0;
};

// DOS file handles on the terminal's disk. Names are DOS names, matched
// without regard to case; a name that would leave the disk root does not open.
class Files {
 public:
  virtual ~Files() = default;
  enum class Mode { kRead, kWrite, kReadWrite, kCreate, kAppend };
  enum class Whence { kStart, kCurrent, kEnd };
  // A handle of 5 or above, or nullopt when the file cannot be opened.
  virtual std::optional<int> Open(std::string_view name, Mode mode) = 0;
  virtual void Close(int handle) = 0;
  // Bytes read or written, or -1 on an error.
  virtual long Read(int handle, std::span<uint8_t> out) = 0;
  virtual long Write(int handle, std::span<const uint8_t> data) = 0;
  // New position, or -1.
  virtual long Seek(int handle, long offset, Whence whence) = 0;
  virtual bool Remove(std::string_view name) = 0;
};

// The services of one program run, as the device wires them.
struct Firmware {
  SystemInfo& system;
  Console& console;
  Video& video;
  Beeper& beeper;
  ProgramExec& exec;
  Files& files;
};

}  // namespace terminal
