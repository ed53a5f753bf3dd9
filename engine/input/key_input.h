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

// The settings bits the input routine reads (collect settings words 0x03,
// 0x0B and 0x1D, display flags 0x02).
using collect_settings::kDisplayDeferredField;
using collect_settings::kInitialKeepMask;
using collect_settings::kInitialKeypadWithScanner;
using collect_settings::kInitialNoDigits;
using collect_settings::kInitialNoLetters;
using collect_settings::kInitialPlainOnly;
using collect_settings::kInitialScannerOffAtEnd;
using collect_settings::kKeyControlKeysSpecial;
using collect_settings::kKeyEmptyAccepted;
using collect_settings::kKeyEnterRequired;
using collect_settings::kKeyGenerateDate;
using collect_settings::kKeyGenerateDateTime;
using collect_settings::kKeyGenerateTime;
using collect_settings::kKeyHidden;
using collect_settings::kKeyNoLinkKeys;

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
