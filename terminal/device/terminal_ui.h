// The terminal UI of pdt (ncurses): the screen in a frame with its cursor,
// a legend of the keys, the beeper as the terminal bell and a flash, and a
// line for typing a scan. Keys: Esc is the abort key (0x84), F1 to F4 are F1
// to F4, Right, Left, Down, Up give 0x10, 0x11, 0x12, 0x13, F5 is escape
// (0x1B), F6 is 0x80, Enter and Backspace are themselves; Ctrl-S opens the
// scan line, Ctrl-Q ends the session (status 124, as when input runs out),
// Ctrl-C ends it at any moment, also while a program runs (status 130).
// F7 saves a picture of the LCD as a PNG (pdt-screen-N.png in the
// screenshot directory, made when missing). The status line has a row of
// its own below the screen and the legend and is cleared when a program ends.
// A host terminal smaller than the frame and the legend shows the size it
// needs instead, and keys typed meanwhile wait until it is large enough; a
// resize is drawn at the next wait.
//
// F9 shows the debug pane (debug_pane.h) below the status line. Without
// pdt --gdb the pane also drives the processor: F10 stops at the next
// instruction of job code, F11 at the next node, Ctrl-B asks for a node to
// stop at; while stopped, F10 steps one instruction, F11 runs to the next
// node, F12 (or c) continues.
//
// Start() takes over the terminal and the destructor gives it back, also
// when the session ends by an exception.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "terminal/device/debug_pane.h"
#include "terminal/device/debug_session.h"
#include "terminal/device/device.h"
#include "terminal/device/session_recorder.h"
#include "terminal/device/source_watch.h"

namespace terminal {

class TerminalUi : public Frontend, public DebugController {
 public:
  TerminalUi() = default;
  ~TerminalUi() override;
  TerminalUi(const TerminalUi&) = delete;
  TerminalUi& operator=(const TerminalUi&) = delete;

  void Start();
  void Stop();
  // Writes the session as a script (pdt --record); `recorder` must outlive the UI.
  void Record(SessionRecorder* recorder) { recorder_ = recorder; }
  // Where F7 saves its pictures.
  void SetScreenshotDir(const std::filesystem::path& dir) { screenshot_dir_ = dir; }
  // pdt --watch: at its waits the UI rebuilds the source when it changed and
  // throws SourceRebuilt; a failed build shows on the status line and the
  // job goes on. `watch` must outlive the UI.
  void SetSourceWatch(SourceWatch* watch) { source_watch_ = watch; }
  // While pdt waits outside the program (for gdb): shows `text` on the
  // status line and looks for Ctrl-C.
  void Notice(Device& device, const std::string& text);
  // A text for the status line now.
  void ShowStatus(std::string text) { status_ = std::move(text); }
  // A text for the status line that outlasts the end of the current program.
  void NoticeAfterProgram(std::string text) { after_program_ = std::move(text); }

  // The debug pane over `session`, with `info` giving the running job's
  // debug file; `control`: the pane drives the processor (no gdb). All
  // must outlive the UI.
  void SetDebug(DebugSession* session, std::function<const DebugInfo*()> info, Device* device, bool control);

  // DebugController: the pane's stop, a loop of its keys.
  Resume Stopped(DebugSession& session, const DebugEvent& event) override;
  bool InterruptWanted(DebugSession&) override { return false; }
  bool StopAtEntry(DebugSession&) override { return false; }
  bool Attentive() const override { return false; }

  void Wait(Device& device, WaitKind kind) override;
  void Beeped(int tone, int length) override;
  void Watch(Device& device) override;
  void ProgramsEnded(Device& device) override;

 private:
  void Draw(const Device& device);
  // Rebuilds the watched source when it changed (at most every poll time).
  void CheckSource(Device& device);
  // A scan typed on the scan line; empty when abandoned.
  std::string ReadScanLine(Device& device);
  // A line typed on the status line after `prompt`; empty when abandoned.
  std::string ReadLine(Device& device, const std::string& prompt);
  // The pane's keys while the job runs or waits; true when `ch` was one.
  bool PaneKey(Device& device, int ch);
  // Asks for a node to stop at.
  void AskNodeBreakpoint(Device& device);

  SessionRecorder* recorder_ = nullptr;
  bool started_ = false;
  int flash_ = 0;  // redraws left that show the beeper mark
  std::string status_;
  std::string running_notice_;  // shown while job code runs without waiting
  int programs_seen_ = 0;  // the device's count of ended programs when status_ was last valid
  std::deque<int> held_;   // keys typed while the terminal was too small, in order
  std::filesystem::path screenshot_dir_ = "screenshots";
  int screenshots_ = 0;
  SourceWatch* source_watch_ = nullptr;
  std::chrono::steady_clock::time_point source_checked_{};
  std::string after_program_;  // the status line's text once the program has ended
  DebugSession* debug_ = nullptr;
  Device* debug_device_ = nullptr;
  std::unique_ptr<DebugPane> pane_;
  bool pane_control_ = false;
  bool pane_shown_ = false;
  std::string pane_state_ = "running";
};

}  // namespace terminal
