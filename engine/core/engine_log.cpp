// The engine log "taskel.log", the trace hook and error reports.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {
namespace {

constexpr std::string_view kLogFile = "taskel.log";
constexpr int kLogLineSize = 256;

}  // namespace

void Engine::CreateLog() {
  if (auto handle = firmware_.files.Open(kLogFile, terminal::Files::Mode::kCreate)) {
    firmware_.files.Close(*handle);
  }
}

bool Engine::Logging() { return job_struct_ != 0 && (JobStructByte(*this, kStructFlags) & kJobFlagLog) != 0; }

void Engine::WriteLog(std::string_view format, std::initializer_list<FormatValue> values) {
  if (!Logging()) return;
  auto handle = firmware_.files.Open(kLogFile, terminal::Files::Mode::kAppend);
  if (!handle) return;
  HostFormatArgs args(values);
  std::string line;
  int length = FormatText(line, kLogLineSize, format, args);
  if (length >= kLogLineSize - 1) {
    Print("log buffer overflow!\n\n");
    GetKey();
    // The line buffer keeps its terminator: what it holds is written.
    line.resize(kLogLineSize - 1);
  }
  // The log is a text file: each line feed goes to the disk as CR LF.
  std::string text;
  for (char ch : line) {
    if (ch == '\n') text.push_back('\r');
    text.push_back(ch);
  }
  firmware_.files.Write(*handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  firmware_.files.Close(*handle);
}

void Engine::Trace(std::string_view format, std::initializer_list<FormatValue> values) {
  if (!config_.trace) return;
  HostFormatArgs args(values);
  std::string line;
  FormatText(line, kLogLineSize, format, args);
  config_.trace(line);
}

void Engine::ReportError(std::string_view text, bool fatal) {
  if (fatal && config_.fatal_error) config_.fatal_error(text);
  program_.ShowError(*this, text, fatal);
  if (fatal) Exit(-1);
}

}  // namespace engine
