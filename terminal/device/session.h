// One pdt session: the disk, the device, its DOS, the trace and the screen
// dumps, wired together; runs a command line and what it queues until the
// last program has ended or the frontend ends the session.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "terminal/device/device.h"
#include "terminal/device/program_runner.h"
#include "terminal/device/screen_dump.h"
#include "terminal/device/session_status.h"
#include "terminal/device/trace.h"
#include "terminal/firmware/host_disk.h"

namespace terminal {

class DebugSession;

struct SessionOptions {
  std::filesystem::path disk = ".";
  std::filesystem::path screens;  // empty: no dumps
  std::filesystem::path trace;    // empty: no trace
  std::filesystem::path png_dir;  // each dump also as a PNG there; empty: none
  bool append = false;            // add to the dump and trace files instead of emptying them
  DeviceConfig device;
  engine::RunObserver* observer = nullptr;  // pdt --coverage; must outlive the session
  DebugSession* debug = nullptr;            // pdt --gdb, the debug pane; must outlive the session
  engine::CodeCheck* check = nullptr;       // pdt --check-code; must outlive the session
  bool sync = true;  // the disk's journal and changed files are made durable
};

class Session : private Frontend {
 public:
  explicit Session(const SessionOptions& options);

  // Empty when the trace and dump files could be opened, else what failed.
  std::string OpenError() const;

  Device& device() { return device_; }

  // Runs `command` with `frontend` supplying input, until the last program
  // has ended (and the frontend has taken what it had left) or the session
  // is ended; returns the session's status by the rule of SessionStatus.
  // The dump and trace files start with "# pdt COMMAND"; the final screen
  // dump is written in every case.
  int Run(std::string_view command, Frontend& frontend);
  // What decided the status, and the message that names it.
  const SessionStatus& status() const { return status_; }
  SessionStatus& status() { return status_; }
  // The screen as it stood at the last wait for input, as a dump pictures
  // it (empty before the first wait). Pictured when asked for: a wait only
  // keeps a copy of the cells.
  std::string last_wait_screen() const { return waited_ ? ScreenPicture(last_wait_cells_) : std::string(); }
  // A screen dump now, changed or not.
  void DumpNow() { dumper_.Dump(device_.screen()); }
  // What failed when a dump's PNG could not be written; empty otherwise.
  const std::string& png_error() const { return dumper_.png_error(); }

 private:
  // Dumps the screen when it changed, then lets the frontend hand over input.
  void Wait(Device& device, WaitKind kind) override;
  void Beeped(int tone, int length) override;
  // Job code runs without waiting: the frontend may end the session (Ctrl-C).
  void Watch(Device& device) override;

  SessionOptions options_;
  HostDisk disk_;
  Trace trace_;
  ScreenDumper dumper_;
  ProgramRunner runner_;
  Device device_;
  Frontend* frontend_ = nullptr;
  SessionStatus status_;
  bool waited_ = false;
  ScreenCells last_wait_cells_;
  uint64_t last_wait_version_ = 0;  // the screen's version that the cells show
};

}  // namespace terminal
