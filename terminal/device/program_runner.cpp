/*
 * Resolves a command to the engine or to a job file's stub, runs it on the shared device and
 * records its start and end in the trace. RunSession runs the first command and then drains the
 * queue that running programs fill through RunAfterExit, while RunNow enters Run again from inside
 * a program. Both ways end in Run, which keeps the nesting depth and tells the device and the
 * session status when a program has ended. SetDevice must come before the first run, since the
 * device pointer is used unchecked.
 */
#include "terminal/device/program_runner.h"

#include <algorithm>
#include <cctype>

#include "engine/core/engine.h"
#include "terminal/device/debug_session.h"
#include "terminal/device/dos_stub.h"

namespace terminal {
namespace {

constexpr std::string_view kRefused = "Bad command or file name\r\n";
// A longer file is read only up to this size, not refused for it.
constexpr size_t kMaxProgramSize = 1 << 20;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper;
}

}  // namespace

// Runs of blanks and tabs count as one separator, and those at either end give no empty words: "
// MENU.EXE  /lw " becomes "MENU.EXE" and "/lw". Quotes have no special meaning.
std::vector<std::string> SplitCommandLine(std::string_view command) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < command.size()) {
    size_t start = command.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = command.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = command.size();
    words.emplace_back(command.substr(start, end - start));
    at = end;
  }
  return words;
}

// A refused command leaves the status as it was: if a program ends with 3 and the queued one is
// refused, the result is 3.
int ProgramRunner::RunSession(std::string_view command) {
  int status = 1;
  if (std::optional<int> result = Run(command)) status = *result;
  while (!queue_.empty()) {
    // Taken off the queue before it runs, because the program may append further commands, which
    // this loop then runs as well.
    std::string next = std::move(queue_.front());
    queue_.pop_front();
    if (std::optional<int> result = Run(next)) status = *result;
  }
  return status;
}

// Accepts any text; whether it names a program is found out only when its turn comes.
bool ProgramRunner::RunAfterExit(std::string_view command) {
  queue_.emplace_back(command);
  return true;
}

bool ProgramRunner::RunNow(std::string_view command) {
  // depth_ counts the programs now running, so with a limit of 8 the ninth is refused. This
  // refusal goes to the trace only, not to the screen.
  if (depth_ >= kMaxNesting) {
    trace_.Line("refused " + std::string(command));
    return false;
  }
  return Run(command).has_value();
}

std::optional<std::vector<uint8_t>> ProgramRunner::ReadProgram(std::string_view name) {
  std::string dos_name(name);
  if (dos_name.find('.') == std::string::npos) dos_name += ".EXE";
  std::optional<int> handle = disk_.Open(dos_name, Files::Mode::kRead);
  if (!handle) return std::nullopt;
  // A buffer of the file's size: a job file is a few kilobytes.
  long size = disk_.Seek(*handle, 0, Files::Whence::kEnd);
  std::vector<uint8_t> file;
  long count = -1;
  if (size >= 0 && disk_.Seek(*handle, 0, Files::Whence::kStart) == 0) {
    file.resize(std::min(static_cast<size_t>(size), kMaxProgramSize));
    count = disk_.Read(*handle, file);
  }
  disk_.Close(*handle);
  // A failed seek or read leaves count at -1, which gives an empty file; a short read drops the
  // unread tail.
  file.resize(static_cast<size_t>(std::max(count, 0L)));
  if (!IsDosExecutable(file)) return std::nullopt;
  return file;
}

std::optional<int> ProgramRunner::Run(std::string_view command) {
  std::vector<std::string> words = SplitCommandLine(command);
  std::optional<std::vector<uint8_t>> job_file;
  bool taskel = false;
  if (!words.empty()) {
    std::string program = Upper(words.front());
    taskel = program == "TASKEL.EXE" || program == "TASKEL";
    if (!taskel) job_file = ReadProgram(words.front());
  }
  if (!taskel && !job_file) {
    trace_.Line("refused " + std::string(command));
    for (char ch : kRefused) device_->Write(static_cast<uint8_t>(ch));
    return std::nullopt;
  }

  trace_.Line("run " + std::string(command));
  ++depth_;
  int status;
  try {
    status = taskel ? RunTaskel({words.begin() + 1, words.end()}) : RunJobFile(*job_file);
  } catch (...) {
    --depth_;
    device_->ProgramEnded();
    throw;
  }
  --depth_;
  device_->ProgramEnded();
  trace_.Line("exit " + std::to_string(status));
  if (status_ != nullptr) status_->ProgramEnded(command, status);
  return status;
}

int ProgramRunner::RunTaskel(const std::vector<std::string>& args) {
  Firmware firmware = device_->firmware();
  engine::EngineConfig config;
  // Without a trace file the engine makes no trace lines at all.
  if (trace_.enabled()) {
    config.trace = [this](std::string_view text) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      trace_.Line("engine " + std::string(text));
    };
  }
  config.watch = [this](engine::Engine& running) { device_->Watch([&] { return running.Whereabouts(); }); };
  config.observer = observer_;
  if (debug_ != nullptr) {
    // The debug session takes the observer's place in the engine, so it is handed the original one
    // as its inner observer.
    debug_->SetInnerObserver(observer_);
    config.observer = debug_->observer();
  }
  config.check = check_;
  config.fatal_error = [this](std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    trace_.Line("fatal error " + std::string(text));
    if (status_ != nullptr) {
      status_->Fail(Ending::kErrorScreen, "the engine stopped the program with the error \"" + std::string(text) + "\"");
    }
  };
  engine::Engine engine(firmware, std::move(config));
  if (debug_ == nullptr) return engine.Run(args);
  // The debugger lets go of the engine however its run ends.
  struct Attached {
    DebugSession& debug;
    engine::Engine& engine;
    ~Attached() { debug.Detach(engine); }
  } attached{*debug_, engine};
  debug_->Attach(engine);
  return engine.Run(args);
}

// The runner passes itself along so that the stub can start programs through RunAfterExit or
// RunNow. A fault is only traced; the stub's status is returned either way.
int ProgramRunner::RunJobFile(const std::vector<uint8_t>& file) {
  std::string fault;
  int status = RunDosStub(file, *device_, *this, &fault);
  if (!fault.empty()) trace_.Line(fault);
  return status;
}

}  // namespace terminal
