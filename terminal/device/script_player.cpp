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
  for (long count; (count = files.Read(*handle, block)) > 0;) content.append(block, block + count);
  files.Close(*handle);
  return content;
}

// A text as an expect file line writes it.
std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto byte = static_cast<uint8_t>(ch);
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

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
      return event.name + " holds \"" + Escaped(*content) + "\"";
    }
    default: return std::nullopt;
  }
}

const ScriptEvent* ScriptPlayer::Peek() {
  if (!ahead_) ahead_ = source_->Next();
  return ahead_ ? &*ahead_ : nullptr;
}

ScriptEvent ScriptPlayer::Take() {
  ScriptEvent event = std::move(*ahead_);
  ahead_.reset();
  return event;
}

std::optional<int> ScriptPlayer::TakeChecks(Device& device) {
  for (const ScriptEvent* next; (next = Peek()) != nullptr && !IsInputEvent(*next);) {
    ScriptEvent event = Take();
    switch (event.kind) {
      case ScriptEvent::Kind::kClock: device.SetStandingClock(event.clock); break;
      case ScriptEvent::Kind::kLink: device.SetLink(event.link_up); break;
      case ScriptEvent::Kind::kDump:
        if (dump_) dump_();
        break;
      case ScriptEvent::Kind::kQuit:
        device.trace().Line("quit");
        ended_ = true;
        return kQuitStatus;
      default:
        if (std::optional<std::string> failure = Check(device, event)) {
          device.trace().Line("expect failed at line " + std::to_string(event.line));
          if (report_ != nullptr) {
            *report_ << "pdt: script line " << event.line << ": " << event.source << "\n  failed: " << *failure
                     << "\n" << ScreenPicture(device.screen());
          }
          ended_ = true;
          return kExpectationFailedStatus;
        }
        break;
    }
  }
  if (!ahead_ && !source_->error().empty()) {
    device.trace().Line("script error");
    if (report_ != nullptr) *report_ << "pdt: " << source_->error() << "\n";
    ended_ = true;
    return kScriptErrorStatus;
  }
  return std::nullopt;
}

void ScriptPlayer::Wait(Device& device, WaitKind) {
  if (std::optional<int> status = TakeChecks(device)) throw SessionEnd{*status};
  if (Peek() != nullptr) {
    ScriptEvent event = Take();
    if (event.kind == ScriptEvent::Kind::kKey) {
      device.DeliverKey(event.key);
    } else {
      device.DeliverScan(Scan{std::move(event.data), kScriptScanCodeType, 0});
    }
    return;
  }
  device.trace().Line("out of input");
  throw SessionEnd{kOutOfInputStatus};
}

std::optional<int> ScriptPlayer::Finish(Device& device) {
  if (ended_) return std::nullopt;
  return TakeChecks(device);
}

}  // namespace terminal
