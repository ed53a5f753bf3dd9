// The headless frontend: hands the events of a script over, in order, one
// at a time, whenever the program waits. A key goes to the key buffer, a
// scan to the scanner; clock and link events take effect at once and the
// next event follows at the same wait. Scans from a script have code type
// 1 and attribute 0. Events are taken from the source only as they are
// needed, so a script read from a file or pipe is never held whole.
//
// Checks (expect, dump, quit) are taken at the same wait as the events
// around them, before the next key or scan is handed over: they see the
// screen as the program left it when it began to wait. How each way of
// ending decides the session's status is SessionStatus's rule; the player
// ends the session (SessionEnd) at a failed expectation (after reporting
// the script line and the screen), at quit, at a line of a pipe that cannot
// be used, when the program waits and no event is left, and, once the last
// program has ended, at the first key, scan or quit line not reached
// (checks before it are taken against the final screen). A scan that the
// scanner does not take (it is off) is a failure noted in the session's
// status; the script goes on.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/device/device.h"
#include "terminal/device/script.h"
#include "terminal/device/script_reader.h"

namespace terminal {

inline constexpr int kOutOfInputStatus = EndingStatus(Ending::kOutOfInput);
inline constexpr int kExpectationFailedStatus = EndingStatus(Ending::kExpectFailed);
inline constexpr int kQuitStatus = EndingStatus(Ending::kQuit);
inline constexpr int kScriptErrorStatus = EndingStatus(Ending::kScriptError);  // as a usage error
inline constexpr int kNotReachedStatus = EndingStatus(Ending::kNotReached);
inline constexpr uint8_t kScriptScanCodeType = 1;

class ScriptPlayer : public Frontend {
 public:
  // Failed expectations and script errors are reported on `report`, which
  // must outlive the player.
  explicit ScriptPlayer(std::unique_ptr<ScriptSource> source, std::ostream* report = nullptr)
      : source_(std::move(source)), report_(report) {}
  explicit ScriptPlayer(std::vector<ScriptEvent> events, std::ostream* report = nullptr)
      : ScriptPlayer(std::make_unique<ScriptEventList>(std::move(events)), report) {}

  // What a dump line does: a screen dump now.
  void SetDump(std::function<void()> dump) { dump_ = std::move(dump); }
  // Where failures that do not end the session go (a scan not handed
  // over); must outlive the player. None: they are only traced.
  void SetStatus(SessionStatus* status) { status_ = status; }

  void Wait(Device& device, WaitKind kind) override;
  void ProgramsEnded(Device& device) override;
  // The events at hand not handed over yet (see ScriptSource::left).
  size_t events_left() const { return source_->left() + (ahead_ ? 1 : 0); }

 private:
  // Takes the checks and settings up to the next key or scan; throws
  // SessionEnd when one of them ends the session. `programs_ended`: the
  // last program has ended, so quit is a line not reached.
  void TakeChecks(Device& device, bool programs_ended);
  // The message of a line not reached before the last program ended.
  static std::string NotReached(const ScriptEvent& event);
  // Empty when the expectation holds, else what the screen or file shows.
  std::optional<std::string> Check(Device& device, const ScriptEvent& event);

  // The next event, read ahead from the source; nullptr at its end.
  const ScriptEvent* Peek();
  ScriptEvent Take();

  std::unique_ptr<ScriptSource> source_;
  std::optional<ScriptEvent> ahead_;
  std::ostream* report_;
  SessionStatus* status_ = nullptr;
  std::function<void()> dump_;
};

}  // namespace terminal
