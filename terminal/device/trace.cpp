/*
 * Writes each event with a single fwrite and flushes it at once, so the file is current while the
 * device still runs; without an open file, Line does nothing.
 */
#include "terminal/device/trace.h"

#include <string>

namespace terminal {

std::string TraceHex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

Trace::Trace(const std::filesystem::path& path, bool append) : path_empty_(path.empty()) {
  if (!path_empty_) file_ = std::fopen(path.c_str(), append ? "a" : "w");
}

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

void Trace::Line(std::string_view line) {
  if (file_ == nullptr) return;
  std::string text(line);
  for (char& ch : text) {
    // CR and LF are replaced one by one, so a CR LF leaves two blanks.
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace terminal
