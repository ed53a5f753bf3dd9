/*
 * Wires the parts of a session together and stands between the device and the caller's frontend.
 * The device calls the session's Wait, Watch and Beeped, which pass on to frontend_, set only
 * while Run is under way. Failures and ends of the session all flow into status_, whose first
 * failure gives Run's result.
 */
#include "terminal/device/session.h"

#include "terminal/device/debug_session.h"

namespace terminal {

Session::Session(const SessionOptions& options)
    : options_(options),
      disk_(options.disk, options.sync),
      trace_(options.trace, options.append),
      dumper_(options.screens, options.append),
      runner_(disk_, trace_),
      device_(options.device, disk_, trace_, runner_) {
  dumper_.SetPngDir(options.png_dir);
  // The device takes the runner in its constructor, so the runner can be given the device only
  // here, once both exist.
  runner_.SetDevice(&device_);
  runner_.SetObserver(options.observer);
  runner_.SetStatus(&status_);
  runner_.SetDebugSession(options.debug);
  runner_.SetCheck(options.check);
  device_.SetFrontend(this);
}

std::string Session::OpenError() const {
  if (!trace_.ok()) return "cannot open the trace file " + options_.trace.string();
  if (!dumper_.ok()) return "cannot open the screen dump file " + options_.screens.string();
  if (!device_.serial_error().empty()) return device_.serial_error();
  return {};
}

int Session::Run(std::string_view command, Frontend& frontend) {
  frontend_ = &frontend;
  std::string header = "# pdt " + std::string(command);
  trace_.Line(header);
  dumper_.Line(header);
  try {
    runner_.RunSession(command);
    // This comes before the failures and ProgramsEnded below, so that a failure found there also
    // names the last program's status.
    status_.ProgramsOver();
    if (!status_.program_ended()) {
      status_.Fail(Ending::kProgramFailed, "no program ran: DOS refused \"" + std::string(command) + "\"", 1);
    }
    if (!status_.failed()) frontend.ProgramsEnded(device_);
  } catch (const SessionEnd& end) {
    status_.Ended(end.ending, end.status, end.message);
  }
  dumper_.Dump(device_.screen());
  frontend_ = nullptr;
  return status_.status();
}

void Session::Wait(Device& device, WaitKind kind) {
  dumper_.DumpIfChanged(device.screen());
  // The version check saves copying the cells of an unchanged screen; waited_ makes the first wait
  // copy them whatever the version is.
  if (!waited_ || device.screen().version() != last_wait_version_) {
    last_wait_cells_ = ScreenCells(device.screen());
    last_wait_version_ = device.screen().version();
    waited_ = true;
  }
  if (frontend_ == nullptr) throw SessionEnd{EndingStatus(Ending::kOutOfInput), "no input", Ending::kOutOfInput};
  if (options_.debug != nullptr) options_.debug->Waiting();
  frontend_->Wait(device, kind);
}

void Session::Watch(Device& device) {
  if (frontend_ != nullptr) frontend_->Watch(device);
}

void Session::Beeped(int tone, int length) {
  if (frontend_ != nullptr) frontend_->Beeped(tone, length);
}

}  // namespace terminal
