// The device's DOS: runs one program after another in this process.
//
// It understands two kinds of command. "taskel.exe" (or "taskel") with
// arguments runs the engine again, fresh; a job file's name (".EXE" added
// when it has no extension) runs that file's stub as DOS would. Anything
// else is refused with "Bad command or file name". Nothing ever goes to a
// shell. Subfunction 03h queues a command to run after the current program
// has ended; subfunction 00h runs it at once, inside the current one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/code_check.h"
#include "engine/core/run_observer.h"
#include "terminal/device/device.h"
#include "terminal/device/trace.h"
#include "terminal/firmware/host_disk.h"

namespace terminal {

class DebugSession;

class ProgramRunner : public ProgramExec {
 public:
  // Programs nested deeper than this (through subfunction 00h) are refused.
  static constexpr int kMaxNesting = 8;

  ProgramRunner(HostDisk& disk, Trace& trace) : disk_(disk), trace_(trace) {}
  // The device that programs run on; set before the first run.
  void SetDevice(Device* device) { device_ = device; }
  // Told of each job's nodes and links as taskel runs it; may be null.
  void SetObserver(engine::RunObserver* observer) { observer_ = observer; }
  // Told of each program's end (its command line and exit status) and of
  // each fatal error that taskel reports (its text); may be null.
  void SetStatus(SessionStatus* status) { status_ = status; }
  // Attached to each engine that runs (pdt --gdb, the debug pane); may be null.
  void SetDebugSession(DebugSession* debug) { debug_ = debug; }
  // Runs the job code of each taskel run and sees its lib calls; may be null.
  void SetCheck(engine::CodeCheck* check) { check_ = check; }

  // Runs `command` and then every command queued meanwhile, in order.
  // Returns the exit status of the last program run (1 when none ran).
  // SessionEnd from a wait passes through.
  int RunSession(std::string_view command);

  bool RunAfterExit(std::string_view command) override;
  bool RunNow(std::string_view command) override;

 private:
  // The exit status, or nullopt when the command was refused.
  std::optional<int> Run(std::string_view command);
  int RunTaskel(const std::vector<std::string>& args);
  int RunJobFile(const std::vector<uint8_t>& file);
  std::optional<std::vector<uint8_t>> ReadProgram(std::string_view name);

  HostDisk& disk_;
  Trace& trace_;
  Device* device_ = nullptr;
  engine::RunObserver* observer_ = nullptr;
  SessionStatus* status_ = nullptr;
  DebugSession* debug_ = nullptr;
  engine::CodeCheck* check_ = nullptr;
  std::deque<std::string> queue_;
  int depth_ = 0;
};

// The words of a DOS command line, split at blanks.
std::vector<std::string> SplitCommandLine(std::string_view command);

}  // namespace terminal
