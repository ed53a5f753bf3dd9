// The messages between pdt and its web page: JSON text over the WebSocket.
//
// pdt sends:
//   {"type":"hello", "picture":{"scale","margin","background","off","on"},
//    "keypad":[[{"label","name","key"} or null, ...], ...], "legend":[[KEYS, MEANING], ...],
//    "pc_keys":[NAME, ...]}                       first, to every page
//   {"type":"screen", "rows":[TEXT, ...], "width":DOTS, "height":DOTS,
//    "dots":HEX, "cursor":[ROW, COLUMN], "cursor_shown":BOOL, "font":N,
//    "page":N, "scanner":BOOL, "link":BOOL}      the screen as it changes
//   {"type":"beep", "hz":N, "ms":N}             the beeper sounded
//   {"type":"note", "text":TEXT}                  something the operator should know
//   {"type":"end", "status":N, "text":TEXT}       the session has ended
//
// The rows are the screen dump's rows (UTF-8). The dots are the LCD's dots
// row by row, eight to a byte from the high bit, as hexadecimal; the page
// paints them as the --png picture does, with the picture's scale, margin
// and colours from the hello.
//
// The page sends:
//   {"key":NAME}   a PC key by the name a browser gives it (KeyboardEvent.key)
//   {"pad":CODE}   a button of the keypad by its key code
//   {"scan":DATA}  a scan typed in the scan box (printable ASCII)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminal/device/device.h"
#include "terminal/device/script.h"

namespace terminal {

std::string HelloMessage();
std::string ScreenMessage(const Device& device);
std::string BeepMessage(int tone, int length);
std::string NoteMessage(const std::string& text);
std::string EndMessage(int status, const std::string& text);

// The key or scan that a message of the page hands over; nullopt, with
// the reason in *error, for a message that is not one of the above.
std::optional<ScriptEvent> ParsePageMessage(std::string_view text, std::string* error);

}  // namespace terminal
