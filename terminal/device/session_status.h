// The status of a pdt session, by one rule for every run (script, terminal
// UI): the first failure seen decides it, whatever the script or the
// operator does after; quit gives 0 only when it is reached at a wait with
// nothing failed before; a clean end of the last program with no script
// line left gives 0. kEndings is that rule as a table: pdt --help prints
// it, SCRIPTS.md and the README show it, and the end-to-end test of the
// status plays one session per row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// How a session came to its end, or the failure that decided its status.
enum class Ending {
  kUnspecified,     // a frontend's SessionEnd that names no ending (tests, benchmarks)
  kStalled,         // job code ran past the stall limit
  kErrorScreen,     // the engine showed a fatal error ("ERROR: ...")
  kCodeFault,       // --check-code found a fault of job code
  kProgramFailed,   // a program ended with a non-zero status, or no program ran
  kExpectFailed,    // an expect line did not hold
  kNotHandedOver,   // a scan came while the scanner was off
  kScriptError,     // a line of a piped script could not be used
  kOutOfInput,      // the script ran out while a program waited
  kNotReached,      // the last program ended before the script's remaining lines
  kInterrupted,     // Ctrl-C in the terminal UI, or in the shell of pdt --web
  kKilled,          // gdb's kill (pdt --gdb)
  kOperatorQuit,    // Ctrl-Q in the terminal UI
  kQuit,            // quit reached at a wait
  kProgramsEnded,   // the last program ended, nothing left to do
};

inline constexpr int kOwnStatus = -1;  // the program's own exit status

struct EndingRow {
  Ending ending;
  int status;  // kOwnStatus: the program's own
  std::string_view when;
};

// In the order a reader looks for them; the first that happened decides.
inline constexpr EndingRow kEndings[] = {
    {Ending::kStalled, 124, "job code ran --stall-limit seconds without waiting for input"},
    {Ending::kErrorScreen, 255, "a fatal engine error (\"ERROR: ...\" on the screen), also at its key wait"},
    {Ending::kCodeFault, 123, "--check-code found a fault of job code (each is reported on standard error)"},
    {Ending::kProgramFailed, kOwnStatus, "a program ended with a non-zero status (255 for -1); none ran: 1"},
    {Ending::kExpectFailed, 1, "an expect line did not hold"},
    {Ending::kNotHandedOver, 126, "a scan line came while the scanner was off: the job never saw it"},
    {Ending::kScriptError, 2, "a line of a script read from a pipe could not be used"},
    {Ending::kOutOfInput, 124, "the script ran out while a program waited for input"},
    {Ending::kNotReached, 125, "the last program ended before a key, scan or quit line was reached"},
    {Ending::kInterrupted, 130, "Ctrl-C in the terminal UI, or in the shell of pdt --web"},
    {Ending::kKilled, 137, "gdb's kill command (pdt --gdb)"},
    {Ending::kOperatorQuit, 124, "Ctrl-Q in the terminal UI"},
    {Ending::kQuit, 0, "quit reached at a wait, nothing failed before"},
    {Ending::kProgramsEnded, 0, "the last program ended with status 0, no script line left"},
};

// The status of an ending by the table (kOwnStatus for a program's own).
constexpr int EndingStatus(Ending ending) {
  for (const EndingRow& row : kEndings) {
    if (row.ending == ending) return row.status;
  }
  return kOwnStatus;
}

// The table as pdt --help prints it, one row a line or two.
std::string EndingTableText();

// The rule applied to one session. The session tells it what happens, in
// order; it keeps the first failure.
class SessionStatus {
 public:
  // A failure: kept when it is the first. `status` for kProgramFailed (the
  // program's own) or kUnspecified; the table's status otherwise.
  void Fail(Ending ending, std::string message, int status = kOwnStatus);
  // A program ended with `status`; a non-zero status is a failure.
  void ProgramEnded(std::string_view command, int status);
  // Every program has ended (nothing is queued): failures from now on name
  // the last program's own status where it differs.
  void ProgramsOver() { programs_over_ = true; }
  // The session ended through a frontend or a stall (SessionEnd).
  void Ended(Ending ending, int status, const std::string& message);

  bool failed() const { return first_.has_value(); }
  bool program_ended() const { return last_program_status_.has_value(); }
  Ending ending() const { return first_ ? first_->ending : quit_ ? Ending::kQuit : Ending::kProgramsEnded; }
  int status() const { return first_ ? first_->status : 0; }
  // "status N: what happened" (with the last program's own status where it
  // differs); empty for a clean end.
  std::string Message() const;

 private:
  struct Failure {
    Ending ending;
    int status;
    std::string message;
    std::optional<int> program_status;  // the last program's, when all had ended
  };
  std::optional<Failure> first_;
  bool quit_ = false;
  bool programs_over_ = false;
  std::optional<int> last_program_status_;
};

}  // namespace terminal
