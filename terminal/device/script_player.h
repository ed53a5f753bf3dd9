// The headless frontend: hands the events of a script over, in order, one
// at a time, whenever the program waits. A key goes to the key buffer, a
// scan to the scanner (dropped, with a trace line, while it is off); clock
// and link events take effect at once and the next event follows at the
// same wait. When the program waits and no event is left, the session ends
// with status 124. Scans from a script have code type 1 and attribute 0.
#pragma once

#include <vector>

#include "terminal/device/device.h"
#include "terminal/device/script.h"

namespace terminal {

inline constexpr int kOutOfInputStatus = 124;
inline constexpr uint8_t kScriptScanCodeType = 1;

class ScriptPlayer : public Frontend {
 public:
  explicit ScriptPlayer(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

  void Wait(Device& device, WaitKind kind) override;
  size_t events_left() const { return events_.size() - next_; }

 private:
  std::vector<ScriptEvent> events_;
  size_t next_ = 0;
};

}  // namespace terminal
