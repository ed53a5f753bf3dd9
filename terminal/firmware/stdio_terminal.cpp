#include "terminal/firmware/stdio_terminal.h"

#include <cstdio>

namespace terminal {

StdioTerminal::StdioTerminal(std::filesystem::path disk_root) : disk_(std::move(disk_root)) {}

Firmware StdioTerminal::firmware() { return Firmware{*this, *this, *this, *this, *this, disk_}; }

void StdioTerminal::Write(uint8_t ch) {
  if (ch != '\r') std::fputc(ch, stdout);
  if (ch == '\n') std::fflush(stdout);
}

uint8_t StdioTerminal::ReadKey(bool echo) {
  std::fflush(stdout);
  int ch = std::fgetc(stdin);
  if (ch == EOF) throw InputExhausted{};
  uint8_t key = ch == '\n' ? '\r' : static_cast<uint8_t>(ch);
  if (echo && key >= 0x20 && key < 0x7F) Write(key);
  return key;
}

void StdioTerminal::Beep(uint16_t, uint16_t) { std::fputc('\a', stdout); }

bool StdioTerminal::RunAfterExit(std::string_view command) {
  queued_.emplace_back(command);
  std::fprintf(stderr, "run %.*s\n", static_cast<int>(command.size()), command.data());
  return true;
}

}  // namespace terminal
