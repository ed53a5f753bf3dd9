#include "terminal/device/script_player.h"

namespace terminal {

void ScriptPlayer::Wait(Device& device, WaitKind) {
  while (next_ < events_.size()) {
    const ScriptEvent& event = events_[next_++];
    switch (event.kind) {
      case ScriptEvent::Kind::kKey:
        device.DeliverKey(event.key);
        return;
      case ScriptEvent::Kind::kScan:
        device.DeliverScan(Scan{event.data, kScriptScanCodeType, 0});
        return;
      case ScriptEvent::Kind::kClock:
        device.SetStandingClock(event.clock);
        break;
      case ScriptEvent::Kind::kLink:
        device.SetLink(event.link_up);
        break;
    }
  }
  device.trace().Line("out of input");
  throw SessionEnd{kOutOfInputStatus};
}

}  // namespace terminal
