/*
 * Runs a terminal's console, keys and clock over the process's standard streams. The key calls
 * share two fields: pending_ holds one byte taken from stdin but not yet read, or -1, and polled_
 * records that the last such call was a poll. Wait fills pending_, KeyReady reports it and ReadKey
 * empties it.
 */
#include "terminal/firmware/stdio_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace terminal {

StdioTerminal::StdioTerminal(std::filesystem::path disk_root, bool sync) : disk_(std::move(disk_root), sync) {}

namespace {

// How long a wait looks for input before the program's loop goes on, so
// that a polling loop does not spin.
constexpr int kWaitMilliseconds = 20;

}  // namespace

void StdioTerminal::Write(uint8_t ch) {
  polled_ = false;
  if (ch != '\r') std::fputc(ch, stdout);
  if (ch == '\n') std::fflush(stdout);
}

uint8_t StdioTerminal::ReadByte() {
  uint8_t byte;
  ssize_t count;
  do {
    count = ::read(STDIN_FILENO, &byte, 1);
  } while (count < 0 && errno == EINTR);
  // A count of 0 is the end of the input; a read error other than EINTR is treated the same way.
  if (count <= 0) throw InputExhausted{};
  return byte;
}

void StdioTerminal::Wait() {
  polled_ = false;
  // A key not yet read stays; another read here would overwrite it.
  if (pending_ >= 0) return;
  std::fflush(stdout);
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, kWaitMilliseconds) > 0) pending_ = ReadByte();
}

uint8_t StdioTerminal::ReadKey(bool echo) {
  polled_ = false;
  std::fflush(stdout);
  int ch = pending_ >= 0 ? pending_ : ReadByte();
  pending_ = -1;
  uint8_t key = ch == '\n' ? '\r' : static_cast<uint8_t>(ch);
  if (echo && key >= 0x20 && key < 0x7F) Write(key);
  return key;
}

bool StdioTerminal::KeyReady() {
  if (polled_) Wait();
  // Set after Wait, which clears it, so a third poll in a row waits as well.
  polled_ = true;
  return pending_ >= 0;
}

void StdioTerminal::IdleCall() { Wait(); }

std::string StdioTerminal::ReadLine(size_t size) {
  std::string line;
  if (size == 0) return line;
  for (;;) {
    uint8_t key = ReadKey(false);
    if (key == '\r') break;
    // Leaves room for a terminator: size 8 keeps 7 characters. Further keys are still consumed up
    // to ENTER, so they don't spill into the next read.
    if (line.size() + 1 < size) line.push_back(static_cast<char>(key));
  }
  for (char ch : line) Write(static_cast<uint8_t>(ch));
  return line;
}

DateTime StdioTerminal::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void StdioTerminal::Beep(uint16_t, uint16_t) { std::fputc('\a', stdout); }

bool StdioTerminal::RunAfterExit(std::string_view command) {
  queued_.emplace_back(command);
  std::fprintf(stderr, "run %.*s\n", static_cast<int>(command.size()), command.data());
  return true;
}

}  // namespace terminal
