// The engine's one routine for reading data from the person at the
// terminal: keyed input with echo and simple editing, a scan in one piece,
// or a generated date and time. The result text is in the input buffer
// (kInputBuffer, 128 characters and a NUL); a special key that ended the
// input is in the node state's pending key.
#pragma once

#include <cstdint>

#include "engine/core/collect_settings.h"

namespace engine {

class Engine;

// Key options (collect settings word 0x0B), as the input routine reads them.
inline constexpr uint16_t kKeyEnterRequired = 0x0001;
inline constexpr uint16_t kKeyNoLinkKeys = 0x0004;
inline constexpr uint16_t kKeyControlKeysSpecial = 0x0008;
inline constexpr uint16_t kKeyGenerateDate = 0x0010;
inline constexpr uint16_t kKeyGenerateTime = 0x0020;
inline constexpr uint16_t kKeyGenerateDateTime = 0x0040;
inline constexpr uint16_t kKeyHidden = 0x0100;
inline constexpr uint16_t kKeyEmptyAccepted = 0x0400;

// Initial-data word (collect settings word 0x1D), as the input routine
// reads it.
inline constexpr uint16_t kInitialKeepMask = 0x0071;  // any of these keeps the buffer
inline constexpr uint16_t kInitialNoDigits = 0x0100;
inline constexpr uint16_t kInitialNoLetters = 0x0200;
inline constexpr uint16_t kInitialPlainOnly = 0x0400;
inline constexpr uint16_t kInitialKeypadWithScanner = 0x0800;
inline constexpr uint16_t kInitialScannerOffAtEnd = 0x2000;

// Display flag 5: the deferred field.
inline constexpr uint8_t kDisplayDeferredField = 0x20;

// Results.
inline constexpr int kInputFromKeypad = 1;
inline constexpr int kInputFromScanner = 2;
inline constexpr int kInputGenerated = 0x20;

// The arguments of one input, with the bit meanings of the collect settings.
struct InputRequest {
  uint16_t input_mode = 0;
  uint8_t display_flags = 0;
  uint16_t key_options = 0;
  uint16_t initial_data = 0;
  // Most characters the keypad may put in the buffer (the buffer takes 128).
  int max_length = 0;
  // Width up to which the deferred field blanks old data.
  int old_length = 0;
  // Data-segment address of the collect settings for the date style; 0 for
  // none (style 1).
  uint16_t settings = 0;
};

// Reads one input. Returns kInputFromKeypad (data or a special key),
// kInputFromScanner or kInputGenerated. Polls the keyboard and the scanner
// with one idle call per pass until the input ends.
int ReadInput(Engine& engine, const InputRequest& request);

// Special keys end an input rather than edit it: 0x80 to 0x9F, and the
// codes below 0x20 except CR and BS; 0x10 and 0x11 only with key option 3.
bool IsSpecialKey(uint8_t key, uint16_t key_options);

}  // namespace engine
