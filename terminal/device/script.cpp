/*
 * Turns script text into events and back into text for messages. ParseScript cuts the text into
 * lines, and each goes through ParseScriptLine, which picks the event by its first word and leaves
 * the operands to the smaller parsers. The parsers report bad input through their return value.
 * Keys of a type line stay as plain codes until KeyEvent makes events of them. The escaping and
 * naming functions go the other way, writing bytes and keys in a form that can be shown or used in
 * a script again.
 */
#include "terminal/device/script.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "terminal/tables/key_names.h"

namespace terminal {
namespace {

// The month must already be known to lie in 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Decodes UTF-8 into single-byte codes; false for anything above U+00FF or
// a broken sequence.
bool ToLatin1(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size() &&
               (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      // The lead byte gives the top two bits and the next byte the low six: 0xC3 0xA9 becomes 0xC0
      // | 0x29 = 0xE9. On a later failure the codes already appended stay in `out`.
      out.push_back(static_cast<char>(((byte & 0x03) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F)));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The escapes of `expect file`: \r \n \t \\ and \xNN.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        unsigned value = 0;
        // Both digits must be there: `i` stands on the x, so they are at i + 1 and i + 2.
        if (i + 2 >= text.size()) return std::nullopt;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // The end check refuses a single digit followed by something else, as in \x4g, where the
        // conversion itself succeeds after the 4.
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// A row or column number: one to three decimal digits, nothing else.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty() || text.size() > 3) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The word after "expect" and what follows it.
std::optional<std::string> ParseExpect(std::string_view rest, ScriptEvent& event) {
  using Kind = ScriptEvent::Kind;
  // Returns nullopt when the line was understood and the message when it was not. The words row,
  // cursor and file are tried before plain text, so "expect row total" is an error and not a
  // search for "row total".
  size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  std::string_view tail = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  if (word == "row") {
    size_t end = tail.find(' ');
    if (end == std::string_view::npos || !ParseNumber(tail.substr(0, end), event.row)) {
      return "expect row: expected a row number and a text";
    }
    // The check compares only the start of the row, so trailing blanks can go. A text of blanks
    // alone becomes empty and matches whatever the row holds.
    std::string_view text = tail.substr(end + 1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    event.kind = Kind::kExpectRow;
    event.data = text;
  } else if (word == "cursor") {
    size_t comma = tail.find(',');
    if (comma == std::string_view::npos || !ParseNumber(tail.substr(0, comma), event.row) ||
        !ParseNumber(tail.substr(comma + 1), event.column)) {
      return "expect cursor: expected ROW,COLUMN";
    }
    event.kind = Kind::kExpectCursor;
  } else if (word == "file") {
    size_t end = tail.find(' ');
    event.name = tail.substr(0, end);
    // Without a second blank the content is empty, so "expect file A.TXT" asks for an empty file.
    std::optional<std::string> content =
        Unescape(end == std::string_view::npos ? std::string_view() : tail.substr(end + 1));
    if (event.name.empty()) return "expect file: expected a file name and its content";
    if (!content) return "expect file: a broken escape (\\r, \\n, \\t, \\\\ or \\xNN)";
    event.kind = Kind::kExpectFile;
    event.data = *content;
  } else {
    if (rest.empty()) return "expect: no text";
    event.kind = Kind::kExpectText;
    // The whole rest is the text, its first word included.
    event.data = rest;
  }
  return std::nullopt;
}

}  // namespace

// For showing only: a backslash is left as it is, so the result can't be read back without
// ambiguity. EscapeExpectText is the reversible form.
std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto byte = static_cast<uint8_t>(ch);
    if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The backslash itself is doubled, which lets Unescape tell a written \x41 from the letter A.
std::string EscapeExpectText(std::string_view text) {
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

std::optional<DateTime> ParseDateTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  // The digits are checked by hand because from_chars would accept a minus sign for an int, and
  // "-123" would pass as a year.
  auto number = [&](size_t at, size_t length, int& out) {
    for (size_t i = at; i < at + length; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    std::from_chars(text.data() + at, text.data() + at + length, out);
    return true;
  };
  DateTime time;
  if (!number(0, 4, time.year) || !number(5, 2, time.month) || !number(8, 2, time.day) ||
      !number(11, 2, time.hour) || !number(14, 2, time.minute) || !number(17, 2, time.second)) {
    return std::nullopt;
  }
  // The order matters: the month is checked before DaysInMonth uses it as an index. 2024-02-29
  // passes and 2023-02-29 does not; a second of 60 is refused.
  if (time.year < 1980 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59) {
    return std::nullopt;
  }
  return time;
}

std::optional<uint8_t> ParseKeyName(std::string_view name) {
  std::string latin1;
  // A single character comes before names and codes, so "1" is key 0x31. The length is taken after
  // decoding, which lets a two-byte UTF-8 letter count as one character. Control codes and 0x7F
  // can be given only by name or as 0xNN.
  if (ToLatin1(name, latin1) && latin1.size() == 1 && static_cast<uint8_t>(latin1[0]) >= 0x20 &&
      latin1[0] != 0x7F) {
    return static_cast<uint8_t>(latin1[0]);
  }
  if (std::optional<uint8_t> code = KeyCodeOfName(name, NameCase::kIgnored)) return code;
  if (name.size() == 4 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    unsigned value = 0;
    // Exactly two hex digits; the end check refuses something like 0x4g.
    auto [end, error] = std::from_chars(name.data() + 2, name.data() + 4, value, 16);
    if (error == std::errc() && end == name.data() + 4) return static_cast<uint8_t>(value);
  }
  return std::nullopt;
}

std::string KeyName(uint8_t key) {
  // The name comes first, and the character range below starts after the blank, because a bare
  // blank would be hard to see in a message.
  if (std::optional<std::string_view> name = NameOfKeyCode(key)) return std::string(*name);
  if (key > 0x20 && key < 0x7F) return std::string(1, static_cast<char>(key));
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", key);
  return text;
}

// `out` can be used again for line after line, as its events and keys are emptied first. Its line
// and source are set only once an event line has been parsed, so after a blank or comment line
// they still hold their earlier values.
bool ParseScriptLine(std::string_view line, int line_number, ScriptLine& out, std::string* error) {
  out.events.clear();
  out.keys.clear();
  std::vector<ScriptEvent>& events = out.events;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Holds `line` by reference, so a message shows it without the indentation removed further down.
  // The line is shown whole here, not shortened by ShownLine.
  auto fail = [&](std::string_view what) {
    if (error != nullptr) {
      *error = "line " + std::to_string(line_number) + ": " + EscapeControlBytes(what) + "\n    " +
               EscapeControlBytes(line);
    }
    return false;
  };
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return true;
  line = line.substr(first);
  // Only a blank ends the word. A tab may indent a line, but "key", a tab and "1" make one unknown
  // word.
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);

  if (word == "key") {
    std::optional<uint8_t> key = ParseKeyName(rest);
    if (!key) return fail("unknown key \"" + std::string(rest) + "\"");
    events.push_back({ScriptEvent::Kind::kKey, *key});
  } else if (word == "type") {
    // An empty text is accepted and gives no keys, unlike scan, which needs data.
    if (!ToLatin1(rest, out.keys)) return fail("type: a character beyond ISO 8859-1");
  } else if (word == "expect") {
    ScriptEvent event;
    if (std::optional<std::string> problem = ParseExpect(rest, event)) return fail(*problem);
    events.push_back(event);
  } else if (word == "dump" || word == "quit") {
    if (!rest.empty()) return fail(std::string(word) + " takes nothing after it");
    events.push_back({word == "dump" ? ScriptEvent::Kind::kDump : ScriptEvent::Kind::kQuit});
  } else if (word == "scan") {
    if (rest.empty()) return fail("scan: no data");
    std::string data;
    if (!ToLatin1(rest, data)) return fail("scan: a character beyond ISO 8859-1");
    ScriptEvent event{ScriptEvent::Kind::kScan};
    event.data = data;
    events.push_back(event);
  } else if (word == "clock") {
    std::optional<DateTime> time = ParseDateTime(rest);
    if (!time) return fail("clock: expected YYYY-MM-DDTHH:MM:SS");
    ScriptEvent event{ScriptEvent::Kind::kClock};
    event.clock = *time;
    events.push_back(event);
  } else if (word == "link") {
    if (rest != "up" && rest != "down") return fail("link: expected up or down");
    ScriptEvent event{ScriptEvent::Kind::kLink};
    event.link_up = rest == "up";
    events.push_back(event);
  } else {
    return fail("unknown event \"" + std::string(word) + "\"");
  }
  out.line = line_number;
  out.source = ShownLine(line);
  // Each event carries its own copy of the position, since it is reported long after the line has
  // been parsed.
  for (ScriptEvent& event : events) {
    event.line = line_number;
    event.source = out.source;
  }
  return true;
}

// Parses into a line of its own first, so a bad line leaves `events` as it was. A line fills
// either its events or its keys, so the order of the two loops does not change the result.
bool ParseScriptLine(std::string_view line, int line_number, std::vector<ScriptEvent>& events, std::string* error) {
  ScriptLine parsed;
  if (!ParseScriptLine(line, line_number, parsed, error)) return false;
  for (ScriptEvent& event : parsed.events) events.push_back(std::move(event));
  for (size_t i = 0; i < parsed.keys.size(); ++i) events.push_back(parsed.KeyEvent(i));
  return true;
}

ScriptEvent ScriptLine::KeyEvent(size_t i) const {
  // `i` must be below keys.size(). The cast keeps codes from 0x80 as they are where char is
  // signed.
  ScriptEvent event{ScriptEvent::Kind::kKey, static_cast<uint8_t>(keys[i])};
  event.line = line;
  event.source = source;
  return event;
}

std::string ShownLine(std::string_view line) {
  constexpr size_t kWhole = 100, kStart = 80;
  if (line.size() <= kWhole) return std::string(line);
  // A line of 101 bytes is cut to 80. If byte 80 continues a letter begun at byte 79, the cut
  // moves back to 79 and the letter is left out whole.
  size_t end = kStart;
  // Not in the middle of a UTF-8 sequence.
  while (end > 0 && (static_cast<uint8_t>(line[end]) & 0xC0) == 0x80) --end;
  return std::string(line.substr(0, end)) + "... (" + std::to_string(line.size()) + " bytes)";
}

std::optional<std::vector<ScriptEvent>> ParseScript(std::string_view text, std::string* error) {
  std::vector<ScriptEvent> events;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Numbers start at 1 and count blank and comment lines too, so they match an editor's. The
    // first bad line gives up the whole script, and the events before it are dropped.
    if (!ParseScriptLine(line, ++line_number, events, error)) return std::nullopt;
  }
  return events;
}

}  // namespace terminal
