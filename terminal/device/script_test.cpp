/*
 * Checks the script parser on text held in memory: the events each kind of line gives, key names
 * in both directions, the expect, dump and quit lines, and the exact error text for lines that
 * cannot be used. Expected events are built by hand and compared whole, while line numbers and
 * source text are checked separately.
 */
#include "terminal/device/script.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

using Kind = ScriptEvent::Kind;

// A key event with just its kind and code given; the remaining fields keep their defaults.
ScriptEvent Key(uint8_t key) { return {Kind::kKey, key}; }

TEST(Script, EventsOfEachKind) {
  std::string error;
  // Ten event lines give twelve events, because "type 1 2" becomes three keys, the blank between
  // the digits included. The carriage return after it is not typed, "key" followed by two blanks
  // is the space key, and "f2" shows that names are taken in lower case too.
  auto events = ParseScript(
      "# a comment\n\nkey ENTER\nkey a\nkey 0x84\nkey f2\nkey  \ntype 1 2\r\n"
      "scan 501234\nclock 2024-02-29T23:59:58\nlink up\n  # indented comment\nkey ABORT",
      &error);
  ASSERT_TRUE(events) << error;
  ScriptEvent scan{Kind::kScan};
  scan.data = "501234";
  ScriptEvent clock{Kind::kClock};
  clock.clock = {2024, 2, 29, 23, 59, 58};
  ScriptEvent link{Kind::kLink};
  link.link_up = true;
  std::vector<ScriptEvent> expected = {Key(0x0D), Key('a'), Key(0x84), Key(0x87), Key(' '), Key('1'),
                                       Key(' '),  Key('2'), scan,      clock,     link,      Key(0x84)};
  EXPECT_EQ(*events, expected);
}

TEST(Script, KeyNames) {
  const std::pair<const char*, int> cases[] = {
      {"ENTER", 0x0D}, {"BS", 0x08},    {"SPACE", 0x20}, {"ESC", 0x1B}, {"F1", 0x86},  {"F4", 0x89},
      {"ABORT", 0x84}, {"RIGHT", 0x10}, {"UP", 0x13},    {"0x00", 0},   {"0xfF", 255}, {"#", '#'},
      {"\xC3\xA9", 0xE9},
  };
  // The table holds int codes so that they read as numbers; each is narrowed to the byte that
  // ParseKeyName returns.
  for (auto [name, code] : cases) EXPECT_EQ(ParseKeyName(name), std::optional<uint8_t>(code)) << name;
  // A hex code needs exactly two digits, so "0x1" and "0x123" both fail. The last entry is one
  // UTF-8 character, U+20AC, whose code does not fit in a byte, unlike U+00E9 above.
  for (const char* bad : {"", "ENTR", "0x1", "0x123", "0xZZ", "ab", "\xE2\x82\xAC"}) {
    EXPECT_FALSE(ParseKeyName(bad)) << bad;
  }
}

// What a recorded session writes for a key plays back as that key.
TEST(Script, EveryKeyNameReadsBack) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    std::string name = KeyName(static_cast<uint8_t>(code));
    EXPECT_EQ(ParseKeyName(name), std::optional<uint8_t>(code)) << name;
  }
  EXPECT_EQ(KeyName(0x0D), "ENTER");
  EXPECT_EQ(KeyName('1'), "1");
  // A byte above 0x7F is written as hex, although ParseKeyName also takes the UTF-8 character for
  // it: 0xE9 has two spellings that read back, and KeyName uses the ASCII one.
  EXPECT_EQ(KeyName(0xE9), "0xE9");
}

TEST(Script, ChecksAndTheirLines) {
  std::string error;
  auto events = ParseScript(
      "expect Job not found\n# note\nexpect row 2 Qty:   \nexpect cursor 1,10\n"
      "expect file ORDER.txt 1,2\\r\\n\\x7F\\\\\ndump\nquit\n",
      &error);
  ASSERT_TRUE(events) << error;
  ScriptEvent text{Kind::kExpectText};
  text.data = "Job not found";
  ScriptEvent row{Kind::kExpectRow};
  row.row = 2;
  row.data = "Qty:";  // trailing blanks dropped
  ScriptEvent cursor{Kind::kExpectCursor};
  cursor.row = 1;
  cursor.column = 10;
  ScriptEvent file{Kind::kExpectFile};
  file.name = "ORDER.txt";
  // The script spells out four escapes after "1,2"; decoded, they are single bytes, which makes
  // seven bytes of expected content in all.
  file.data = "1,2\r\n\x7F\\";
  std::vector<ScriptEvent> expected = {text, row, cursor, file, {Kind::kDump}, {Kind::kQuit}};
  EXPECT_EQ(*events, expected);
  EXPECT_EQ((*events)[1].line, 3);
  EXPECT_EQ((*events)[1].source, "expect row 2 Qty:   ");
}

TEST(Script, ErrorsNameAndShowTheLine) {
  struct Case {
    const char* text;
    const char* message;
    const char* line;  // as shown, control bytes escaped
  };
  const Case cases[] = {
      {"key ENTER\npress x", "line 2: unknown event \"press\"", "press x"},
      {"key NOPE", "line 1: unknown key \"NOPE\"", "key NOPE"},
      {"clock 2024-02-30T00:00:00", "line 1: clock: expected YYYY-MM-DDTHH:MM:SS", "clock 2024-02-30T00:00:00"},
      {"clock 2023-13-01T00:00:00", "line 1: clock: expected YYYY-MM-DDTHH:MM:SS", "clock 2023-13-01T00:00:00"},
      {"\n\nlink sideways", "line 3: link: expected up or down", "link sideways"},
      {"scan", "line 1: scan: no data", "scan"},
      {"type \xE2\x82\xAC", "line 1: type: a character beyond ISO 8859-1", "type \\xE2\\x82\\xAC"},
      {"key \x01\x1B[2J\x7F", "line 1: unknown key \"\\x01\\x1B[2J\\x7F\"", "key \\x01\\x1B[2J\\x7F"},
      {"\x1B]0;title\x07", "line 1: unknown event \"\\x1B]0;title\\x07\"", "\\x1B]0;title\\x07"},
      {"expect", "line 1: expect: no text", "expect"},
      {"expect row x MENU", "line 1: expect row: expected a row number and a text", "expect row x MENU"},
      {"expect row 3", "line 1: expect row: expected a row number and a text", "expect row 3"},
      {"expect cursor 1;2", "line 1: expect cursor: expected ROW,COLUMN", "expect cursor 1;2"},
      {"expect file", "line 1: expect file: expected a file name and its content", "expect file"},
      {"expect file A.TXT \\q", "line 1: expect file: a broken escape (\\r, \\n, \\t, \\\\ or \\xNN)",
       "expect file A.TXT \\q"},
      {"quit now", "line 1: quit takes nothing after it", "quit now"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseScript(c.text, &error)) << c.text;
    // The whole message is compared: the reason, a line feed, four blanks and the offending line.
    EXPECT_EQ(error, std::string(c.message) + "\n    " + c.line);
  }
}

}  // namespace
}  // namespace terminal
