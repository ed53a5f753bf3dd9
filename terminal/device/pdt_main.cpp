// pdt, the terminal simulator: runs DOS commands (taskel and job files) on a
// simulated terminal whose disk is a host directory, with input from the
// terminal UI or from a script.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "terminal/device/code_checker.h"
#include "terminal/device/coverage.h"
#include "terminal/device/source_watch.h"
#include "terminal/device/pdt_command_line.h"
#include "terminal/device/pdt_debugging.h"
#include "terminal/device/screen_dump.h"
#include "terminal/device/script_player.h"
#include "terminal/device/script_reader.h"
#include "terminal/device/session.h"
#include "terminal/device/session_recorder.h"
#include "terminal/device/terminal_ui.h"
#include "terminal/device/web_ui.h"

namespace {

// What decided the session's status, on standard error; for a program that
// ended with an error also the screen of its last wait, which names the
// reason while the shutdown has cleared the simulated screen since.
void ReportStatus(const terminal::Session& session) {
  const terminal::SessionStatus& status = session.status();
  if (!status.failed()) return;
  std::cerr << "pdt: " << status.Message();
  bool program = status.ending() == terminal::Ending::kProgramFailed ||
                 status.ending() == terminal::Ending::kErrorScreen;
  if (!program || session.last_wait_screen().empty()) {
    std::cerr << "\n";
    return;
  }
  std::cerr << "; its screen at the last wait for input:\n" << session.last_wait_screen();
}

}  // namespace

int main(int argc, char** argv) {
  terminal::PdtCommandLine line = terminal::ParsePdtCommandLine(argc, argv);
  if (!line.run) {
    std::cout << line.out;
    std::cerr << line.err;
    return line.status;
  }
  auto usage = [](const std::string& message) {
    std::cerr << "pdt: " << message << "\n";
    return terminal::kUsageError;
  };
  terminal::SessionOptions& options = line.session;
  const std::string& script_path = line.script_path;
  const std::string& command = line.command;
  const std::string& coverage_path = line.coverage_path;
  const std::string& record_path = line.record_path;

  std::optional<terminal::ScriptPlayer> player;
  if (!script_path.empty()) {
    std::string error;
    std::unique_ptr<terminal::ScriptReader> reader = terminal::OpenScript(script_path, &error);
    if (!reader) return usage(error);
    player.emplace(std::move(reader), &std::cerr);
  }
  // Headless always; in the terminal UI, where Ctrl-C ends a run, only when asked for.
  if (player || line.stall_limit_given) options.device.stall_limit = line.stall_limit;

  terminal::Coverage coverage;
  if (!coverage_path.empty()) {
    std::ifstream in(coverage_path, std::ios::binary);
    std::string json((std::istreambuf_iterator<char>(in)), {});
    if (in && !json.empty() && !coverage.Merge(json)) {
      return usage("--coverage: " + coverage_path + " is not a coverage file of pdt");
    }
    options.observer = &coverage;
  }

  bool terminal_ui = !player && !line.web && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!record_path.empty() && !terminal_ui) {
    return usage("--record needs the terminal UI (no --script, a terminal on standard input and output)");
  }
  if (!player && !terminal_ui && !line.web) {
    return usage("no input: give --script FILE (- for standard input), or run pdt on a terminal for its UI");
  }

  terminal::PdtDebugging debugging;
  if (std::string error = debugging.Open(line.gdb_address, line.allow_remote, line.debug_info_paths); !error.empty()) {
    return usage(error);
  }
  if (debugging.gdb()) {
    // The processor stands still at breakpoints for as long as gdb wants.
    options.device.stall_limit = 0;
    std::cerr << debugging.GdbCommandLine() << std::endl;
  }
  options.debug = &debugging.session();

  // --check-code: each fault to the trace and to standard error (in the
  // terminal UI on its status line, and on standard error once the UI has
  // given the terminal back); the first decides the status.
  terminal::Session* running = nullptr;
  terminal::TerminalUi* shown_ui = nullptr;
  std::vector<std::string> held_faults;
  std::optional<terminal::CodeChecker> checker;
  if (line.check_code) {
    checker.emplace([&](const std::string& fault) {
      running->device().trace().Line(fault);
      if (shown_ui != nullptr) {
        shown_ui->ShowStatus(fault);
        held_faults.push_back(fault);
      } else {
        std::cerr << "pdt: " << fault << "\n";
      }
      running->status().Fail(terminal::Ending::kCodeFault, "--check-code found a fault of job code");
    });
    checker->SetDebugFiles(&debugging.files());
    options.check = &*checker;
  }

  // --watch: the source and the jobgen that builds it into its job file.
  std::optional<terminal::SourceWatch> source_watch;
  if (!line.watch_source.empty()) {
    if (!terminal_ui) return usage("--watch needs the terminal UI (no --script)");
    std::optional<std::filesystem::path> jobgen;
    if (!line.jobgen_path.empty()) {
      jobgen = std::filesystem::path(line.jobgen_path);
    } else {
      jobgen = terminal::JobgenBesideThisProgram();
    }
    if (!jobgen) return usage("--watch: no jobgen beside pdt; give --jobgen PATH");
    if (!std::filesystem::is_regular_file(line.watch_source)) return usage("--watch: no source " + line.watch_source);
    source_watch.emplace(line.watch_source, *jobgen, options.disk);
  }

  terminal::Session session(options);
  running = &session;
  if (std::string error = session.OpenError(); !error.empty()) return usage(error);

  int status = 0;
  if (player) {
    player->SetDump([&session] { session.DumpNow(); });
    player->SetStatus(&session.status());
    status = session.Run(command, *player);
  } else if (line.web) {
    terminal::WebUi web(line.web_options);
    if (std::string error; !web.Start(&error)) return usage("--web: " + error);
    std::cout << "pdt: the terminal is at " << web.url() << " (Ctrl-C here ends the session)" << std::endl;
    // While gdb holds the processor the pages are still served.
    debugging.SetIdle([&](const std::string&) { web.Watch(session.device()); });
    status = session.Run(command, web);
    web.End(session.device(), status, session.status().Message());
    debugging.SetIdle(nullptr);
  } else {
    terminal::TerminalUi ui;
    std::ofstream record_file;
    std::optional<terminal::SessionRecorder> recorder;
    if (!record_path.empty()) {
      record_file.open(record_path, std::ios::binary | std::ios::trunc);
      if (!record_file) return usage("--record: cannot write " + record_path);
      recorder.emplace(record_file, options.disk);
      for (const std::filesystem::path& own : {std::filesystem::path(record_path), options.screens, options.trace,
                                               std::filesystem::path(coverage_path)}) {
        recorder->Ignore(own);
      }
      ui.Record(&*recorder);
    }
    ui.SetScreenshotDir(line.screenshot_dir);
    debugging.SetIdle([&](const std::string& notice) { ui.Notice(session.device(), notice); });
    ui.SetDebug(&debugging.session(), [&debugging] { return debugging.Current(); }, &session.device(),
                !debugging.gdb());
    shown_ui = &ui;
    if (source_watch) {
      ui.SetSourceWatch(&*source_watch);
      std::string error;
      // Built once before the command runs, so that it runs the source as it is.
      if (!source_watch->Rebuild(&error)) ui.ShowStatus("build failed: " + error);
    }
    ui.Start();
    // A rebuilt source ends the running program at a wait; the command runs again.
    for (;;) {
      try {
        status = session.Run(command, ui);
        break;
      } catch (const terminal::SourceRebuilt&) {
      }
    }
    ui.Stop();
    shown_ui = nullptr;
    for (const std::string& fault : held_faults) std::cerr << "pdt: " << fault << "\n";
  }
  debugging.Ended(status);
  ReportStatus(session);
  if (!session.png_error().empty()) std::cerr << "pdt: --png: " << session.png_error() << "\n";
  if (!coverage_path.empty()) {
    std::ofstream out(coverage_path, std::ios::binary | std::ios::trunc);
    out << coverage.Json();
    if (!out) std::cerr << "pdt: cannot write the coverage file " << coverage_path << "\n";
    std::cerr << coverage.Summary();
  }
  return status;
}
