// Scripts of input events for headless sessions, one event a line; blank
// lines and lines starting with '#' are skipped:
//
//   key K          one key: a single printable character, or a name: ENTER,
//                  BS, SPACE, ESC, F1 to F4, ABORT (0x84), RIGHT, LEFT, DOWN,
//                  UP (0x10 to 0x13), TAB, or a code 0xNN
//   type TEXT      each character of TEXT (everything after the first blank)
//                  as one key; UTF-8 letters up to U+00FF give their ISO
//                  8859-1 codes
//   scan DATA      one barcode read holding DATA (everything after the first blank)
//   clock YYYY-MM-DDTHH:MM:SS   sets the standing clock
//   link up, link down          the serial link becomes ready or not ready
//
// and lines that check the session and end it, taken in order with the
// events at the program's next wait:
//
//   expect TEXT            the screen has TEXT in one of its rows
//   expect row N TEXT      row N begins with TEXT (its trailing blanks ignored)
//   expect cursor R,C      the cursor stands at row R, column C
//   expect file NAME TEXT  the disk file NAME holds exactly TEXT, written
//                          with the escapes \r \n \t \\ and \xNN
//   dump                   a screen dump now, changed or not
//   quit                   the session ends with status 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/firmware/clock.h"

namespace terminal {

struct ScriptEvent {
  enum class Kind { kKey, kScan, kClock, kLink, kExpectText, kExpectRow, kExpectCursor, kExpectFile, kDump, kQuit };
  Kind kind = Kind::kKey;
  uint8_t key = 0;
  std::string data;  // the scan; the expected text or file content
  DateTime clock;
  bool link_up = false;
  std::string name;           // expect file: the file's DOS name
  int row = 0, column = 0;    // expect row, expect cursor
  // Where the event stands in the script, for messages; not compared.
  int line = 0;
  std::string source;  // the line, shortened by ShownLine
  friend bool operator==(const ScriptEvent& a, const ScriptEvent& b) {
    return a.kind == b.kind && a.key == b.key && a.data == b.data && a.clock == b.clock &&
           a.link_up == b.link_up && a.name == b.name && a.row == b.row && a.column == b.column;
  }
};

// Whether the event hands input over (a key or a scan) and so ends a wait.
inline bool IsInputEvent(const ScriptEvent& event) {
  return event.kind == ScriptEvent::Kind::kKey || event.kind == ScriptEvent::Kind::kScan;
}

// Parses a whole script. On an error returns nullopt with "line N: what"
// and, on a second line, the offending line itself in *error, both with
// control bytes escaped.
std::optional<std::vector<ScriptEvent>> ParseScript(std::string_view text, std::string* error);

// One line of a script, parsed: its events, none for a blank or comment
// line; a `type` line holds its keys instead, whose events (one a key) are
// made only as they are taken, so that a line costs memory linear in its
// length however many keys it holds.
struct ScriptLine {
  std::vector<ScriptEvent> events;
  std::string keys;  // type: the key codes in order
  int line = 0;
  std::string source;  // the line as messages show it (ShownLine)
  // The event of key `i` of a type line.
  ScriptEvent KeyEvent(size_t i) const;
};

// Parses line `line_number` of a script (without its '\n'; a '\r' before
// it is dropped) into `out`. On an error returns false, with *error as
// ParseScript gives it.
bool ParseScriptLine(std::string_view line, int line_number, ScriptLine& out, std::string* error);
// The same, with a type line's keys appended to `events` as events.
bool ParseScriptLine(std::string_view line, int line_number, std::vector<ScriptEvent>& events, std::string* error);

// A script line as messages show it: as it is up to 100 bytes, else its
// first 80 and its length in bytes.
std::string ShownLine(std::string_view line);

// A time "YYYY-MM-DDTHH:MM:SS" with a valid date and time of day.
std::optional<DateTime> ParseDateTime(std::string_view text);

// The text with bytes below 0x20, 0x7F and bytes from 0x80 written as
// \xNN, so that it can be shown on any terminal.
std::string EscapeControlBytes(std::string_view text);

// A text as an `expect file` line writes it: \r \n \t \\ and \xNN for the
// other bytes below 0x20 and from 0x7F; Unescape of the parser reads it back.
std::string EscapeExpectText(std::string_view text);

// A key as a `key` line names it.
std::optional<uint8_t> ParseKeyName(std::string_view name);

// The name a `key` line gives `key`, which ParseKeyName reads back: its
// key name (ENTER, F1, ...), the character itself from '!' to '~', or
// 0xNN.
std::string KeyName(uint8_t key);

}  // namespace terminal
