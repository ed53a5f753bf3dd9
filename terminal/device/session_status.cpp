/*
 * Applies the status rule to the events a session reports, in the order they come. Fail is the one
 * place that sets first_, and ProgramEnded and Ended both lead to it.
 */
#include "terminal/device/session_status.h"

namespace terminal {

std::string EndingTableText() {
  std::string text;
  for (const EndingRow& row : kEndings) {
    std::string status = row.status == kOwnStatus ? "own" : std::to_string(row.status);
    text += "  " + status + std::string(5 - status.size(), ' ') + std::string(row.when) + "\n";
  }
  return text;
}

void SessionStatus::Fail(Ending ending, std::string message, int status) {
  if (first_) return;
  // The table's status wins over the argument: kExpectFailed always gives 1, while kProgramFailed
  // keeps a passed 3. If neither names one, the status is 1.
  int table_status = EndingStatus(ending);
  if (table_status != kOwnStatus) status = table_status;
  if (status == kOwnStatus) status = 1;
  std::optional<int> program_status;
  // Until all programs are over, the last status known may belong to an earlier program, so it is
  // left out.
  if (programs_over_) program_status = last_program_status_;
  first_ = Failure{ending, status, std::move(message), program_status};
}

void SessionStatus::ProgramEnded(std::string_view command, int status) {
  last_program_status_ = status;
  if (status != 0) {
    Fail(Ending::kProgramFailed, "the program \"" + std::string(command) + "\" ended with status " +
                                     std::to_string(status), status);
  }
}

void SessionStatus::Ended(Ending ending, int status, const std::string& message) {
  if (ending == Ending::kQuit || (ending == Ending::kUnspecified && status == 0)) {
    if (!first_) quit_ = true;
    return;
  }
  Fail(ending, message.empty() ? "the session ended with status " + std::to_string(status) : message, status);
}

std::string SessionStatus::Message() const {
  if (!first_) return {};
  std::string text = "status " + std::to_string(first_->status) + ": " + first_->message;
  // An expect line that fails after a program ended with 0 gives status 1, so the 0 is added.
  if (first_->program_status && *first_->program_status != first_->status) {
    text += " (the last program's own status: " + std::to_string(*first_->program_status) + ")";
  }
  return text;
}

}  // namespace terminal
