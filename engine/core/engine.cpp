#include "engine/core/engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/core/job_struct.h"

namespace engine {

Engine::Engine(terminal::Firmware& firmware, EngineConfig config, const EngineProgram& program)
    : firmware_(firmware),
      config_(std::move(config)),
      program_(program),
      bindings_(config_.bindings ? *config_.bindings : program.bindings()),
      cpu_(memory_, kHostSegment, *this),
      heap_(kHeapStart, kHeapEnd),
      c_runtime_(firmware_, memory_) {
  InstallHostCode();
  terminal::Registers& regs = cpu_.regs();
  regs.ds = regs.ss = regs.es = kDataSegment;
  regs.sp = kStackTop;
}

Engine::~Engine() {
  // A run abandoned without its shutdown (a session that ended in a wait)
  // must not leave the wide font's video handler pointing at this engine.
  if (display_state_.wide_font.handler_installed) firmware_.video.SetWriteCharHandler({});
}

int Engine::Run(const std::vector<std::string>& args) {
  try {
    return program_.Start(*this, args);
  } catch (const ProgramEnd& end) {
    return end.status & 0xFF;
  }
}

// The host segment holds one IRET at each lib function entry and one RETF at
// the return point: never executed (the CPU hands these addresses to the
// engine), but they are the bytes the loader checks before it installs the
// vectors.
void Engine::InstallHostCode() {
  for (uint16_t entry : {kLibEntry60, kLibEntry61, kLibEntry62}) memory_.SetByte(kHostSegment, entry, 0xCF);
  memory_.SetByte(kHostSegment, kReturnPoint, 0xCB);
}

// Standard output is a text stream: "\n" reaches the console as CR LF.
void Engine::Print(std::string_view text) {
  for (char ch : text) {
    if (ch == '\n') firmware_.console.Write('\r');
    firmware_.console.Write(static_cast<uint8_t>(ch));
  }
}

void Engine::PrintF(const char* format, ...) {
  char buffer[1040];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length > 0) Print(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1)));
}

uint8_t Engine::GetKey() { return firmware_.console.ReadKey(false); }

uint8_t Engine::GetKeyEcho() { return firmware_.console.ReadKey(true); }

void Engine::CommonEnd() {
  if (job_file_ >= 0) {
    firmware_.files.Close(job_file_);
    job_file_ = -1;
  }
  ReleaseCodeBuffer();
  if (startup_.error_status != 0) {
    WriteLog("job end with error\n");
    GetKeyEcho();
  }
  Exit(startup_.error_status);
}

void Engine::ReleaseCodeBuffer() {
  if (code_buffer_ == 0) return;
  heap_.Free(code_buffer_);
  code_buffer_ = 0;
}

bool Engine::AddExitHandler(std::function<void()> handler) {
  if (exit_handlers_.size() >= kExitHandlerLimit) return false;
  exit_handlers_.push_back(std::move(handler));
  return true;
}

void Engine::Exit(int status) {
  // Each handler is taken off the list before it runs, so a handler that
  // ends the program itself does not run twice.
  while (!exit_handlers_.empty()) {
    std::function<void()> handler = std::move(exit_handlers_.back());
    exit_handlers_.pop_back();
    handler();
  }
  c_runtime_.streams().EndProgram(true);
  throw ProgramEnd{status};
}

std::string Engine::Whereabouts() {
  const terminal::Registers& regs = cpu_.regs();
  uint16_t name = node_state_.current_node == 0 ? 0 : GetNodeNameByID(*this, node_state_.current_node);
  std::string node = name == 0 ? std::string("(none)") : ds().ReadText(name, 64);
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", regs.cs, regs.ip);
  return "node " + node + " at " + place;
}

uint32_t Engine::CallJobProcedure(uint16_t offset, std::initializer_list<uint16_t> args) {
  // Job code is work: a status poll that it makes is no wait for input
  // unless it repeats one without other work in between (a poll loop).
  firmware_.idle.NoteWork();
  terminal::Registers& regs = cpu_.regs();
  const terminal::Registers saved = regs;
  // The trampoline's far return; written only when job code changed it, as
  // a write into the code segment drops the interpreter's decoded blocks.
  if (memory_.Word(job_code_segment_, 0x54) != kReturnPoint) memory_.SetWord(job_code_segment_, 0x54, kReturnPoint);
  for (uint16_t word : args) cpu_.Push(word);
  cpu_.Push(0x004F);
  regs.cs = job_code_segment_;
  regs.ip = offset;

  // In stretches, so that the watch hook sees job code that never returns.
  constexpr uint64_t kWatchSteps = uint64_t{1} << 20;
  terminal::StopReason stop;
  for (uint64_t left = config_.step_limit;;) {
    uint64_t steps = !config_.watch ? left : left == 0 ? kWatchSteps : std::min(left, kWatchSteps);
    stop = config_.check == nullptr ? cpu_.Run(steps) : config_.check->Run(*this, offset, steps);
    if (stop != terminal::StopReason::kStepLimit || !config_.watch) break;
    if (config_.step_limit != 0) {
      left -= steps;
      if (left == 0) break;
    }
    Watch();
  }
  if (stop == terminal::StopReason::kInvalidInstruction) {
    ReportError(cpu_.DescribeFault() + "\n", true);
  } else if (stop == terminal::StopReason::kStepLimit) {
    ReportError("job procedure at " + WordToHex(offset) + " does not return\n", true);
  } else if (regs.ip != kReturnPoint) {
    ReportError("job code returned to the engine at " + WordToHex(regs.ip) + "\n", true);
  }
  uint32_t result = regs.ax | uint32_t{regs.dx} << 16;
  // The engine's frame comes back as it was, whatever SP and BP the
  // procedure left.
  regs.sp = saved.sp;
  regs.bp = saved.bp;
  regs.cs = saved.cs;
  regs.ip = saved.ip;
  return result;
}

}  // namespace engine
