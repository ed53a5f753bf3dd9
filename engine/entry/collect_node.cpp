#include "engine/entry/collect_node.h"

#include <algorithm>
#include <string>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/collect_settings.h"
#include "engine/entry/input_buffer.h"
#include "engine/entry/lookup.h"
#include "engine/entry/verify.h"
#include "engine/input/key_input.h"
#include "engine/files/node_values.h"
#include "terminal/firmware/terminal_params.h"
#include "terminal/services/alarm.h"
#include "terminal/services/display.h"

namespace engine {
namespace {

using namespace collect_settings;

constexpr int kCollect = static_cast<int>(NodeType::kCollect);
constexpr size_t kBufferLimit = kInputBufferSize - 1;  // characters the input buffer holds
constexpr uint8_t kDisplayPromptAtHome = kDisplayPromptHome | kDisplayClear;

// The symbology table of item 9, (code, value) pairs ended by code 0,
// through the scanner option service: everything off, the pair of code 4
// (bit 7 of its value chooses option 2) or its absence, code 4 off, then the
// setting of every other pair in table order.
void ProgramSymbologies(Engine& engine, uint16_t table) {
  constexpr uint8_t kSpecialCode = 4;
  engine.Trace("set barcodes symbology");
  terminal::Scanner& scanner = engine.firmware().scanner;
  terminal::SegmentView ds = engine.ds();
  scanner.SetSymbology(0, 0, 0);
  uint8_t option = 0;
  // The table lies in the job data; a pair count above this cannot fit there.
  constexpr int kPairLimit = kJobDataAreaSize / 2;
  for (int i = 0; i < kPairLimit && ds.Byte(static_cast<uint16_t>(table + 2 * i)) != 0; ++i) {
    if (ds.Byte(static_cast<uint16_t>(table + 2 * i)) == kSpecialCode) {
      option = (ds.Byte(static_cast<uint16_t>(table + 2 * i + 1)) & 0x80) ? 2 : 1;
      break;
    }
  }
  scanner.SetSymbology(kSpecialCode, 1, option);
  scanner.SetSymbology(kSpecialCode, 0, 0);
  for (int i = 0; i < kPairLimit; ++i) {
    uint8_t code = ds.Byte(static_cast<uint16_t>(table + 2 * i));
    if (code == 0) break;
    if (code != kSpecialCode) scanner.SetSymbologyValue(code, ds.Byte(static_cast<uint16_t>(table + 2 * i + 1)));
  }
}

// One run of a collect node: the attempts and what they share.
class CollectRun {
 public:
  CollectRun(Engine& engine, int node, uint16_t settings)
      : engine_(engine), state_(engine.node_state()), node_(node), address_(settings),
        view_(engine.ds(), settings), s_(view_.Read()) {}

  void Run() {
    engine_.WriteLog("%d. run node collect [%s]\n", {state_.NextStep(), NodeName(engine_, node_)});
    for (int attempt = 1;; ++attempt) {
      if (Attempt(attempt)) break;
      NewLine(engine_);
    }
    if (!nothing_shown_ && (s_.display_flags & kDisplayPromptHome) == 0) NewLine(engine_);
  }

 private:
  bool generated() const { return (s_.input_mode & collect_settings::kInputGenerated) != 0; }

  // One attempt; false when the data was rejected and the node asks again.
  bool Attempt(int attempt) {
    state_.result_code = 0;
    ClearInputBuffers(engine_);
    uint8_t display = s_.display_flags;  // the deferred field may be dropped for this attempt
    if (display & kDisplayClear) {
      engine_.Trace("clear screen after %d:%d (row:column)", {int{s_.clear_row}, int{s_.clear_column}});
      ClearToEnd(engine_, s_.clear_row, s_.clear_column);
    }
    if (generated() && (display & kDisplayNothing)) {
      engine_.Trace("no display for auto generated data");
      nothing_shown_ = true;
    } else {
      DrawPromptAndField(display);
    }
    ClearInputBuffers(engine_);
    bool keyed = false;
    ObtainData(display, keyed);
    if (generated() && !nothing_shown_) EchoInput(engine_, s_.key_options, InputText(engine_));

    std::string data = InputText(engine_);
    view_.SetByte(kClearedByte, 0);
    if (state_.pending_key != 0) {
      // A special key ended the input: the value stays as it was, no check runs.
      engine_.ds().SetByte(kInputBuffer, 0);
      return true;
    }
    if (s_.key_options & kKeyPad) {
      data.resize(std::max(data.size(), std::min<size_t>(s_.max_length, kBufferLimit)), ' ');
      SetInputText(engine_, data);
    }
    size_t length = data.size();
    view_.set_stored_length(static_cast<uint8_t>(length));
    SetNodeValueFromText(engine_, node_, data, address_);
    view_.set_has_value(true);
    engine_.ds().WriteText(kEnteredData, data);

    int16_t reason = VerifyData(engine_, node_, address_);
    if (reason != 0 && !Failed(reason, attempt, keyed)) return false;
    ShowChangedData(length);
    engine_.WriteLog("final data: [%s]\n", {InputText(engine_)});
    SetNodeValueFromText(engine_, node_, InputText(engine_), address_);
    return true;
  }

  void DrawPromptAndField(uint8_t display) {
    field_ = ShowPrompt(engine_, kCollect, node_, display, s_, false);
    if ((display & kDisplayDeferredField) || (s_.input_mode & (kInputDateTime | kInputFromJob))) {
      engine_.input_state().deferred_field = DeferredField{field_.row, field_.column, s_.fill_char};
    } else {
      FillField(engine_, field_.row, field_.column, s_.fill_char, s_.max_length, view_.stored_length());
    }
    SetCursorPos(engine_, field_.row, field_.column);
    mark_row_ = field_.row;
  }

  // The data of this attempt, from the first source that applies. `keyed`
  // says whether the operator was asked for input.
  void ObtainData(uint8_t& display, bool& keyed) {
    if (s_.input_mode & kInputDateTime) {
      ReadInput(engine_, Request(display));
      return;
    }
    if (s_.input_mode & kInputLookupLine) {
      if (TakeLookupLine()) return;
      // For this run only: the operator keys the data in.
      s_.input_mode = static_cast<uint16_t>((s_.input_mode & ~kInputLookupLine) | kInputKeypad);
    } else {
      bool has_initial = SettleInitialData();
      if (s_.input_mode == 0) {
        s_.input_mode |= kInputKeypad;
        if ((display & kDisplayNothing) == 0) EchoInput(engine_, s_.key_options, InputText(engine_));
        return;
      }
      if (s_.input_mode & kInputFromJob) {
        CallJobEvent(engine_, MakePropertyKey(kCollect, node_, 2));
        SetInputText(engine_, GetNodeValueText(engine_, node_, address_));
        return;
      }
      if (has_initial) {
        EchoInput(engine_, s_.key_options, InputText(engine_));
        display &= static_cast<uint8_t>(~kDisplayDeferredField);
        if (s_.key_options & kKeyRepeatLast) {
          if (!state_.repeat_reset) return;
          engine_.Trace("repeat last input disabled by link condition RRLI, Reset \"Repeat Last Input\"");
        }
      }
    }
    if (s_.input_mode & kInputScanner) {
      if ((s_.initial_data & kInitialKeepSymbologies) == 0) {
        ProgramSymbologies(engine_, RequireNodeItem(engine_, kCollect, node_, kItemSymbologies, "symbologies"));
      }
      uint8_t option = (s_.initial_data & kInitialScannerOption) ? 1 : 0;
      engine_.firmware().params.SetParameter(terminal::kParamScannerOption, option, 0);
    }
    keyed = true;
    ReadInput(engine_, Request(display));
  }

  InputRequest Request(uint8_t display) const {
    return InputRequest{.input_mode = s_.input_mode,
                        .display_flags = display,
                        .key_options = s_.key_options,
                        .initial_data = s_.initial_data,
                        .max_length = s_.max_length,
                        .old_length = view_.stored_length(),
                        .settings = address_};
  }

  // A column of the line that another node's lookup matched; false when
  // there is none and no default, after the alarm.
  bool TakeLookupLine() {
    std::string source = NodeName(engine_, s_.source_node);
    engine_.WriteLog("retrieve data from lookup file defined in node: %s, data column: %d\n",
                     {source, int{s_.source_column}});
    GetLookupData(engine_, source, s_.source_column);
    engine_.WriteLog("retrieve data from lookup file, data: [%s]\n", {InputText(engine_)});
    if (engine_.ds().Byte(kInputBuffer) != 0) return true;
    if (s_.initial_data & kInitialLookupDefault) {
      uint16_t fallback = RequireNodeItem(engine_, kCollect, node_, kItemDefault, "default");
      SetInputText(engine_, engine_.ds().ReadText(fallback, kBufferLimit));
      engine_.WriteLog("use default for input from lookup file\n");
      return true;
    }
    Alarm(engine_, 5, "get data from lookup file failed");
    return false;
  }

  // The initial data: PresetInput on the first attempt, the same text again
  // on every later one. Only initial data becomes the value here: without
  // it the value stays as it was until data is stored, so that a special
  // key leaves it alone.
  bool SettleInitialData() {
    if (saved_initial_.empty()) {
      bool has_initial = PresetInput(engine_, node_, address_, static_cast<uint8_t>(s_.initial_data));
      engine_.WriteLog("initial data: [%s]\n", {InputText(engine_)});
      if (has_initial) {
        saved_initial_ = InputText(engine_);
        SetNodeValueFromText(engine_, node_, saved_initial_, address_);
      }
      return has_initial;
    }
    SetInputText(engine_, saved_initial_);
    return true;
  }

  // A failed check: log, alarm and mark. True when the data is kept anyway.
  bool Failed(int16_t reason, int attempt, bool keyed) {
    engine_.WriteLog("data verification failed! reason = %d\n", {int{reason}});
    if ((s_.verify_flags & kVerifyNoAlarm) == 0) Alarm(engine_, 5, "data verification failed");
    if ((s_.verify_flags & kVerifyNoMark) == 0 && !nothing_shown_) {
      SetCursorPos(engine_, mark_row_, 0);
      PutChar(engine_, '*');
    }
    if (generated() || (s_.verify_flags & kVerifyAccept) || reason == kReasonLookup ||
        reason == kReasonQualifier) {
      return true;
    }
    // An attempt that reads no input (a node without input mode, or one that
    // repeats its initial data) gets the same data and would fail the same
    // way for ever: the node asks once more, and then keeps the data.
    if (attempt > 1 && !keyed) {
      engine_.WriteLog("data verification failed again without input, data kept\n");
      return true;
    }
    return false;
  }

  // A check that rewrote the data (a picture) shows the new text over the
  // old one, the rest of a longer old text covered with the fill character.
  void ShowChangedData(size_t length) {
    std::string data = InputText(engine_);
    std::string entered = engine_.ds().ReadText(kEnteredData, kBufferLimit);
    if (data == entered) return;
    engine_.Trace("data has been modified, before: [%s], after: [%s]\n", {entered, data});
    std::string shown = data;
    if (shown.size() < length) shown.resize(length, static_cast<char>(s_.fill_char));
    engine_.ds().WriteText(kScratchBuffer, shown);
    if (!nothing_shown_) {
      SetCursorPos(engine_, field_.row, field_.column);
      PutString(engine_, shown);
    }
    view_.set_stored_length(static_cast<uint8_t>(data.size()));
  }

  Engine& engine_;
  NodeState& state_;
  int node_;
  uint16_t address_;
  CollectSettingsView view_;
  CollectSettings s_;  // this run's copy; the record keeps its values
  bool nothing_shown_ = false;
  std::string saved_initial_;
  FieldPosition field_;
  int mark_row_ = 0;
};

}  // namespace

uint16_t RequireNodeItem(Engine& engine, int type, int node, int item, std::string_view what) {
  uint16_t value = GetProperty(engine, MakePropertyKey(type, node, item));
  if (value == 0) {
    engine.ReportError("node " + NodeName(engine, node) + " lacks item " + std::to_string(item) + " (" +
                           std::string(what) + ")",
                       true);
  }
  return value;
}

bool PresetInput(Engine& engine, int node, uint16_t settings, uint8_t flags) {
  CollectSettingsView view(engine.ds(), settings);
  bool answer = false;
  if ((flags & kInitialCurrent) && view.has_value()) {
    SetInputText(engine, GetNodeValueText(engine, node, settings));
    answer = true;
  }
  if ((flags & kInitialDefault) == 0) return answer;
  NodeState& state = engine.node_state();
  if (flags & kInitialPresetOnly) {
    if (!state.preset) return answer;
    state.preset = false;
  }
  int type = static_cast<int>(GetNodeTypeByID(engine, node));
  if (flags & kInitialText) {
    uint16_t text = RequireNodeItem(engine, type, node, kItemInitial, "initial text");
    SetInputText(engine, engine.ds().ReadText(text, kBufferLimit));
    return true;
  }
  if (flags & kInitialNode) {
    uint16_t item = RequireNodeItem(engine, type, node, kItemInitial, "initial node");
    SetInputText(engine, GetNodeValueText(engine, engine.ds().Byte(item)));
    return true;
  }
  if (flags & kInitialEvent) {
    CallJobEvent(engine, MakePropertyKey(type, node, 1));
    SetInputText(engine, GetNodeValueText(engine, node, settings));
    return true;
  }
  return answer;
}

FieldPosition ShowPrompt(Engine& engine, int type, int node, uint8_t display, const CollectSettings& settings,
                         bool clear_with_prompt) {
  uint16_t prompt = GetProperty(engine, MakePropertyKey(type, node, kItemPrompt));
  if (prompt != 0 && engine.ds().Byte(prompt) != 0) {
    if (clear_with_prompt && (display & kDisplayClear)) ClearToEnd(engine, settings.clear_row, settings.clear_column);
    if (display & kDisplayPromptAtHome) {
      SetCursorPos(engine, 0, 0);
      ShowCursor(engine, 0);
    }
    PutString(engine, engine.ds().ReadText(prompt));
    ShowCursor(engine, 1);
  }
  uint16_t cursor = GetCursorPos(engine);  // also ends a pending lead byte
  if (display & kDisplayFixedField) return FieldPosition{settings.field_row, settings.field_column};
  return FieldPosition{cursor >> 8, cursor & 0xFF};
}

void EchoInput(Engine& engine, uint16_t key_options, std::string_view text) {
  if (key_options & kKeyHidden) {
    PutString(engine, std::string(text.size(), '*'));
  } else {
    PutString(engine, text);
  }
}

void RunCollectNode(Engine& engine, int node) {
  uint16_t settings = RequireNodeItem(engine, kCollect, node, kItemSettings, "settings");
  RequireNodeItem(engine, kCollect, node, kItemValue, "value");
  CollectSettingsView view(engine.ds(), settings);
  uint8_t verify = view.verify_flags();
  // The checks read these items; a missing one would make them test garbage.
  if (verify & kVerifyRange) RequireNodeItem(engine, kCollect, node, kItemRange, "range");
  if (verify & kVerifyPicture) RequireNodeItem(engine, kCollect, node, kItemPicture, "picture");
  if (verify & kVerifyLookup) {
    RequireNodeItem(engine, kCollect, node, kItemLookupFile, "lookup file");
    if (view.lookup_flags() & kLookupIndexed) RequireNodeItem(engine, kCollect, node, kItemIndexFile, "index file");
  }
  CollectRun(engine, node, settings).Run();
}

}  // namespace engine
