/*
 * Checks that the job generator's encoder and the engine's decoder agree on the layout of a
 * settings record. Encode turns named settings into bytes, copies them into a segment of emulated
 * memory and returns a view, through which the tests read the fields back. The record is placed
 * across the end of the segment, so the same tests cover the wrapping of addresses. One test takes
 * the collect node's fields, one the math node's, and one the fields that the engine itself
 * writes.
 */
#include "engine/core/collect_settings.h"

#include <gtest/gtest.h>

#include "terminal/firmware/memory.h"
#include "tools/jobgen/settings_fields.h"

namespace engine::collect_settings {
namespace {

using jobgen::SettingLine;
using jobgen::SettingValue;
using jobgen::SettingsRecord;

// The kind tells which member counts: a name leaves the number at 0, and a number leaves the text
// empty.
SettingValue Name(std::string name) { return SettingValue{SettingValue::Kind::kName, std::move(name), 0, 0}; }
SettingValue Number(int64_t number) { return SettingValue{SettingValue::Kind::kNumber, "", number, 0}; }

// Of the 41 bytes, fields 0x00 to 0x0F fill 0xFFF0 to 0xFFFF, and fields 0x10 to 0x28 continue at
// 0x0000 to 0x0018.
constexpr uint16_t kAt = 0xFFF0;  // the record wraps at the end of the segment

// The generator's encoding of a settings block, read back by the engine's
// decode: the two tables agree on every field.
CollectSettingsView Encode(terminal::Memory& memory, SettingsRecord record, const std::vector<SettingLine>& lines) {
  // The lines are applied over the generator's defaults, so a field that no line names still has a
  // defined value to check.
  jobgen::SettingsBytes bytes = jobgen::DefaultSettings(record);
  // Stands in for the job's node names: only "Barcode" is known, as node 44, the number the tests
  // expect in source_node.
  auto resolve = [](const std::string& name) -> std::optional<uint8_t> {
    return name == "Barcode" ? std::optional<uint8_t>(44) : std::nullopt;
  };
  // The message is read only when the check fails, so an empty result is never dereferenced. The
  // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  auto error = jobgen::EncodeSettings(record, lines, resolve, bytes);
  EXPECT_FALSE(error.has_value()) << error->message;
  terminal::SegmentView ds(memory, 0x1000);
  // The cast makes the copy wrap as the view does: byte 16 goes to 0xFFF0 + 16 = 0x10000, which
  // becomes 0x0000.
  for (size_t i = 0; i < bytes.size(); ++i) ds.SetByte(static_cast<uint16_t>(kAt + i), bytes[i]);
  return CollectSettingsView(ds, kAt);
}

TEST(CollectSettingsTest, DecodesEveryFieldTheGeneratorWrites) {
  terminal::Memory memory;
  // The generator's names are not always those of the engine's constants: "hidden" under display
  // is kDisplayNothing, and "event" under input is kInputFromJob.
  CollectSettingsView view = Encode(
      memory, SettingsRecord::kCollect,
      {
          {"data_type", 0, {Name("text")}},
          {"capacity", 0, {Number(33)}},
          {"display", 0, {Name("prompt_home"), Name("clear"), Name("fixed_field"), Name("deferred_field"),
                          Name("hidden")}},
          {"input", 0, {Name("keypad"), Name("scanner"), Name("com_port"), Name("lookup_line"), Name("event")}},
          {"verify", 0, {Name("picture"), Name("length"), Name("range"), Name("lookup"), Name("qualifier"),
                         Name("no_mark"), Name("no_alarm"), Name("accept")}},
          {"clear_from", 0, {Number(3), Number(4)}},
          {"field_position", 0, {Number(5), Number(6)}},
          {"fill", 0, {Number('_')}},
          {"key_options", 0, {Name("enter_required"), Name("no_links"), Name("arrows_special"), Name("date"),
                              Name("time"), Name("date_and_time"), Name("hidden"), Name("empty_ok"), Name("pad"),
                              Name("repeat")}},
          {"date_style", 0, {Name("ymd")}},
          {"length", 0, {Number(8), Number(14)}},
          {"lookup", 0, {Name("first_line"), Name("after_match"), Name("whole"), Name("indexed")}},
          {"key_column", 0, {Number(2)}},
          {"columns", 0, {Number(10)}},
          {"separator", 0, {Number(';')}},
          {"source_node", 0, {Name("Barcode")}},
          {"source_column", 0, {Number(7)}},
          {"initial", 0, {Name("current"), Name("default"), Name("preset_only"), Name("text"), Name("node"),
                          Name("event"), Name("no_digits"), Name("no_letters"), Name("no_others"),
                          Name("keypad_too"), Name("keep_symbologies"), Name("scanner_off"),
                          Name("scanner_option"), Name("lookup_default")}},
      });
  CollectSettings s = view.Read();
  EXPECT_EQ(s.data_type, static_cast<uint8_t>(DataType::kText));
  EXPECT_EQ(s.capacity, 33);
  EXPECT_EQ(s.display_flags, kDisplayPromptHome | kDisplayClear | kDisplayFixedField | kDisplayDeferredField |
                                 kDisplayNothing);
  // The bits add up to 0x6007; kInputDateTime is not among the names given, so 0x0020 must stay
  // clear.
  EXPECT_EQ(s.input_mode, kInputKeypad | kInputScanner | kInputComPort | kInputLookupLine | kInputFromJob);
  // The eight names together fill the whole byte, and the next check shows that the engine's eight
  // constants do so too.
  EXPECT_EQ(s.verify_flags, 0xFF);
  EXPECT_EQ(s.verify_flags, kVerifyPicture | kVerifyLength | kVerifyRange | kVerifyLookup | kVerifyQualifier |
                                kVerifyNoMark | kVerifyNoAlarm | kVerifyAccept);
  // The four coordinates all differ, so swapped fields would show. The typed braces give both
  // pairs the same type for the comparison.
  EXPECT_EQ(std::make_pair(s.clear_row, s.clear_column), std::make_pair(uint8_t{3}, uint8_t{4}));
  EXPECT_EQ(std::make_pair(s.field_row, s.field_column), std::make_pair(uint8_t{5}, uint8_t{6}));
  EXPECT_EQ(s.fill_char, '_');
  EXPECT_EQ(s.key_options, kKeyEnterRequired | kKeyNoLinkKeys | kKeyControlKeysSpecial | kKeyGenerateDate |
                               kKeyGenerateTime | kKeyGenerateDateTime | kKeyHidden | kKeyEmptyAccepted | kKeyPad |
                               kKeyRepeatLast);
  EXPECT_EQ(s.date_style, kDateYearFirst);
  // These two neighbours lie on either side of the wrap: the minimum at 0xFFFF, the maximum at
  // 0x0000.
  EXPECT_EQ(std::make_pair(s.min_length, s.max_length), std::make_pair(uint8_t{8}, uint8_t{14}));
  EXPECT_EQ(s.lookup_flags, kLookupFromFirstLine | kLookupAfterMatch | kLookupWholeColumn | kLookupIndexed);
  EXPECT_EQ(s.lookup_key_column, 2);
  EXPECT_EQ(s.lookup_columns, 10);
  EXPECT_EQ(s.lookup_separator, ';');
  EXPECT_EQ(s.source_node, 44);
  EXPECT_EQ(s.source_column, 7);
  EXPECT_EQ(s.initial_data, kInitialCurrent | kInitialDefault | kInitialPresetOnly | kInitialText | kInitialNode |
                                kInitialEvent | kInitialNoDigits | kInitialNoLetters | kInitialPlainOnly |
                                kInitialKeypadWithScanner | kInitialKeepSymbologies | kInitialScannerOffAtEnd |
                                kInitialScannerOption | kInitialLookupDefault);
  // No line sets these two; they come from the generator's defaults, which must already mean "no
  // match" and "no value" to the engine.
  EXPECT_EQ(view.match_position(), kNoMatch);
  EXPECT_FALSE(view.has_value());
}

TEST(CollectSettingsTest, DecodesTheMathFields) {
  terminal::Memory memory;
  // Uses the math node's own vocabulary: "event" under verify sets the bit that the collect record
  // calls "qualifier".
  CollectSettingsView view = Encode(memory, SettingsRecord::kMath,
                                    {
                                        {"data_type", 0, {Name("float")}},
                                        {"display", 0, {Name("fixed_field")}},
                                        {"input", 0, {Name("event")}},
                                        {"verify", 0, {Name("event")}},
                                        {"key_options", 0, {Name("hidden")}},
                                        {"operator", 0, {Name("multiply")}},
                                        {"operand_kind", 0, {Name("node")}},
                                        {"comparison", 0, {Name("greater_equal")}},
                                        {"compare_kind", 0, {Name("number")}},
                                        {"width", 0, {Number(9)}},
                                        {"initial", 0, {Name("text"), Name("default")}},
                                    });
  // Both decoders run over the same bytes. Read serves the shared fields only; its lookup fields
  // would hold the operator and operand kinds here, for example lookup_flags = 3 for multiply, so
  // they are not compared.
  CollectSettings s = view.Read();
  MathSettings m = view.ReadMath();
  EXPECT_EQ(s.data_type, static_cast<uint8_t>(DataType::kFloat32));
  EXPECT_EQ(s.display_flags, kDisplayFixedField);
  EXPECT_EQ(s.input_mode, kInputFromJob);
  EXPECT_EQ(s.verify_flags, kVerifyQualifier);
  EXPECT_EQ(s.key_options, kKeyHidden);
  EXPECT_EQ(m.op, static_cast<uint8_t>(MathOperator::kMultiply));
  EXPECT_EQ(m.operand_kind, kOperandNode);
  EXPECT_EQ(m.comparison, static_cast<uint8_t>(MathComparison::kGreaterEqual));
  // "number" is stored as 0, and only the value 2 marks an operand that names a node.
  EXPECT_EQ(m.compare_kind, 0);
  EXPECT_EQ(m.width, 9);
  // 0x0010 | 0x0002 = 0x0012, whatever the order of the names in the line.
  EXPECT_EQ(s.initial_data, kInitialText | kInitialDefault);
}

TEST(CollectSettingsTest, EngineFieldsWriteOnlyTheirBytes) {
  terminal::Memory memory;
  CollectSettingsView view = Encode(memory, SettingsRecord::kCollect, {{"source_node", 0, {Name("Barcode")}}});
  // Four different bytes, so swapped words or bytes would show: 0x0304 goes to field 0x15 and
  // 0x0102 to field 0x17.
  view.set_match_position(0x01020304);
  EXPECT_EQ(view.match_position(), 0x01020304);
  view.set_match_position(kNoMatch);
  view.set_stored_length(13);
  view.set_has_value(true);
  EXPECT_EQ(view.match_position(), kNoMatch);
  EXPECT_EQ(view.stored_length(), 13);
  EXPECT_TRUE(view.has_value());
  // Compares the whole byte, since has_value looks at bit 0 alone and would not notice a change in
  // the others.
  EXPECT_EQ(view.Byte(kStatus), kStatusHasValue);
  EXPECT_EQ(view.Read().source_node, 44);  // the neighbours of the match position are untouched
  // Byte 0x19 lies between the match position (0x15 to 0x18) and source_node (0x1A). Writing -1
  // filled the position with 0xFF, so a write that ran too far would leave 0xFF here.
  EXPECT_EQ(view.Byte(0x19), 0);
}

}  // namespace
}  // namespace engine::collect_settings
