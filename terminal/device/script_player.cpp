/*
 * Plays a script against a device, one event at a time. At each wait of the program, TakeChecks
 * first works off the events that are not input, then Wait hands over a single key or scan. Peek
 * and Take keep one event in hand, so an input event met by the checks stays there for Wait. A
 * session that has to stop does so by throwing SessionEnd with its status and message.
 * ProgramsEnded runs the remaining checks on the final screen.
 */
#include "terminal/device/script_player.h"

#include <ostream>

#include "terminal/device/screen_dump.h"

namespace terminal {
namespace {

// The whole content of a disk file, or nullopt when it does not open.
std::optional<std::string> ReadDiskFile(Files& files, const std::string& name) {
  std::optional<int> handle = files.Open(name, Files::Mode::kRead);
  if (!handle) return std::nullopt;
  std::string content;
  uint8_t block[4096];
  // Stops at the first count of zero or below and keeps what was read by then.
  for (long count; (count = files.Read(*handle, block)) > 0;) content.append(block, block + count);
  files.Close(*handle);
  return content;
}

}  // namespace

// Returns nullopt when the expectation holds and otherwise what was found instead. Text is looked
// for row by row, so one that runs on into the next row is not found.
std::optional<std::string> ScriptPlayer::Check(Device& device, const ScriptEvent& event) {
  const Screen& screen = device.screen();
  switch (event.kind) {
    case ScriptEvent::Kind::kExpectText:
      for (int row = 0; row < screen.rows(); ++row) {
        if (RowText(screen, row).find(event.data) != std::string::npos) return std::nullopt;
      }
      return "the screen does not show \"" + event.data + "\"";
    case ScriptEvent::Kind::kExpectRow: {
      if (event.row >= screen.rows()) return "the screen has " + std::to_string(screen.rows()) + " rows";
      std::string row = RowText(screen, event.row);
      // Finds the text only at the start of the row, so "MENU" also holds for a row "MENU 2".
      if (row.rfind(event.data, 0) == 0) return std::nullopt;
      return "row " + std::to_string(event.row) + " is \"" + row + "\"";
    }
    case ScriptEvent::Kind::kExpectCursor: {
      CursorPos cursor = screen.cursor();
      if (cursor.row == event.row && cursor.column == event.column) return std::nullopt;
      return "the cursor is at " + std::to_string(cursor.row) + "," + std::to_string(cursor.column);
    }
    case ScriptEvent::Kind::kExpectFile: {
      std::optional<std::string> content = ReadDiskFile(device.firmware().files, event.name);
      if (!content) return "there is no file " + event.name;
      if (*content == event.data) return std::nullopt;
      return event.name + " holds \"" + EscapeExpectText(*content) + "\"";
    }
    default: return std::nullopt;
  }
}

const ScriptEvent* ScriptPlayer::Peek() {
  // Asks the source only when no event is in hand, so repeated calls give the same event. A null
  // result means either the end of the script or a line that could not be used; TakeChecks tells
  // them apart by the source's error.
  if (!ahead_) ahead_ = source_->Next();
  return ahead_ ? &*ahead_ : nullptr;
}

ScriptEvent ScriptPlayer::Take() {
  // Needs a Peek that returned an event. The reset is required, as a moved-from optional still
  // counts as filled.
  ScriptEvent event = std::move(*ahead_);
  ahead_.reset();
  return event;
}

void ScriptPlayer::TakeChecks(Device& device, bool programs_ended) {
  for (const ScriptEvent* next; (next = Peek()) != nullptr && !IsInputEvent(*next);) {
    // Taken before it is handled, since `next` points into the slot that Take empties.
    ScriptEvent event = Take();
    switch (event.kind) {
      case ScriptEvent::Kind::kClock: device.SetStandingClock(event.clock); break;
      case ScriptEvent::Kind::kLink: device.SetLink(event.link_up); break;
      case ScriptEvent::Kind::kDump:
        if (dump_) dump_();
        break;
      case ScriptEvent::Kind::kQuit:
        // A quit that comes only after the programs have ended is a failure: the script counted on
        // a session still running.
        if (programs_ended) {
          throw SessionEnd{kNotReachedStatus, NotReached(event), Ending::kNotReached};
        }
        device.trace().Line("quit");
        throw SessionEnd{kQuitStatus, {}, Ending::kQuit};
      default:
        if (std::optional<std::string> failure = Check(device, event)) {
          device.trace().Line("expect failed at line " + std::to_string(event.line));
          if (report_ != nullptr) {
            *report_ << "pdt: script line " << event.line << ": " << event.source << "\n  failed: " << *failure
                     << "\n" << ScreenPicture(device.screen());
          }
          std::string what = "script line " + std::to_string(event.line) + " (expect) did not hold";
          if (programs_ended) what += " after the last program ended";
          throw SessionEnd{kExpectationFailedStatus, what, Ending::kExpectFailed};
        }
        break;
    }
  }
  // A bad line is reported only when play gets to it, after the events before it have taken
  // effect.
  if (!ahead_ && !source_->error().empty()) {
    device.trace().Line("script error");
    if (report_ != nullptr) *report_ << "pdt: " << source_->error() << "\n";
    throw SessionEnd{kScriptErrorStatus, "a script line could not be used", Ending::kScriptError};
  }
}

std::string ScriptPlayer::NotReached(const ScriptEvent& event) {
  return "the last program ended before script line " + std::to_string(event.line) + " was reached: " +
         event.source;
}

void ScriptPlayer::Wait(Device& device, WaitKind) {
  TakeChecks(device, false);
  // What is left after the checks can only be a key or a scan, so the branch below need not test
  // for a scan.
  if (Peek() != nullptr) {
    ScriptEvent event = Take();
    if (event.kind == ScriptEvent::Kind::kKey) {
      device.DeliverKey(event.key);
    } else if (!device.DeliverScan(Scan{event.data, kScriptScanCodeType, 0}) && status_ != nullptr) {
      // A refused scan marks the session as failed but does not end it, and the event is used up.
      status_->Fail(Ending::kNotHandedOver, "script line " + std::to_string(event.line) +
                                                " was not handed over, the scanner being off: " + event.source);
    }
    return;
  }
  device.trace().Line("out of input");
  throw SessionEnd{kOutOfInputStatus, "the script ran out while the program waited for input", Ending::kOutOfInput};
}

void ScriptPlayer::ProgramsEnded(Device& device) {
  TakeChecks(device, true);
  // An input event left here has no program to read it, so the script did not run to its end.
  if (const ScriptEvent* next = Peek()) {
    throw SessionEnd{kNotReachedStatus, NotReached(*next), Ending::kNotReached};
  }
}

}  // namespace terminal
