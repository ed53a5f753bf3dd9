/*
 * Checks that settings lines encode to the right bytes, that bad lines are refused with a useful
 * message, and that a record reads back as text. Small builders make the lines and values by hand,
 * with source offsets of zero, so no parser is involved. The tables of cases go through
 * EncodeSettings with a stub resolver, and the last test feeds its encoded bytes on to
 * DescribeSettings.
 */
#include "tools/jobgen/settings_fields.h"

#include <gtest/gtest.h>

namespace jobgen {
namespace {

SettingLine Line(std::string field, std::vector<SettingValue> values) {
  return SettingLine{std::move(field), 0, std::move(values)};
}
SettingValue Name(std::string name) { return SettingValue{SettingValue::Kind::kName, std::move(name), 0, 0}; }
SettingValue Number(int64_t number) { return SettingValue{SettingValue::Kind::kNumber, "", number, 0}; }

// Knows a single node, so one name tests success and any other tests the refusal.
std::optional<uint8_t> Resolve(const std::string& name) {
  if (name == "Barcode") return uint8_t{44};
  return std::nullopt;
}

// The expected bytes follow from the bit numbers. For display, bits 2, 4 and 5 give 4 + 16 + 32 =
// 0x34; for verify, bits 1, 5, 6 and 7 give 2 + 32 + 64 + 128 = 0xE2. Names from bit 8 up show in
// the second byte, as lookup_default at bit 15 does with 0x80 at 0x1E.
TEST(SettingsFieldsTest, NamedFieldsLandAtTheirOffsets) {
  struct Case {
    SettingsRecord record;
    SettingLine line;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value
  } cases[] = {
      {SettingsRecord::kCollect, Line("data_type", {Name("text")}), {{0x00, 4}}},
      {SettingsRecord::kCollect, Line("display", {Name("clear"), Name("fixed_field"), Name("deferred_field")}),
       {{0x02, 0x34}}},
      {SettingsRecord::kCollect, Line("input", {Name("keypad"), Name("scanner"), Name("event")}),
       {{0x03, 0x03}, {0x04, 0x40}}},
      {SettingsRecord::kCollect, Line("verify", {Name("length"), Name("no_mark"), Name("no_alarm"), Name("accept")}),
       {{0x05, 0xE2}}},
      {SettingsRecord::kCollect, Line("field_position", {Number(1), Number(2)}), {{0x08, 1}, {0x09, 2}}},
      {SettingsRecord::kCollect, Line("fill", {Number('_')}), {{0x0A, '_'}}},
      {SettingsRecord::kCollect, Line("key_options", {Name("enter_required"), Name("time")}), {{0x0B, 0x21}}},
      {SettingsRecord::kCollect, Line("length", {Number(8), Number(14)}), {{0x0F, 8}, {0x10, 14}}},
      {SettingsRecord::kCollect, Line("lookup", {Name("first_line"), Name("whole")}), {{0x11, 0x09}}},
      {SettingsRecord::kCollect, Line("match_position", {Number(0)}), {{0x15, 0}, {0x18, 0}}},
      {SettingsRecord::kCollect, Line("source_node", {Name("Barcode")}), {{0x1A, 44}, {0x1B, 0}}},
      {SettingsRecord::kCollect, Line("initial", {Name("node"), Name("preset_only"), Name("lookup_default")}),
       {{0x1D, 0x24}, {0x1E, 0x80}}},
      {SettingsRecord::kMath, Line("operator", {Name("divide")}), {{0x11, 4}}},
      {SettingsRecord::kMath, Line("comparison", {Name("not_equal")}), {{0x13, 15}}},
      {SettingsRecord::kMath, Line("verify", {Name("event")}), {{0x05, 0x10}}},
  };
  for (const Case& c : cases) {
    // Starting from the defaults makes the match_position case meaningful: its zero has to replace
    // bytes that were 0xFF.
    SettingsBytes bytes = DefaultSettings(c.record);
    std::optional<SettingsError> error = EncodeSettings(c.record, {c.line}, Resolve, bytes);
    ASSERT_FALSE(error.has_value()) << c.line.field << ": " << error->message;
    // Just the listed offsets are compared, so a stray write elsewhere would go unnoticed.
    for (auto [offset, value] : c.bytes) EXPECT_EQ(bytes[offset], value) << c.line.field << " +" << offset;
  }
}

TEST(SettingsFieldsTest, CollectMatchPositionStartsAtNone) {
  SettingsBytes bytes = DefaultSettings(SettingsRecord::kCollect);
  // The first and last byte of the four-byte field stand for the whole of it.
  EXPECT_EQ(bytes[0x15], 0xFF);
  EXPECT_EQ(bytes[0x18], 0xFF);
  EXPECT_EQ(DefaultSettings(SettingsRecord::kMath)[0x15], 0);
}

// One case for each kind of refusal: unknown field, a field of the other record, unknown name, too
// large a number, wrong count, unknown node and a repeated field. In the last one both lines are
// valid alone, so the error comes from the repetition.
TEST(SettingsFieldsTest, RefusesWhatDoesNotFit) {
  struct Case {
    SettingsRecord record;
    std::vector<SettingLine> lines;
    const char* message;
  } cases[] = {
      {SettingsRecord::kCollect, {Line("colour", {Name("red")})}, "unknown settings field 'colour'"},
      {SettingsRecord::kMath, {Line("lookup", {Name("whole")})}, "unknown settings field 'lookup'"},
      {SettingsRecord::kCollect, {Line("display", {Name("loud")})}, "unknown display value 'loud'"},
      {SettingsRecord::kCollect, {Line("capacity", {Number(256)})}, "does not fit its 1-byte field"},
      {SettingsRecord::kCollect, {Line("length", {Number(8)})}, "takes two values"},
      {SettingsRecord::kCollect, {Line("source_node", {Name("Nowhere")})}, "takes the name of a node"},
      {SettingsRecord::kCollect, {Line("fill", {Number('_')}), Line("fill", {Number('.')})}, "set twice"},
  };
  for (const Case& c : cases) {
    SettingsBytes bytes{};
    std::optional<SettingsError> error = EncodeSettings(c.record, c.lines, Resolve, bytes);
    ASSERT_TRUE(error.has_value()) << c.message;
    // The expected text is a fragment, because the full message may go on with a list of known
    // names.
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
  }
}

TEST(SettingsFieldsTest, DescriptionNamesTheFields) {
  SettingsBytes bytes = DefaultSettings(SettingsRecord::kCollect);
  ASSERT_FALSE(EncodeSettings(SettingsRecord::kCollect,
                              {Line("data_type", {Name("text")}), Line("capacity", {Number(16)}),
                               Line("input", {Name("keypad"), Name("scanner")}), Line("fill", {Number('_')})},
                              Resolve, bytes));
  // Set directly, since no collect field covers 0x23 and so no line can reach it.
  bytes[0x23] = 1;  // the engine's status byte
  // Fields come in table order, followed by uncovered bytes. The match position is still all ones
  // here and must not appear.
  EXPECT_EQ(DescribeSettings(SettingsRecord::kCollect, bytes),
            "data_type text; capacity 16; input keypad, scanner; fill '_'; byte 0x23 1");
}

}  // namespace
}  // namespace jobgen
