// The headless frontend: hands the events of a script over, in order, one
// at a time, whenever the program waits. A key goes to the key buffer, a
// scan to the scanner (dropped, with a trace line, while it is off); clock
// and link events take effect at once and the next event follows at the
// same wait. When the program waits and no event is left, the session ends
// with status 124. Scans from a script have code type 1 and attribute 0.
// Events are taken from the source only as they are needed, so a script
// read from a file or pipe is never held whole; a script that cannot be
// read on (a bad line reached in a pipe) ends the session with status 2.
//
// Checks (expect, dump, quit) are taken at the same wait as the events
// around them, before the next key or scan is handed over: they see the
// screen as the program left it when it began to wait. A failed expectation
// ends the session with status 1 after reporting the script line and the
// screen; quit ends it with status 0.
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

inline constexpr int kOutOfInputStatus = 124;
inline constexpr int kExpectationFailedStatus = 1;
inline constexpr int kQuitStatus = 0;
inline constexpr int kScriptErrorStatus = 2;  // as a usage error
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

  void Wait(Device& device, WaitKind kind) override;
  // At the end of the session, after the last program ended: the checks
  // that stand before the next key or scan, against the final screen. A
  // status when they end the session (a failed expectation, quit).
  std::optional<int> Finish(Device& device);
  // The events at hand not handed over yet (see ScriptSource::left).
  size_t events_left() const { return source_->left() + (ahead_ ? 1 : 0); }

 private:
  // Takes the checks and settings up to the next key or scan; a status
  // when one of them ends the session.
  std::optional<int> TakeChecks(Device& device);
  // Empty when the expectation holds, else what the screen or file shows.
  std::optional<std::string> Check(Device& device, const ScriptEvent& event);

  // The next event, read ahead from the source; nullptr at its end.
  const ScriptEvent* Peek();
  ScriptEvent Take();

  std::unique_ptr<ScriptSource> source_;
  std::optional<ScriptEvent> ahead_;
  bool ended_ = false;  // a check ended the session
  std::ostream* report_;
  std::function<void()> dump_;
};

}  // namespace terminal
