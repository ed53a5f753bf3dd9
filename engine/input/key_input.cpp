#include "engine/input/key_input.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/link_table.h"
#include "terminal/services/alarm.h"
#include "terminal/services/clock_services.h"
#include "terminal/services/display.h"
#include "terminal/services/keyboard.h"
#include "terminal/services/scanner.h"
#include "terminal/services/serial.h"

namespace engine {
namespace {

using collect_settings::kInputComPort;
using collect_settings::kInputDateTime;
using collect_settings::kInputKeypad;
using collect_settings::kInputScanner;

constexpr size_t kBufferLimit = kInputBufferSize - 1;  // characters the buffer holds
constexpr uint8_t kEnter = '\r';
constexpr uint8_t kBackspace = '\b';
constexpr uint8_t kRecallKey = 0x10;
constexpr uint8_t kBackspace2 = 0x11;

bool IsDigit(uint8_t key) { return key >= '0' && key <= '9'; }
bool IsLetter(uint8_t key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

// The character classes of the initial-data word's high byte.
bool IsRejected(uint8_t key, uint16_t initial_data) {
  if ((initial_data & kInitialNoDigits) && IsDigit(key)) return true;
  if ((initial_data & kInitialNoLetters) && (IsLetter(key) || key == ' ' || key >= 0x80)) return true;
  if (initial_data & kInitialPlainOnly) {
    bool plain = IsDigit(key) || IsLetter(key) || key == '+' || key == '-' || key == '.' || key == ' ' || key >= 0x80;
    if (!plain) return true;
  }
  return false;
}

// One interactive input: the count, the previous text and how it ended.
class InputReader {
 public:
  InputReader(Engine& engine, const InputRequest& request, bool keypad, bool scanner)
      : engine_(engine), ds_(engine.ds()), request_(request), keypad_(keypad), scanner_(scanner) {
    max_length_ = std::clamp(request.max_length, 0, static_cast<int>(kBufferLimit));
  }

  // Starts with the count at `count` characters already in the buffer.
  int Run(size_t count) {
    count_ = count;
    for (size_t i = 0; i < count_; ++i) previous_[i] = ds_.Byte(static_cast<uint16_t>(kInputBuffer + i));
    for (;;) {
      bool handled = false;
      if (KeyPressed(engine_)) {
        uint8_t key = engine_.GetKey();
        if (IsSpecialKey(key, request_.key_options)) {
          if (EndsInput(key)) {
            engine_.node_state().pending_key = key;
            return End(kInputFromKeypad);
          }
          handled = true;
        } else if (keypad_) {
          handled = true;
          if (HandleKey(key)) return End(kInputFromKeypad);
        }
      }
      if (!handled && scanner_ && TakeScan()) return kInputFromScanner;
      IdleCall(engine_);
    }
  }

 private:
  bool one_key() const { return (request_.key_options & kKeyEnterRequired) == 0 && request_.max_length == 1; }
  bool hidden() const { return (request_.key_options & kKeyHidden) != 0; }

  // A special key ends the input when a link or goto key of the current
  // node takes it, when it is the abort key, or as a one-key answer.
  bool EndsInput(uint8_t key) {
    if ((request_.key_options & kKeyNoLinkKeys) == 0) {
      int node = engine_.node_state().current_node;
      if (FindLinkByKey(engine_, node, key, KeyClass::kSpecial) || GetGotoTarget(engine_, key)) return true;
    }
    return key == kAbortKey || (keypad_ && one_key());
  }

  // A key from the keypad; true when it ends the input.
  bool HandleKey(uint8_t key) {
    if (key >= 0x20 && IsRejected(key, request_.initial_data)) {
      Alarm(engine_, 1, "key input rejected because it is not allowed");
      return false;
    }
    if (one_key()) {
      // The key itself is the data, ENTER and backspace included.
      ds_.SetByte(kInputBuffer, key);
      count_ = 1;
      if (hidden()) {
        PutChar(engine_, '*');
      } else if (key != kEnter) {
        PutChar(engine_, key);
      }
      return true;
    }
    switch (key) {
      case kBackspace:
      case kBackspace2:
        if (count_ > 0) {
          --count_;
          PutChar(engine_, kBackspace);
        } else {
          PutChar(engine_, 0x07);
        }
        return false;
      case kEnter:
        return count_ > 0 || (request_.key_options & kKeyEmptyAccepted) != 0;
      case kRecallKey:
        // Brings back what stood at this position before (a deleted or an
        // initial character).
        if (previous_[count_] == 0) return false;
        return StoreCharacter(previous_[count_]);
      default:
        return StoreCharacter(key);
    }
  }

  bool StoreCharacter(uint8_t ch) {
    if (count_ >= static_cast<size_t>(max_length_)) {
      Alarm(engine_, 1, "data buffer overflow");
      return false;
    }
    ds_.SetByte(static_cast<uint16_t>(kInputBuffer + count_), ch);
    previous_[count_] = ch;
    ++count_;
    if (!field_drawn_ && (request_.display_flags & kDisplayDeferredField)) {
      field_drawn_ = true;
      const DeferredField& field = engine_.input_state().deferred_field;
      FillField(engine_, field.row, field.column, field.fill, request_.max_length, request_.old_length);
    }
    PutChar(engine_, hidden() ? '*' : ch);
    // A full field ends the input as ENTER would, unless ENTER is required.
    return (request_.key_options & kKeyEnterRequired) == 0 && count_ >= static_cast<size_t>(max_length_);
  }

  // Polls the scanner; true when a scan was taken.
  bool TakeScan() {
    if ((request_.initial_data & kInitialKeypadWithScanner) && count_ == 0) TriggerScanner(engine_);
    int length = ReadScan(engine_, kScratchBuffer, kLastCodeType, kLastCodeInfo);
    if (length <= 0) return false;
    if (count_ != 0) {
      Alarm(engine_, 5, "scan data rejected because data buffer is not empty");
      return false;
    }
    std::string scan = ds_.ReadText(kScratchBuffer, kScratchBufferSize);
    ds_.WriteText(kInputBuffer, std::string_view(scan).substr(0, kBufferLimit));
    if (hidden()) {
      engine_.Print("***");
      return true;
    }
    // The echo shows line ends as new lines and other control codes as '?'.
    for (char& ch : scan) {
      if (ch == '\r') {
        ch = '\n';
      } else if (static_cast<uint8_t>(ch) < 0x20 && ch != '\n') {
        ch = '?';
      }
    }
    ds_.WriteText(kScratchBuffer, scan);
    engine_.Print(scan);
    return true;
  }

  int End(int result) {
    ds_.SetByte(static_cast<uint16_t>(kInputBuffer + count_), 0);
    return result;
  }

  Engine& engine_;
  terminal::SegmentView ds_;
  const InputRequest& request_;
  const bool keypad_;
  const bool scanner_;
  int max_length_ = 0;
  size_t count_ = 0;
  bool field_drawn_ = false;
  // What the buffer held and every character accepted since, by position.
  std::array<uint8_t, kInputBufferSize> previous_{};
};

// The date and time that input mode bit 5 asks for, written into the buffer.
void WriteGeneratedData(Engine& engine, const InputRequest& request) {
  uint16_t options = request.key_options;
  if (options & (kKeyGenerateDate | kKeyGenerateDateTime)) {
    int style = request.settings == 0 ? 1 : engine.ds().Byte(static_cast<uint16_t>(request.settings + collect_settings::kDateStyle));
    GetDateTextAs(engine, kInputBuffer, style);
  }
  if (options & kKeyGenerateDateTime) {
    engine.ds().SetByte(kInputBuffer + 10, ' ');
    GetTimeText(engine, kInputBuffer + 11);
  } else if (options & kKeyGenerateTime) {
    GetTimeText(engine, kInputBuffer);
  }
}

}  // namespace

bool IsSpecialKey(uint8_t key, uint16_t key_options) {
  if (key >= 0x80 && key <= 0x9F) return true;
  if (key >= 0x20 || key == '\r' || key == '\b') return false;
  if (key_options & kKeyControlKeysSpecial) return true;
  return key != kRecallKey && key != kBackspace2;
}

int ReadInput(Engine& engine, const InputRequest& request) {
  bool keypad = (request.input_mode & kInputKeypad) != 0;
  bool scanner = (request.input_mode & kInputScanner) != 0;
  if (scanner) {
    if (GetScannerState(engine) == 0) SetScanner(engine, JobStructByte(engine, kStructScannerMode));
    if (request.initial_data & kInitialKeypadWithScanner) keypad = true;
  } else {
    SetScanner(engine, 0);
  }
  if (request.input_mode & kInputComPort) PrepareComPort(engine, 1);
  engine.node_state().pending_key = 0;

  terminal::SegmentView ds = engine.ds();
  size_t count = 0;
  if (request.initial_data & kInitialKeepMask) {
    // Kept initial data is editable; a text without its end is cut to what
    // the buffer holds.
    long length = ds.TextLength(kInputBuffer, kInputBufferSize);
    count = length < 0 ? kBufferLimit : static_cast<size_t>(length);
    ds.SetByte(static_cast<uint16_t>(kInputBuffer + count), 0);
  } else {
    ds.SetByte(kInputBuffer, 0);
  }

  int result = kInputGenerated;
  if (request.input_mode & kInputDateTime) {
    WriteGeneratedData(engine, request);
  } else {
    result = InputReader(engine, request, keypad, scanner).Run(count);
  }
  if (request.initial_data & kInitialScannerOffAtEnd) SetScanner(engine, 0);
  return result;
}

}  // namespace engine
