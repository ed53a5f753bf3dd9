/*
 * Turns the device's state into the JSON texts a web page shows, and a page's JSON texts back into
 * key and scan events. The outgoing functions build one object with a "type" member and pass it
 * through Dump; the hello carries what stays fixed, the screen message a full snapshot instead of
 * a difference. ParsePageMessage goes the other way and fills in an event once the message has
 * passed its checks. The functions keep no state between calls, so the order of messages is up to
 * the caller.
 */
#include "terminal/device/web_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "terminal/device/screen_dump.h"
#include "terminal/device/screen_png.h"
#include "terminal/device/web_keys.h"

namespace terminal {
namespace {

using nlohmann::json;

std::string Color(const std::array<uint8_t, 3>& rgb) {
  // Seven characters and the terminating zero fill the eight bytes exactly: {0, 128, 255} gives
  // "#0080ff".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

// Row texts come from the screen's character set; anything that is not
// UTF-8 after all is replaced rather than refused.
std::string Dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string DotsHex(const LcdDots& dots) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(dots.on.size() / 4 + 2);
  for (size_t at = 0; at < dots.on.size(); at += 8) {
    unsigned byte = 0;
    for (size_t bit = 0; bit < 8; ++bit) {
      // The first dot lands in the high bit. Dots past the end count as off, so a short last group
      // still gives two digits: on, on, off and nothing more becomes 0xc0.
      byte = byte << 1 | (at + bit < dots.on.size() && dots.on[at + bit] ? 1u : 0u);
    }
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

}  // namespace

std::string HelloMessage() {
  json keypad = json::array();
  for (const KeypadRow& row : KeypadLayout()) {
    json buttons = json::array();
    for (const KeypadButton& button : row) {
      // A blank place goes out as null instead of being left out, so the buttons after it keep
      // their column.
      if (*button.label == 0) {
        buttons.push_back(nullptr);
      } else {
        buttons.push_back({{"label", button.label}, {"name", button.name}, {"key", button.key}});
      }
    }
    keypad.push_back(std::move(buttons));
  }
  json legend = json::array();
  for (const LegendEntry& entry : PageLegend()) legend.push_back({entry.keys, entry.meaning});
  json pc_keys = json::array();
  for (const PcKey& key : PcKeys()) pc_keys.push_back(key.name);
  return Dump({{"type", "hello"},
               {"picture",
                {{"scale", kPngScale},
                 {"margin", kPngMargin},
                 {"background", Color(kLcdBackground)},
                 {"off", Color(kLcdDotOff)},
                 {"on", Color(kLcdDotOn)}}},
               {"keypad", std::move(keypad)},
               {"legend", std::move(legend)},
               {"pc_keys", std::move(pc_keys)}});
}

std::string ScreenMessage(const Device& device) {
  const Screen& screen = device.screen();
  json rows = json::array();
  for (int row = 0; row < screen.rows(); ++row) rows.push_back(RowText(screen, row));
  LcdDots dots = ReadLcdDots(screen);
  CursorPos cursor = screen.cursor();
  return Dump({{"type", "screen"},
               {"rows", std::move(rows)},
               {"width", dots.width},
               {"height", dots.height},
               {"dots", DotsHex(dots)},
               {"cursor", {cursor.row, cursor.column}},
               {"cursor_shown", screen.cursor_shown()},
               {"font", screen.font()},
               {"page", screen.active_page()},
               {"scanner", device.scanner_on()},
               {"link", device.link_ready()}});
}

std::string BeepMessage(int tone, int length) {
  // What a tone number and a length mean is the terminal's own; these give
  // a short, audible beep that rises with the tone.
  int hz = 400 + 150 * std::clamp(tone, 0, 20);
  // Clamping bounds the result to 400 to 3400 Hz and 60 to 600 ms: tone 3 with length 2 gives 850
  // Hz for 120 ms, and length 0 still sounds for 60 ms.
  int ms = 60 * std::clamp(length, 1, 10);
  return Dump({{"type", "beep"}, {"hz", hz}, {"ms", ms}});
}

std::string NoteMessage(const std::string& text) { return Dump({{"type", "note"}, {"text", text}}); }

std::string EndMessage(int status, const std::string& text) {
  return Dump({{"type", "end"}, {"status", status}, {"text", text}});
}

std::optional<ScriptEvent> ParsePageMessage(std::string_view text, std::string* error) {
  // With exceptions turned off, bad JSON comes back as a discarded value and is refused like any
  // other wrong shape. Requiring exactly one member makes begin() below the whole message.
  json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.size() != 1) {
    *error = "not a message of the page";
    return std::nullopt;
  }
  ScriptEvent event;
  const std::string& name = message.begin().key();
  const json& value = message.begin().value();
  if (name == "key" && value.is_string()) {
    std::optional<uint8_t> key = DeviceKeyOfPcKey(value.get<std::string>());
    if (!key) {
      *error = "no device key for the PC key " + EscapeControlBytes(value.get<std::string>());
      return std::nullopt;
    }
    // The kind is left alone here and for a pad button: an event starts out as a key, and the scan
    // branch changes it.
    event.key = *key;
    return event;
  }
  // The range is checked before the cast, since 390 would otherwise wrap to 134, a real button.
  // Negative numbers fail is_number_unsigned.
  if (name == "pad" && value.is_number_unsigned() && value.get<uint64_t>() <= 0xFF &&
      OnKeypad(static_cast<uint8_t>(value.get<uint64_t>()))) {
    event.key = static_cast<uint8_t>(value.get<uint64_t>());
    return event;
  }
  if (name == "scan" && value.is_string()) {
    const std::string& data = value.get_ref<const std::string&>();
    if (data.empty() || !std::all_of(data.begin(), data.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
      *error = "a scan is one or more printable ASCII characters";
      return std::nullopt;
    }
    event.kind = ScriptEvent::Kind::kScan;
    event.data = data;
    return event;
  }
  *error = "not a message of the page";
  return std::nullopt;
}

}  // namespace terminal
