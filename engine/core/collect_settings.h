// The settings records of collect and math nodes (property item 2), 41
// bytes in the job data, little-endian, decoded here and nowhere else. The
// job generator writes them; the engine writes only the match position
// (0x15), the status (0x23), the stored length (0x24) and the byte it clears
// at every run (0x25) of a collect node, and the result length (0x15) and
// status (0x23) of a math node. A math node's record shares the fields at
// 0x00 to 0x0B and 0x1D with the collect node's.
//
// These offsets and bits reach job files: they are frozen.
#pragma once

#include <cstdint>

#include "terminal/firmware/memory.h"

namespace engine::collect_settings {

inline constexpr uint16_t kSize = 41;

// ---- Field offsets of the collect node's record.
inline constexpr uint16_t kDataType = 0x00;
inline constexpr uint16_t kCapacity = 0x01;  // text capacity including its NUL
inline constexpr uint16_t kDisplayFlags = 0x02;
inline constexpr uint16_t kInputMode = 0x03;  // word
inline constexpr uint16_t kVerifyFlags = 0x05;
inline constexpr uint16_t kClearRow = 0x06;
inline constexpr uint16_t kClearColumn = 0x07;
inline constexpr uint16_t kFieldRow = 0x08;
inline constexpr uint16_t kFieldColumn = 0x09;
inline constexpr uint16_t kFillChar = 0x0A;
inline constexpr uint16_t kKeyOptions = 0x0B;  // word
inline constexpr uint16_t kDateStyle = 0x0D;
inline constexpr uint16_t kMinLength = 0x0F;
inline constexpr uint16_t kMaxLength = 0x10;
inline constexpr uint16_t kLookupFlags = 0x11;
inline constexpr uint16_t kLookupKeyColumn = 0x12;  // from 1
inline constexpr uint16_t kLookupColumns = 0x13;
inline constexpr uint16_t kLookupSeparator = 0x14;
inline constexpr uint16_t kMatchPosition = 0x15;  // int32, -1 = none (engine)
inline constexpr uint16_t kSourceNode = 0x1A;     // word
inline constexpr uint16_t kSourceColumn = 0x1C;   // from 1
inline constexpr uint16_t kInitialData = 0x1D;    // word
inline constexpr uint16_t kStatus = 0x23;         // engine
inline constexpr uint16_t kStoredLength = 0x24;   // engine
inline constexpr uint16_t kClearedByte = 0x25;    // engine

// ---- Field offsets of the math node's record, where they differ.
inline constexpr uint16_t kMathOperator = 0x11;
inline constexpr uint16_t kMathOperandKind = 0x12;
inline constexpr uint16_t kMathComparison = 0x13;
inline constexpr uint16_t kMathCompareKind = 0x14;
inline constexpr uint16_t kMathWidth = 0x15;  // field width, and the result length (engine)

// Status bit 0: the node has stored a value.
inline constexpr uint8_t kStatusHasValue = 0x01;
// The match position of a node that has not matched.
inline constexpr int32_t kNoMatch = -1;

// Data type of the node value (byte 0x00).
enum class DataType : uint8_t {
  kInt16 = 1,
  kInt32 = 2,
  kFloat32 = 3,
  kText = 4,
  kTextAnyRange = 5,  // as kText, but the range check always passes
};

// Display flags (byte 0x02).
inline constexpr uint8_t kDisplayPromptHome = 0x01;  // prompt at 0:0; no NewLine at the end
inline constexpr uint8_t kDisplayClear = 0x04;       // clear from (0x06, 0x07) first
inline constexpr uint8_t kDisplayFixedField = 0x10;  // the field at (0x08, 0x09)
inline constexpr uint8_t kDisplayDeferredField = 0x20;
inline constexpr uint8_t kDisplayNothing = 0x40;  // nothing shown for generated data

// Input mode bits (word 0x03).
inline constexpr uint16_t kInputKeypad = 0x0001;
inline constexpr uint16_t kInputScanner = 0x0002;
inline constexpr uint16_t kInputComPort = 0x0004;
inline constexpr uint16_t kInputDateTime = 0x0020;
inline constexpr uint16_t kInputLookupLine = 0x2000;
inline constexpr uint16_t kInputFromJob = 0x4000;
inline constexpr uint16_t kInputGenerated = 0x6020;

// Verification flags (byte 0x05).
inline constexpr uint8_t kVerifyPicture = 0x01;
inline constexpr uint8_t kVerifyLength = 0x02;
inline constexpr uint8_t kVerifyRange = 0x04;
inline constexpr uint8_t kVerifyLookup = 0x08;
inline constexpr uint8_t kVerifyQualifier = 0x10;  // math node: the outcome from the job
inline constexpr uint8_t kVerifyNoMark = 0x20;
inline constexpr uint8_t kVerifyNoAlarm = 0x40;
inline constexpr uint8_t kVerifyAccept = 0x80;

// Key options (word 0x0B).
inline constexpr uint16_t kKeyEnterRequired = 0x0001;
inline constexpr uint16_t kKeyNoLinkKeys = 0x0004;
inline constexpr uint16_t kKeyControlKeysSpecial = 0x0008;
inline constexpr uint16_t kKeyGenerateDate = 0x0010;
inline constexpr uint16_t kKeyGenerateTime = 0x0020;
inline constexpr uint16_t kKeyGenerateDateTime = 0x0040;
inline constexpr uint16_t kKeyHidden = 0x0100;
inline constexpr uint16_t kKeyEmptyAccepted = 0x0400;
inline constexpr uint16_t kKeyPad = 0x0800;
inline constexpr uint16_t kKeyRepeatLast = 0x4000;

// Date styles (byte 0x0D); any other value reads as kDateMonthFirst.
inline constexpr uint8_t kDateMonthFirst = 1;
inline constexpr uint8_t kDateDayFirst = 2;
inline constexpr uint8_t kDateYearFirst = 3;

// Lookup flags (byte 0x11).
inline constexpr uint8_t kLookupFromFirstLine = 0x01;
inline constexpr uint8_t kLookupAfterMatch = 0x02;
inline constexpr uint8_t kLookupWholeColumn = 0x08;
inline constexpr uint8_t kLookupIndexed = 0x80;

// Initial-data word (0x1D). The low byte goes to PresetInput.
inline constexpr uint16_t kInitialCurrent = 0x0001;
inline constexpr uint16_t kInitialDefault = 0x0002;
inline constexpr uint16_t kInitialPresetOnly = 0x0004;
inline constexpr uint16_t kInitialText = 0x0010;
inline constexpr uint16_t kInitialNode = 0x0020;
inline constexpr uint16_t kInitialEvent = 0x0040;
inline constexpr uint16_t kInitialKeepMask = 0x0071;  // any of these keeps the input buffer
inline constexpr uint16_t kInitialNoDigits = 0x0100;
inline constexpr uint16_t kInitialNoLetters = 0x0200;
inline constexpr uint16_t kInitialPlainOnly = 0x0400;
inline constexpr uint16_t kInitialKeypadWithScanner = 0x0800;
inline constexpr uint16_t kInitialKeepSymbologies = 0x1000;
inline constexpr uint16_t kInitialScannerOffAtEnd = 0x2000;
inline constexpr uint16_t kInitialScannerOption = 0x4000;
inline constexpr uint16_t kInitialLookupDefault = 0x8000;

// Math operators (byte 0x11) and comparisons (byte 0x13).
enum class MathOperator : uint8_t { kNone = 0, kAdd = 1, kSubtract = 2, kMultiply = 3, kDivide = 4 };
enum class MathComparison : uint8_t {
  kNone = 0,
  kLess = 10,
  kLessEqual = 11,
  kGreater = 12,
  kGreaterEqual = 13,
  kEqual = 14,
  kNotEqual = 15,
};
// Operand kind (bytes 0x12 and 0x14): the operand item names a node.
inline constexpr uint8_t kOperandNode = 2;

// Property items of a collect node (and the first ones of a math node).
inline constexpr int kItemPrompt = 1;
inline constexpr int kItemSettings = 2;
inline constexpr int kItemValue = 3;
inline constexpr int kItemInitial = 4;
inline constexpr int kItemPicture = 5;
inline constexpr int kItemLookupFile = 6;
inline constexpr int kItemIndexFile = 7;
inline constexpr int kItemRange = 8;
inline constexpr int kItemSymbologies = 9;
inline constexpr int kItemDefault = 10;
inline constexpr int kMathItemOperand = 5;
inline constexpr int kMathItemCompareOperand = 6;

// The fields of a collect node's record that the job generator writes, as
// they stand when read. A node run works on such a copy, so that changes for
// one run leave the record alone. A math node reads the fields it shares
// with the collect node from here too.
struct CollectSettings {
  uint8_t data_type = 0;
  uint8_t capacity = 0;
  uint8_t display_flags = 0;
  uint16_t input_mode = 0;
  uint8_t verify_flags = 0;
  uint8_t clear_row = 0, clear_column = 0;
  uint8_t field_row = 0, field_column = 0;
  uint8_t fill_char = 0;
  uint16_t key_options = 0;
  uint8_t date_style = 0;
  uint8_t min_length = 0, max_length = 0;
  uint8_t lookup_flags = 0;
  uint8_t lookup_key_column = 0;
  uint8_t lookup_columns = 0;
  uint8_t lookup_separator = 0;
  uint16_t source_node = 0;
  uint8_t source_column = 0;
  uint16_t initial_data = 0;
};

// The fields only a math node's record has, where a collect node keeps its
// lookup settings.
struct MathSettings {
  uint8_t op = 0;
  uint8_t operand_kind = 0;
  uint8_t comparison = 0;
  uint8_t compare_kind = 0;
  uint8_t width = 0;
};

// A settings record in the data segment, read through the segment's
// accessors. The view does not check that the record lies in the job data;
// addresses wrap inside the segment as every access does.
class CollectSettingsView {
 public:
  CollectSettingsView(terminal::SegmentView ds, uint16_t address) : ds_(ds), address_(address) {}

  uint16_t address() const { return address_; }
  uint8_t Byte(uint16_t field) const { return ds_.Byte(At(field)); }
  uint16_t Word(uint16_t field) const { return ds_.Word(At(field)); }
  void SetByte(uint16_t field, uint8_t value) const { ds_.SetByte(At(field), value); }

  // The whole record as written by the job generator.
  CollectSettings Read() const {
    return CollectSettings{
        .data_type = Byte(kDataType),
        .capacity = Byte(kCapacity),
        .display_flags = Byte(kDisplayFlags),
        .input_mode = Word(kInputMode),
        .verify_flags = Byte(kVerifyFlags),
        .clear_row = Byte(kClearRow),
        .clear_column = Byte(kClearColumn),
        .field_row = Byte(kFieldRow),
        .field_column = Byte(kFieldColumn),
        .fill_char = Byte(kFillChar),
        .key_options = Word(kKeyOptions),
        .date_style = Byte(kDateStyle),
        .min_length = Byte(kMinLength),
        .max_length = Byte(kMaxLength),
        .lookup_flags = Byte(kLookupFlags),
        .lookup_key_column = Byte(kLookupKeyColumn),
        .lookup_columns = Byte(kLookupColumns),
        .lookup_separator = Byte(kLookupSeparator),
        .source_node = Word(kSourceNode),
        .source_column = Byte(kSourceColumn),
        .initial_data = Word(kInitialData),
    };
  }
  MathSettings ReadMath() const {
    return MathSettings{
        .op = Byte(kMathOperator),
        .operand_kind = Byte(kMathOperandKind),
        .comparison = Byte(kMathComparison),
        .compare_kind = Byte(kMathCompareKind),
        .width = Byte(kMathWidth),
    };
  }

  // Single fields, for the routines that read one or two.
  uint8_t data_type() const { return Byte(kDataType); }
  uint8_t capacity() const { return Byte(kCapacity); }
  uint8_t verify_flags() const { return Byte(kVerifyFlags); }
  uint8_t min_length() const { return Byte(kMinLength); }
  uint8_t max_length() const { return Byte(kMaxLength); }
  uint8_t lookup_flags() const { return Byte(kLookupFlags); }
  uint8_t lookup_key_column() const { return Byte(kLookupKeyColumn); }
  uint8_t lookup_columns() const { return Byte(kLookupColumns); }
  uint8_t lookup_separator() const { return Byte(kLookupSeparator); }

  // The fields the engine writes.
  int32_t match_position() const { return static_cast<int32_t>(Dword(kMatchPosition)); }
  void set_match_position(int32_t position) const { SetDword(kMatchPosition, static_cast<uint32_t>(position)); }
  uint8_t stored_length() const { return Byte(kStoredLength); }
  void set_stored_length(uint8_t length) const { SetByte(kStoredLength, length); }
  void clear_run_byte() const { SetByte(kClearedByte, 0); }
  void set_math_result_length(uint8_t length) const { SetByte(kMathWidth, length); }
  bool has_value() const { return (Byte(kStatus) & kStatusHasValue) != 0; }
  void set_has_value(bool value) const {
    uint8_t status = Byte(kStatus);
    SetByte(kStatus, static_cast<uint8_t>(value ? status | kStatusHasValue : status & ~kStatusHasValue));
  }

 private:
  uint16_t At(uint16_t field) const { return static_cast<uint16_t>(address_ + field); }
  uint32_t Dword(uint16_t field) const {
    uint32_t low = Word(field), high = Word(static_cast<uint16_t>(field + 2));
    return low | high << 16;
  }
  void SetDword(uint16_t field, uint32_t value) const {
    ds_.SetWord(At(field), static_cast<uint16_t>(value));
    ds_.SetWord(At(static_cast<uint16_t>(field + 2)), static_cast<uint16_t>(value >> 16));
  }

  terminal::SegmentView ds_;
  uint16_t address_;
};

}  // namespace engine::collect_settings
