#include "engine/files/edit_node.h"

#include <optional>
#include <string>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/file_node_settings.h"
#include "engine/core/job_struct.h"
#include "engine/input/key_input.h"
#include "engine/files/field_access.h"
#include "engine/files/record_store.h"
#include "terminal/services/display.h"
#include "terminal/services/keyboard.h"

namespace engine {
namespace {

using file_node_settings::kEditFirstRecord;
using file_node_settings::kEditFirstRecordLast;
using file_node_settings::kEditSeparator;

constexpr int kEdit = static_cast<int>(NodeType::kEdit);

constexpr uint8_t kBell = 0x07;
// The input buffer's characters; a longer field or search text is cut.
constexpr size_t kTextLimit = kInputBufferSize - 1;
// Record and field numbers are 16 bits.
constexpr uint32_t kNumberLimit = 0xFFFF;

// A field's text, and the text of a search: keypad and scanner, Enter ends
// it and the abort key is the only other key that does, starting from the
// text put into the input buffer.
constexpr InputRequest kTextInput{.input_mode = 7, .key_options = 0x0005, .initial_data = 0x0012, .max_length = 128};
// A record or field number: keypad only, digits only.
constexpr InputRequest kNumberInput{.input_mode = 5, .key_options = 0x0005, .initial_data = 0x0612, .max_length = 5};

class RecordEditor {
 public:
  RecordEditor(Engine& engine, std::string_view file, uint8_t separator)
      : engine_(engine), file_(file), separator_(separator) {}

  void Run(uint16_t first_record, uint16_t first_field) {
    total_ = CountRecords(engine_, file_);
    if (total_ == 0) {
      engine_.PrintF("\n%s\n", Message(kMessageNoData).c_str());
      engine_.GetKey();
      return;
    }
    record_ = first_record == 0 ? 1 : first_record == kEditFirstRecordLast ? total_ : first_record;
    field_ = first_field == 0 ? 1 : first_field;
    for (;;) {
      ShowBrowseScreen();
      if (!Act()) return;
    }
  }

 private:
  std::string Message(int slot) { return JobMessage(engine_, slot); }
  void Beep() { PutChar(engine_, kBell); }

  void ShowBrowseScreen() {
    ClearScreen(engine_);
    SetCursorPos(engine_, 0, 0);
    engine_.PrintF("%s,\nR%u,F%u \n%s", Message(kMessageBrowse).c_str(), unsigned{record_}, unsigned{field_},
                   Message(kMessageWait).c_str());
    field_text_ = engine_.ds().ReadText(ReadField(engine_, file_, record_, field_, separator_), kRecordLimit);
    if (field_text_.empty()) {
      engine_.PrintF("\r%s", Message(kMessageNoData).c_str());
    } else {
      engine_.PrintF("\r       \r%s", field_text_.c_str());
    }
  }

  // Reads keys until one acts; false when the operator leaves.
  bool Act() {
    for (;;) {
      uint8_t key = engine_.GetKey();
      bool empty = field_text_.empty();
      switch (key) {
        case kEditKeyEnter:
          if (empty) break;
          EditField();
          return true;
        case kEditKeyNextField:
          // A field past the end of the record is empty; the 16-bit number
          // has nowhere further to go either.
          if (empty || field_ == kNumberLimit) break;
          ++field_;
          return true;
        case kEditKeyPreviousField:
          if (field_ == 1) break;
          --field_;
          return true;
        case kEditKeyNextRecord:
        case kEditKeyF2:
          // Record numbers stop at 65535 rather than wrap to 0.
          if (empty || record_ == kNumberLimit) break;
          ++record_;
          return true;
        case kEditKeyPreviousRecord:
        case kEditKeyF1:
          if (record_ == 1) break;
          --record_;
          return true;
        case kEditKeyAbort:
          return false;
        case kEditKeyGoTo:
          GoTo();
          return true;
        case kEditKeySearch:
          if (empty) break;
          Search();
          return true;
        default:
          break;
      }
      Beep();
    }
  }

  // Puts `text` into the input buffer for ReadInput to start from.
  void SetInput(std::string_view text) { engine_.ds().WriteText(kInputBuffer, text.substr(0, kTextLimit)); }
  std::string Input() { return engine_.ds().ReadText(kInputBuffer, kInputBufferSize); }
  // Reads an input; its text, or nothing when the abort key ended it or it
  // is empty.
  std::optional<std::string> ReadEntry(const InputRequest& request) {
    ReadInput(engine_, request);
    std::string text = Input();
    if (engine_.node_state().pending_key != 0 || text.empty()) return std::nullopt;
    return text;
  }
  // A number from 1 to 65535, or nothing (0, empty, aborted or too big for
  // a record or field number).
  std::optional<uint16_t> ReadNumber() {
    std::optional<std::string> text = ReadEntry(kNumberInput);
    if (!text) return std::nullopt;
    uint32_t value = 0;
    for (char ch : *text) {
      if (ch < '0' || ch > '9') break;
      value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (value == 0 || value > kNumberLimit) return std::nullopt;
    return static_cast<uint16_t>(value);
  }

  void EditField() {
    ClearScreen(engine_);
    SetCursorPos(engine_, 0, 0);
    SetInput(field_text_);
    engine_.PrintF("%s, \nR%u,F%u \n%s", Message(kMessageEdit).c_str(), unsigned{record_}, unsigned{field_},
                   Input().c_str());
    std::optional<std::string> text = ReadEntry(kTextInput);
    if (!text) return;
    if (AskYesNo(engine_, Message(kMessageModifyField), 0) == 0) return;
    engine_.PrintF("\n%s", Message(kMessageWait).c_str());
    ReplaceField(engine_, file_, record_, field_, separator_, *text);
  }

  // Below the browse screen: the record, then the field.
  void GoTo() {
    SetInput(std::to_string(record_));
    engine_.PrintF("\nR(%u):%s", unsigned{total_}, Input().c_str());
    std::optional<uint16_t> record = ReadNumber();
    if (!record) return;
    // Not compared with the total: a record past the end shows "No data".
    record_ = *record;
    SetInput(std::to_string(field_));
    engine_.PrintF("\nF:%s", Input().c_str());
    if (std::optional<uint16_t> field = ReadNumber()) field_ = *field;
  }

  void Search() {
    search_ = field_text_.substr(0, kTextLimit);
    for (;;) {
      ClearScreen(engine_);
      SetCursorPos(engine_, 0, 0);
      SetInput(search_);
      engine_.PrintF("%s, \nR%u,F%u \n%s:%s", Message(kMessageSearch).c_str(), unsigned{record_}, unsigned{field_},
                     Message(kMessageData).c_str(), Input().c_str());
      std::optional<std::string> text = ReadEntry(kTextInput);
      if (!text) return;
      search_ = *text;
      if (!SearchFrom(record_)) return;
      // Not found: a key, then the search screen at the current record.
      engine_.PrintF("\r%s", Message(kMessageNotFound).c_str());
      engine_.GetKey();
    }
  }

  // Searches forward from `start` for a record whose field begins with the
  // search text, offering the next match after each one. False when the
  // operator stopped at a match (the browse screen follows), true when no
  // further match was found.
  bool SearchFrom(uint32_t start) {
    for (;;) {
      engine_.PrintF("\n%s", Message(kMessageWait).c_str());
      uint16_t found = FindRecord(engine_, file_, search_, field_, field_, separator_, start, kSearchForward);
      if (found == 0) return true;
      record_ = found;
      engine_.PrintF("\r%s,R%u", Message(kMessageFound).c_str(), unsigned{found});
      if (AskYesNo(engine_, Message(kMessageSearchNext), 0) == 0) return false;
      start = uint32_t{found} + 1;
    }
  }

  Engine& engine_;
  std::string file_;
  uint8_t separator_;
  uint16_t total_ = 0;
  uint16_t record_ = 1;
  uint16_t field_ = 1;
  std::string field_text_;  // as the last redraw read it
  std::string search_;
};

}  // namespace

void EditRecords(Engine& engine, uint16_t first_record, uint16_t first_field, std::string_view file,
                 uint8_t separator) {
  RecordEditor(engine, file, separator).Run(first_record, first_field);
  engine.node_state().pending_key = 0;
}

void RunEditNode(Engine& engine, int id) {
  uint16_t file = GetProperty(engine, MakePropertyKey(kEdit, id, 1));
  uint16_t settings = GetProperty(engine, MakePropertyKey(kEdit, id, 2));
  std::string name = file == 0 ? std::string() : engine.ds().ReadText(file);
  uint8_t separator = 0;
  uint16_t first_record = 0;
  if (settings != 0) {
    separator = engine.ds().Byte(static_cast<uint16_t>(settings + kEditSeparator));
    first_record = engine.ds().Word(static_cast<uint16_t>(settings + kEditFirstRecord));
  }
  engine.WriteLog("%d. run node edit [%s]\n", {engine.node_state().NextStep(), NodeName(engine, id)});
  EditRecords(engine, first_record, 1, name, separator);
}

}  // namespace engine
