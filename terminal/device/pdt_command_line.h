// The command line of pdt: its options, checked and turned into the
// session's options, the script path and the DOS command line to run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "terminal/device/session.h"
#include "terminal/device/web_ui.h"

namespace terminal {

inline constexpr int kUsageError = 2;

struct PdtCommandLine {
  // Run a session, or exit at once with `status` after printing `out` (help,
  // version) and `err` (a usage error).
  bool run = false;
  int status = 0;
  std::string out;
  std::string err;

  SessionOptions session;
  std::string script_path;  // empty: no script
  double stall_limit = 10;  // seconds; applied to headless sessions
  bool stall_limit_given = false;  // on the command line: applies in the terminal UI too
  std::string command;      // the DOS command line
  std::string coverage_path;  // empty: no coverage file
  std::string record_path;    // empty: no recording of the terminal UI session
  // Where the terminal UI's F7 saves pictures: --screenshots, else --png's
  // directory, else BUILD/screenshots beside the bin/ folder that holds pdt.
  std::filesystem::path screenshot_dir;
  bool web = false;  // the terminal in a web page (--web), with these options
  WebOptions web_options;
  std::string gdb_address;                    // --gdb HOST:PORT; empty: no gdb server
  bool allow_remote = false;                  // --allow-remote
  std::vector<std::string> debug_info_paths;  // --debug-info FILE...
  bool check_code = false;  // --check-code: job-code faults are reported
  std::string watch_source;  // --watch: the job source to rebuild and restart on change; empty: none
  std::string jobgen_path;   // --jobgen: the jobgen program; empty: the one beside pdt
};

PdtCommandLine ParsePdtCommandLine(int argc, const char* const* argv);

}  // namespace terminal
