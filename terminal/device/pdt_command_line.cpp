/*
 * Turns pdt's argument list into one PdtCommandLine that either asks for a run or carries an exit
 * status with the text to print. CLI11 first fills local variables from the options. What needs
 * more than a range or directory check (the model code, the clock, the serial spec, the web
 * address, options that exclude each other) is then checked step by step, and the first failure
 * returns at once with kUsageError. The words left over become the DOS command line. run turns
 * true only on the last step, so an earlier return starts no session.
 */
#include "terminal/device/pdt_command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <vector>

#include "terminal/device/script.h"
#include "terminal/device/serial_attachment.h"
#include "terminal/device/session_status.h"

namespace terminal {
namespace {

// The raw string ends at the first closing parenthesis directly followed by a double quote, so
// that pair must not occur inside the text. The @ENDINGS@ line is a marker that
// ParsePdtCommandLine replaces before the help can be shown.
constexpr const char* kFooter = R"(COMMAND and its ARGs form one DOS command line: "taskel.exe HL_HHT.EXE
/sn:Collect" runs the engine, "HL_HHT.EXE" runs the job file's stub as DOS
does. Without a command the device runs "taskel.exe", which reads
"jobname.txt" or asks "job:". Programs run one after another: a program may
ask DOS to run another after it has ended.

Exit status: 2 for a usage error, with nothing run (also when there is no
--script and standard input or output is not a terminal). Otherwise the
first of these that happened decides it, whatever the script or the
operator does after; every status other than 0 comes with "pdt: status N:
what happened" on standard error, naming the last program's own status
where it differs, and for a program's error end the screen of its last
wait:
@ENDINGS@
Script (--script), one event a line; blank lines and lines starting with #
are skipped:
  key K        one key: a printable character, or ENTER, BS, SPACE, ESC,
               F1 to F4, ABORT (0x84), RIGHT, LEFT, DOWN, UP (0x10 to 0x13),
               TAB, or a code 0xNN
  type TEXT    each character of TEXT (everything after the first blank)
  scan DATA    one barcode read holding DATA (code type 1)
  clock YYYY-MM-DDTHH:MM:SS   set the standing clock
  link up, link down          the serial link becomes ready or not ready
Events are handed over one at a time when the program waits: a blocking key
read, the idle call of an input loop, or a second poll of the same status
without other work between. A scan while the scanner is off is dropped, and
the session fails (status 126).
Checks are taken at the next wait, before the next key or scan:
  expect TEXT            the screen shows TEXT in one of its rows
  expect row N TEXT      row N (from 0) begins with TEXT
  expect cursor R,C      the cursor is at row R, column C
  expect file NAME TEXT  the disk file holds exactly TEXT (escapes \r \n
                         \t \\ \xNN)
  dump                   a screen dump now, changed or not
  quit                   end the session (status 0 when nothing failed)
A failed expectation ends the session with status 1, naming the script line
and showing the screen on standard error. Checks left when the last program
has ended are taken against the final screen; a key, scan or quit line left
then was never reached (status 125). A script is read as the
session goes, never held whole. A script file is checked through before the
session starts; a script from a pipe or standard input (-) is checked line
by line as it is read, and a line that cannot be used ends the session with
status 2 and the same message.

The --screens and --trace files start with "# pdt COMMAND LINE" and are
emptied first unless --append is given.

Screen dump (--screens): "== N == cursor ROW,COLUMN" (" hidden" when the
cursor is hidden) and the screen in a frame of + - | in the current geometry;
codes from 0xA0 as ISO 8859-1 in UTF-8.

Trace (--trace), one line per device event: "run COMMAND LINE", "exit N",
"beep TONE LENGTH", "refused COMMAND LINE", "key 0xNN", "scan DATA",
"scan dropped DATA", "scanner MODE", "clock ...", "link up", "link down",
"font N", "charset N", "engine TEXT" (the engine's trace hook), "out of input",
"expect failed at line N", "script error", "quit", "fatal error TEXT", "serial params 0xNN", "serial switch N on|off",
"serial mode N", "serial option6 N", "serial line N on|off", "serial prepare",
"serial reset", and "serial TEXT" for what happens on a tcp: link (connected,
cannot connect, lost, no answer, receiver ready or not ready).

Terminal UI (no --script, a terminal on standard input and output): Esc is
the abort key, F1-F4 are F1-F4, the arrows give 0x10 to 0x13, F5 is escape,
F6 is 0x80; Ctrl-S types a scan, Ctrl-Q quits (status 124), Ctrl-C ends the
session at any moment, also while a program runs without waiting (status
130); F7 saves a picture of the LCD (pdt-screen-N.png, in the --screenshots
directory; the status line shows its whole path).
F9 shows the debug pane: the node, the last link and why it was taken, the
node values, the job variables (--debug-info), the registers and the code
at CS:IP with its source line. Without --gdb, F10 stops at the next
instruction of job code (then steps one), F11 at the next node, Ctrl-B at a
node named on the status line, F12 goes on.

Web page (--web HOST:PORT): pdt prints the page's address; every tab that
opens it watches the same session and hands over keys: the keypad's
buttons, the PC keys of the terminal UI (Esc, F1-F6, the arrows, Enter,
Backspace, printable keys) and scans typed into the scan box. The LCD is
drawn from the same dots as --png, the beeper is a short tone and a mark.
Closing the tabs leaves the session running; Ctrl-C in the shell or the end
of the last program ends it (the page says so). Loopback only unless
--allow-remote; the page's files come from --web-page, else pdt-web/ beside
pdt, else the source tree.

--png DIR: each screen dump also as DIR/NNNN.png (the dump's number), the
LCD's dots drawn from the glyph tables, four pixels a dot, the cursor as
its cell's bottom dot row.

Headless, and in the terminal UI when --stall-limit is given, a program
that runs --stall-limit seconds without waiting for input ends the session
with status 124 and a message naming the node and CS:IP. After a second
without a wait the terminal UI's status line says "job code running N s,
Ctrl-C ends it". The disk's changes run under a journal, rolled back after a crash;
--no-sync leaves out the fsync calls that make them survive a power loss.)";

// BUILD/screenshots for BUILD/bin/pdt: outside the source tree, found again
// after every run.
std::filesystem::path DefaultScreenshotDir() {
  std::error_code error;
  // With an error_code the call returns an empty path on failure instead of throwing, so a system
  // without /proc ends up in the fallback below: screenshots under the current directory.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return std::filesystem::absolute("screenshots", error);
  // The first parent_path drops the program's name, the second its folder: /b/bin/pdt gives
  // /b/bin, then /b, and the result is /b/screenshots. The path is only worked out here, not
  // created.
  return self.parent_path().parent_path() / "screenshots";
}

}  // namespace

// Returns instead of printing or exiting, for help and version too: the caller acts on run,
// status, out and err. The checks run in a fixed order, so with several bad options the message
// names the first one checked, not the first one typed.
PdtCommandLine ParsePdtCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "pdt, the terminal simulator: runs taskel and job files on a simulated hand-held terminal.\n"
      "Command line: pdt [OPTIONS] [--] [COMMAND [ARG...]]"};
  app.set_version_flag("--version", "pdt 0.1.0");
  std::string footer = kFooter;
  // 9 is the length of the marker. This runs on each start, not only for --help: if the marker
  // were missing from kFooter, find would give npos and replace would throw std::out_of_range,
  // outside the try block below.
  footer.replace(footer.find("@ENDINGS@"), 9, EndingTableText());
  app.footer(footer);
  // Parsing stops at the first word that is not one of pdt's options, and that word and all after
  // it stay in remaining(). In "pdt --append taskel.exe --append" the second --append therefore
  // belongs to the DOS command, and pdt's own options must stand before the command.
  app.prefix_command();

  // The initial values are the defaults: CLI11 writes to a variable only when its option is given.
  // They must outlive the parse call, since the options hold references to them. A default changed
  // here must also be changed in the help text, which spells it out by hand.
  std::string disk = ".";
  std::string script_path;
  std::string screens;
  std::string trace;
  std::string png_dir;
  std::string screenshot_dir;
  std::string clock_text;
  std::string serial = "none";
  std::string model_text = "0x0860";
  int dos_version = 2;
  int link_timeout = 500;
  bool append = false;
  std::string coverage_path;
  std::string record_path;
  double stall_limit = 10;
  bool no_sync = false;
  std::string web_address;
  std::string web_page;
  // The empty description keeps the check but takes its name out of the help, which then shows
  // just DIR. The other checked options below do the same.
  app.add_option("--disk", disk, "the terminal's disk and current directory (default: the current directory)")
      ->check(CLI::ExistingDirectory.description(""))
      ->type_name("DIR");
  // An existing-file check in the manner of --disk would refuse "-", which stands for standard
  // input, so the name is passed on as typed.
  app.add_option("--script", script_path, "headless: input events come from FILE (- is standard input)")
      ->type_name("FILE");
  app.add_option("--screens", screens,
                 "write a screen dump each time a program starts to wait for input and the screen "
                 "differs from the last dump, and once more when the session ends")
      ->type_name("FILE");
  app.add_option("--trace", trace, "write one line per device event")->type_name("FILE");
  app.add_option("--png", png_dir,
                 "write each screen dump also as DIR/NNNN.png, a picture of the LCD")
      ->type_name("DIR");
  app.add_option("--screenshots", screenshot_dir,
                 "terminal UI: where F7 saves a picture of the LCD (default: the --png directory, else "
                 "screenshots/ beside the bin/ directory that holds pdt, i.e. BUILD/screenshots)")
      ->type_name("DIR");
  app.add_flag("--append", append, "add to the --screens and --trace files instead of emptying them first");
  app.add_option("--record", record_path,
                 "terminal UI: write the session as a script, with the screen as expect lines at each wait "
                 "where it changed, and at the end the screen after the last key and the small files changed")
      ->type_name("FILE");
  app.add_option("--coverage", coverage_path,
                 "the nodes run and links taken of each job, against all of them, added to what FILE holds "
                 "(JSON); a summary goes to standard error")
      ->type_name("FILE");
  app.add_option("--clock", clock_text,
                 "the clock stands still at that time (default: host local time, running)")
      ->type_name("YYYY-MM-DDTHH:MM:SS");
  app.add_option("--serial", serial,
                 "none (nothing attached, the link never ready), file:PATH (raw bytes appended as sent, "
                 "each packet as its text and a line feed; link always ready), tcp:HOST:PORT (pdt-receiver; "
                 "ready while connected and the receiver is ready)")
      ->type_name("SPEC");
  // The limit is for one attempt. With the default, five unanswered attempts of 500 ms make 2.5 s
  // of waiting before a packet fails. 0 is refused as a usage error.
  app.add_option("--link-timeout", link_timeout,
                 "tcp: how long one attempt to send a packet waits for the receiver's answer "
                 "(default 500; a packet fails after 5 attempts)")
      ->check(CLI::Range(1, 60000).description(""))
      ->type_name("MS");
  app.add_option("--model", model_text, "the terminal model code that the DOS version call reports (hex, default 0x0860)")
      ->type_name("HEX");
  // The range makes the later cast to uint8_t lossless; without it 258 would be reported as
  // version 2.
  app.add_option("--dos-version", dos_version, "the DOS major version reported (default 2)")
      ->check(CLI::Range(0, 255).description(""))
      ->type_name("N");
  // The option object is kept because the value alone cannot tell whether the option was given:
  // "--stall-limit 10" equals the default, yet unlike the default it also applies in the terminal
  // UI. 0 is within the range since it means no limit.
  CLI::Option* stall_option = app.add_option("--stall-limit", stall_limit,
                 "a program that runs S seconds without waiting for input ends the session with status 124 "
                 "(headless default 10, 0: no limit; in the terminal UI only when given)")
      ->check(CLI::Range(0.0, 1e6).description(""))
      ->type_name("S");
  std::string gdb_address;
  bool allow_remote = false;
  std::vector<std::string> debug_info;
  app.add_option("--gdb", gdb_address,
                 "serve gdb's remote protocol there: stop before the first instruction of job code and wait "
                 "for gdb (terminal/device/DEBUGGING.md); PORT 0 takes a free one; no stall limit then")
      ->type_name("HOST:PORT");
  app.add_flag("--allow-remote", allow_remote,
               "let --gdb and --web listen on an address that is not a loopback one (whoever reaches them "
               "uses the terminal)");
  // A vector option would otherwise go on taking words: in "--debug-info a.elf taskel.exe" the
  // command would become a second debug file. With extra arguments off, each --debug-info takes
  // one FILE and is repeated for more.
  app.add_option("--debug-info", debug_info,
                 "a job's debug file (jobgen --debug-info) for the debug pane, reports and the gdb command line; "
                 "may be given for each job of the session")
      ->allow_extra_args(false)
      ->type_name("FILE");
  std::string watch_source;
  app.add_option("--watch", watch_source,
                 "terminal UI: rebuild SOURCE.job with jobgen when it changes and run the command again from "
                 "the job's start; a failed build shows on the status line and the old job runs on")
      ->type_name("SOURCE.job");
  std::string jobgen_path;
  app.add_option("--jobgen", jobgen_path, "the jobgen program for --watch (default: the one beside pdt)")
      ->type_name("PATH");
  bool check_code = false;
  app.add_flag("--check-code", check_code,
               "report job-code faults (writes outside the job's own memory, stack overrun, division by zero, "
               "null streams and pointers, unknown node names, unserved interrupts) once each, with node, "
               "CS:IP and procedure; the session then fails with status 123");
  app.add_flag("--no-sync", no_sync,
               "do not make the disk's journal and changed files durable (fsync); for benchmarks only");
  app.add_option("--web", web_address,
                 "show the terminal in a web page served at HOST:PORT (port 0: a free one) instead of the "
                 "terminal UI; pdt prints the address to open")
      ->type_name("HOST:PORT");
  app.add_option("--web-page", web_page,
                 "--web: the folder of the page's files (default: pdt-web beside pdt, else the source tree's)")
      ->check(CLI::ExistingDirectory.description(""))
      ->type_name("DIR");

  // Starts with run false and status 0; each return before the end leaves run false.
  PdtCommandLine result;
  try {
    // --help and --version also leave parse through an exception, one with exit code 0, so the
    // handler below serves them as well as real errors.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    // Given two streams, exit writes there instead of to the process's own output: help and
    // version text to the first, error messages to the second.
    int status = app.exit(e, out, err);
    result.out = out.str();
    result.err = err.str();
    // CLI11 has its own nonzero code for each kind of error. They all become kUsageError, the one
    // status the help promises for a bad command line; help and version keep 0.
    result.status = e.get_exit_code() == 0 ? status : kUsageError;
    return result;
  }
  // Fills in the shared result and returns a copy of it, so a caller must return that value at
  // once. The message comes without the "pdt: " prefix and the line end, which are added here.
  auto usage = [&](const std::string& message) {
    result.err = "pdt: " + message + "\n";
    result.status = kUsageError;
    return result;
  };

  SessionOptions& options = result.session;
  options.disk = disk;
  options.screens = screens;
  options.trace = trace;
  options.png_dir = png_dir;
  options.append = append;
  options.sync = !no_sync;
  options.device.version.major = static_cast<uint8_t>(dos_version);
  try {
    size_t used = 0;
    // Base 16 takes the number with or without 0x, so "0x0860" and "860" are the same model. stoul
    // stops quietly at the first character it cannot use, which is why used is compared with the
    // length: "86z" reads two characters of three and is refused.
    unsigned long model = std::stoul(model_text, &used, 16);
    // Thrown to reach the handler below, which also catches stoul's own exceptions for text
    // without digits and for numbers too large. 10000 is the first value refused by the upper
    // limit, so the cast on the next line loses nothing.
    if (used != model_text.size() || model > 0xFFFF) throw std::invalid_argument("model");
    options.device.version.model = static_cast<uint16_t>(model);
  } catch (const std::exception&) {
    return usage("--model: expected a hexadecimal number up to FFFF, not \"" + model_text + "\"");
  }
  // Without --clock the device's clock setting stays as SessionOptions made it. A text that does
  // not parse leaves it empty, and that must end in an error here, or the session would start as
  // if no clock had been asked for.
  if (!clock_text.empty()) {
    options.device.clock = ParseDateTime(clock_text);
    if (!options.device.clock) return usage("--clock: expected YYYY-MM-DDTHH:MM:SS, not \"" + clock_text + "\"");
  }
  std::string serial_error;
  // The default "none" takes this path too, so there is a spec from here on. The timeout is a
  // separate option and is put into the spec after parsing, whatever its kind.
  std::optional<SerialSpec> serial_spec = ParseSerialSpec(serial, &serial_error);
  if (!serial_spec) return usage(serial_error);
  serial_spec->answer_timeout_ms = link_timeout;
  options.device.serial = *serial_spec;
  // "none" starts with the link not ready, the other kinds with it ready.
  options.device.link_ready = serial_spec->kind != SerialSpec::Kind::kNone;

  // What follows the options is the DOS command; "--" may stand before it.
  // Another word that looks like an option is one pdt does not know.
  std::vector<std::string> words = app.remaining();
  // Only one leading "--" is dropped. It lets a command start with a dash: "pdt -- -X.EXE" runs
  // "-X.EXE", which would otherwise be refused as an unknown option. A single "-" is too short for
  // that test and counts as a command.
  if (!words.empty() && words.front() == "--") {
    words.erase(words.begin());
  } else if (!words.empty() && words.front().size() > 1 && words.front()[0] == '-') {
    return usage("unknown option " + words.front() + " (see pdt --help)");
  }
  // Words are joined with one blank between them, as DOS passes a program one line and not a list.
  // Quoting from the shell is lost: the two words "A.EXE" and "b c" give "A.EXE b c".
  for (const std::string& word : words) result.command += (result.command.empty() ? "" : " ") + word;
  if (result.command.empty()) result.command = "taskel.exe";
  result.script_path = script_path;
  result.stall_limit = stall_limit;
  result.stall_limit_given = stall_option->count() > 0;
  result.coverage_path = coverage_path;
  result.record_path = record_path;
  if (!web_address.empty()) {
    // Host and port are written straight into web_options; an address that cannot be split is
    // reported here, before anything listens.
    if (!ParseListenAddress(web_address, &result.web_options.host, &result.web_options.port)) {
      return usage("--web: expected HOST:PORT, not \"" + web_address + "\"");
    }
    // The web page hands over keys and scans itself, so a script would be a second source of
    // input.
    if (!script_path.empty()) return usage("--web and --script both give the input: use one");
    if (!record_path.empty()) return usage("--record needs the terminal UI, not --web");
    result.web = true;
  } else if (!web_page.empty()) {
    // Reached only without --web, where the folder would have no effect; it is refused rather than
    // ignored.
    return usage("--web-page goes with --web");
  }
  result.web_options.allow_remote = allow_remote;
  result.web_options.page_dir = web_page;
  // Unlike the --web address, this one is passed on as typed; PdtDebugging::Open hands it to the
  // connection and returns any error.
  result.gdb_address = gdb_address;
  result.allow_remote = allow_remote;
  result.debug_info_paths = debug_info;
  // The first directory given wins, and DefaultScreenshotDir runs only when both are empty. With
  // "--png out" alone, F7 pictures go to out as well.
  result.screenshot_dir = !screenshot_dir.empty() ? std::filesystem::path(screenshot_dir)
                          : !png_dir.empty()      ? std::filesystem::path(png_dir)
                                                  : DefaultScreenshotDir();
  result.check_code = check_code;
  result.watch_source = watch_source;
  result.jobgen_path = jobgen_path;
  // Must stay behind the last check, since the caller takes run as leave to start the session.
  result.run = true;
  return result;

}

}  // namespace terminal
