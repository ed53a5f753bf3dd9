/*
 * Turns named settings lines into the bytes of a fixed-size node record and describes such a
 * record as text again. Both directions walk the same constant tables, which give each field its
 * offset, width, kind and known names, so a table entry changes encoding and description together.
 * A caller starts from DefaultSettings, passes those bytes to EncodeSettings, which looks up each
 * line and hands it to EncodeLine, and may then print them with DescribeSettings. Multi-byte
 * values are stored low byte first by Put and read back the same way by Get.
 */
#include "tools/jobgen/settings_fields.h"

#include <algorithm>
#include <cstdio>

namespace jobgen {
namespace {

using enum FieldKind;

// Shared by both records. Zero has no name here, and DescribeSettings leaves a zero field out.
constexpr NamedValue kDataTypes[] = {
    {"int16", 1}, {"int32", 2}, {"float", 3}, {"text", 4}, {"text_unranged", 5}};
// Display flags (0x02), bit numbers.
constexpr NamedValue kCollectDisplay[] = {
    {"prompt_home", 0}, {"clear", 2}, {"fixed_field", 4}, {"deferred_field", 5}, {"hidden", 6}};
// A subset of the collect names at the same bits. Here deferred_field is refused by name, though
// its bit can still be given as a number.
constexpr NamedValue kMathDisplay[] = {{"prompt_home", 0}, {"clear", 2}, {"fixed_field", 4}, {"hidden", 6}};
// Input mode (0x03).
constexpr NamedValue kCollectInput[] = {{"keypad", 0},   {"scanner", 1},      {"com_port", 2},
                                        {"date_time", 5}, {"lookup_line", 13}, {"event", 14}};
// Bit 14 of a two-byte field falls in the second byte: 1 << 14 is 0x4000, stored as 0x00 at 0x03
// and 0x40 at 0x04.
constexpr NamedValue kMathInput[] = {{"event", 14}};
// Verification flags (0x05).
constexpr NamedValue kCollectVerify[] = {{"picture", 0},   {"length", 1}, {"range", 2},    {"lookup", 3},
                                         {"qualifier", 4}, {"no_mark", 5}, {"no_alarm", 6}, {"accept", 7}};
// Bit 4 is called qualifier in a collect record, so the name depends on which table is searched.
constexpr NamedValue kMathVerify[] = {{"event", 4}};
// Key options (0x0B).
constexpr NamedValue kCollectKeys[] = {{"enter_required", 0}, {"no_links", 2}, {"arrows_special", 3},
                                       {"date", 4},           {"time", 5},     {"date_and_time", 6},
                                       {"hidden", 8},         {"empty_ok", 10}, {"pad", 11},
                                       {"repeat", 14}};
// Bit 8 is the lowest bit of the field's second byte, at 0x0C.
constexpr NamedValue kMathKeys[] = {{"hidden", 8}};
constexpr NamedValue kDateStyles[] = {{"mdy", 1}, {"dmy", 2}, {"ymd", 3}};
// Lookup flags (0x11).
constexpr NamedValue kLookupFlags[] = {{"first_line", 0}, {"after_match", 1}, {"whole", 3}, {"indexed", 7}};
// Initial-data word (0x1D).
constexpr NamedValue kCollectInitial[] = {
    {"current", 0},     {"default", 1},          {"preset_only", 2},  {"text", 4},
    {"node", 5},        {"event", 6},            {"no_digits", 8},    {"no_letters", 9},
    {"no_others", 10},  {"keypad_too", 11},      {"keep_symbologies", 12}, {"scanner_off", 13},
    {"scanner_option", 14}, {"lookup_default", 15}};
constexpr NamedValue kMathInitial[] = {{"current", 0}, {"default", 1}, {"preset_only", 2},
                                       {"text", 4},    {"node", 5},    {"event", 6}};
constexpr NamedValue kOperators[] = {{"none", 0}, {"add", 1}, {"subtract", 2}, {"multiply", 3}, {"divide", 4}};
// Serves both operand_kind and compare_kind in the math table.
constexpr NamedValue kOperandKinds[] = {{"number", 0}, {"node", 2}};
constexpr NamedValue kComparisons[] = {{"none", 0},    {"less", 10},          {"less_equal", 11}, {"greater", 12},
                                       {"greater_equal", 13}, {"equal", 14}, {"not_equal", 15}};

// The order here is the order of the description and of the names listed in an error. The entries
// cover 0x00 to 0x1E without gap or overlap; later bytes have no field name. An overlap would let
// one line overwrite another's bytes without being caught as set twice.
constexpr SettingsField kCollectFields[] = {
    {"data_type", 0x00, 1, kEnum, kDataTypes},
    {"capacity", 0x01, 1, kNumber, {}},
    {"display", 0x02, 1, kFlags, kCollectDisplay},
    {"input", 0x03, 2, kFlags, kCollectInput},
    {"verify", 0x05, 1, kFlags, kCollectVerify},
    {"clear_from", 0x06, 2, kPair, {}},
    {"field_position", 0x08, 2, kPair, {}},
    {"fill", 0x0A, 1, kChar, {}},
    {"key_options", 0x0B, 2, kFlags, kCollectKeys},
    {"date_style", 0x0D, 1, kEnum, kDateStyles},
    {"byte_0e", 0x0E, 1, kNumber, {}},
    {"length", 0x0F, 2, kPair, {}},
    {"lookup", 0x11, 1, kFlags, kLookupFlags},
    {"key_column", 0x12, 1, kNumber, {}},
    {"columns", 0x13, 1, kNumber, {}},
    {"separator", 0x14, 1, kChar, {}},
    {"match_position", 0x15, 4, kNumber, {}},
    {"byte_19", 0x19, 1, kNumber, {}},
    {"source_node", 0x1A, 2, kNodeRef, {}},
    {"source_column", 0x1C, 1, kNumber, {}},
    {"initial", 0x1D, 2, kFlags, kCollectInitial},
};

// From 0x11 to 0x15 the same offsets carry other fields than in a collect record, so bytes must be
// read with the table of their own record. Several bytes, such as 0x0A and 0x16, have no entry and
// cannot be set by a line.
constexpr SettingsField kMathFields[] = {
    {"data_type", 0x00, 1, kEnum, kDataTypes},
    {"capacity", 0x01, 1, kNumber, {}},
    {"display", 0x02, 1, kFlags, kMathDisplay},
    {"input", 0x03, 2, kFlags, kMathInput},
    {"verify", 0x05, 1, kFlags, kMathVerify},
    {"clear_from", 0x06, 2, kPair, {}},
    {"field_position", 0x08, 2, kPair, {}},
    {"key_options", 0x0B, 2, kFlags, kMathKeys},
    {"operator", 0x11, 1, kEnum, kOperators},
    {"operand_kind", 0x12, 1, kEnum, kOperandKinds},
    {"comparison", 0x13, 1, kEnum, kComparisons},
    {"compare_kind", 0x14, 1, kEnum, kOperandKinds},
    {"width", 0x15, 1, kNumber, {}},
    {"initial", 0x1D, 2, kFlags, kMathInitial},
};

// Must agree with the offset of match_position in the collect table, because DefaultSettings
// writes here without looking the field up.
constexpr uint8_t kMatchPositionOffset = 0x15;

// The result points into the table passed in, or is null when the name is absent, as it must be
// for a field without names.
const NamedValue* FindName(std::span<const NamedValue> names, std::string_view name) {
  auto it = std::find_if(names.begin(), names.end(), [name](const NamedValue& n) { return n.name == name; });
  return it == names.end() ? nullptr : &*it;
}

// Stores the low byte first: 0x4003 with width 2 becomes 0x03, then 0x40. There is no bounds
// check, so offset plus width must stay within the record; the table entries do.
void Put(SettingsBytes& bytes, int offset, int width, uint32_t value) {
  for (int i = 0; i < width; ++i) bytes[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of Put, with the same need for offset plus width to stay inside the bytes.
uint32_t Get(std::span<const uint8_t> bytes, int offset, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint32_t{bytes[static_cast<size_t>(offset + i)]} << (8 * i);
  return value;
}

std::string NameList(std::span<const NamedValue> names) {
  std::string list;
  for (const NamedValue& n : names) list += (list.empty() ? "" : ", ") + std::string(n.name);
  return list;
}

// A plain number of `width` bytes; -1 stands for all ones in a long.
std::optional<uint32_t> FitNumber(int64_t number, int width) {
  // In a four-byte field -1 is let through as all ones, the mark for no match yet. Narrower fields
  // refuse every negative number.
  if (width == 4 && number == -1) return 0xFFFFFFFFu;
  // The largest value is 255 for one byte and 65535 for two, so 256 does not fit a one-byte
  // capacity.
  uint64_t limit = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
  if (number < 0 || static_cast<uint64_t>(number) > limit) return std::nullopt;
  return static_cast<uint32_t>(number);
}

// Checks the number of values first, so the branches below may index them freely. After an error
// the bytes are not to be relied on: a pair whose second value is bad has already stored its
// first.
std::optional<SettingsError> EncodeLine(const SettingsField& field, const SettingLine& line,
                                        const NodeResolver& resolve, SettingsBytes& bytes) {
  const std::vector<SettingValue>& values = line.values;
  auto error = [](size_t offset, std::string message) { return SettingsError{offset, std::move(message)}; };
  std::string name(field.name);
  // Zero means one or more values, which holds for flags alone. A pair needs exactly two, other
  // kinds exactly one.
  size_t single = field.kind == kFlags ? 0 : (field.kind == kPair ? 2 : 1);
  if (values.empty() || (single != 0 && values.size() != single)) {
    return error(line.offset, name + " takes " + (single == 2 ? "two values" : single == 1 ? "one value" : "values"));
  }
  if (field.kind == kPair) {
    for (size_t i = 0; i < 2; ++i) {
      if (values[i].kind != SettingValue::Kind::kNumber || !FitNumber(values[i].number, 1)) {
        return error(values[i].offset, name + " takes two numbers of 0 to 255");
      }
      bytes[field.offset + i] = static_cast<uint8_t>(values[i].number);
    }
    return std::nullopt;
  }
  if (field.kind == kNodeRef) {
    std::optional<uint8_t> id;
    // A number leaves id empty, so it gets the same error as a name the resolver does not know.
    if (values[0].kind == SettingValue::Kind::kName) id = resolve(values[0].name);
    if (!id) return error(values[0].offset, name + " takes the name of a node of this job");
    // The id is one byte but the field is a word, so the high byte becomes zero.
    Put(bytes, field.offset, field.width, *id);
    return std::nullopt;
  }
  uint32_t value = 0;
  // Flags accumulate: keypad, scanner and event give 1 | 2 | 0x4000 = 0x4003. Other kinds have a
  // single value here, so the OR simply stores it.
  for (const SettingValue& v : values) {
    if (v.kind == SettingValue::Kind::kName) {
      const NamedValue* named = FindName(field.names, v.name);
      if (named == nullptr) {
        std::string known = field.names.empty() ? "a number" : NameList(field.names);
        return error(v.offset, "unknown " + name + " value '" + v.name + "' (known: " + known + ")");
      }
      // The table holds a bit number for flags but the finished value for an enum, so only flags
      // are shifted.
      value |= field.kind == kFlags ? 1u << named->value : named->value;
    } else {
      // A number need not match a named value; it just has to fit the width. For flags it is a
      // mask, not a bit number.
      std::optional<uint32_t> fit = FitNumber(v.number, field.width);
      if (!fit) return error(v.offset, name + " value " + std::to_string(v.number) + " does not fit its " +
                                            std::to_string(field.width) + "-byte field");
      value |= *fit;
    }
  }
  // Written only after every value has been accepted, and it replaces the whole field, including
  // any default.
  Put(bytes, field.offset, field.width, value);
  return std::nullopt;
}

}  // namespace

std::span<const SettingsField> SettingsFields(SettingsRecord record) {
  if (record == SettingsRecord::kCollect) return kCollectFields;
  return kMathFields;
}

// The pointer leads into a constant table and stays valid for the whole run. The same name may be
// known to one record and not to the other.
const SettingsField* FindSettingsField(SettingsRecord record, std::string_view name) {
  for (const SettingsField& field : SettingsFields(record)) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

SettingsBytes DefaultSettings(SettingsRecord record) {
  SettingsBytes bytes{};
  // All ones marks that no match exists yet; a zero would be an ordinary position. In a math
  // record the same offset belongs to another field, so it stays zero.
  if (record == SettingsRecord::kCollect) Put(bytes, kMatchPositionOffset, 4, 0xFFFFFFFFu);
  return bytes;
}

// Fields without a line keep what bytes held on entry. The first error ends the work, with earlier
// lines already applied.
std::optional<SettingsError> EncodeSettings(SettingsRecord record, const std::vector<SettingLine>& lines,
                                            const NodeResolver& resolve, SettingsBytes& bytes) {
  // These views refer to names in the constant tables, not to the lines, so they cannot dangle.
  std::vector<std::string_view> seen;
  for (const SettingLine& line : lines) {
    const SettingsField* field = FindSettingsField(record, line.field);
    if (field == nullptr) {
      std::string known;
      for (const SettingsField& f : SettingsFields(record)) known += (known.empty() ? "" : ", ") + std::string(f.name);
      return SettingsError{line.offset, "unknown settings field '" + line.field + "' (known: " + known + ")"};
    }
    // Without this check the later line would silently replace the earlier one, since encoding
    // overwrites the field.
    if (std::find(seen.begin(), seen.end(), field->name) != seen.end()) {
      return SettingsError{line.offset, "settings field " + line.field + " set twice"};
    }
    seen.push_back(field->name);
    if (auto error = EncodeLine(*field, line, resolve, bytes)) return error;
  }
  return std::nullopt;
}

// A longer span is accepted, but just the first kSettingsSize bytes are read.
std::string DescribeSettings(SettingsRecord record, std::span<const uint8_t> bytes) {
  if (bytes.size() < kSettingsSize) return "(short settings record)";
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  for (const SettingsField& field : SettingsFields(record)) {
    uint32_t value = Get(bytes, field.offset, field.width);
    // The unset match position is left out like a zero, so an untouched collect record reads as
    // all zero.
    if (value == 0 || (field.name == "match_position" && value == 0xFFFFFFFFu)) continue;
    std::string part(field.name);
    char number[24];
    switch (field.kind) {
      case kPair:
        // Get puts the first byte lowest: length 8, 14 is read as 0x0E08 and printed as 8, 14.
        std::snprintf(number, sizeof number, " %u, %u", value & 0xFF, value >> 8);
        part += number;
        break;
      case kChar:
        // Space and control characters would be invisible or ambiguous between the quotes, so they
        // are printed as numbers.
        if (value > ' ' && value < 0x7F) {
          part += std::string(" '") + static_cast<char>(value) + "'";
        } else {
          part.append(" ").append(std::to_string(value));
        }
        break;
      case kFlags: {
        std::string names;
        for (int bit = 0; bit < 8 * field.width; ++bit) {
          if ((value & (1u << bit)) == 0) continue;
          const NamedValue* named = nullptr;
          for (const NamedValue& n : field.names) {
            if (n.value == bit) named = &n;
          }
          // A bit without a name appears as its mask, the form a source line accepts: bit 3 of
          // display is printed as 8.
          names += (names.empty() ? " " : ", ") + (named ? std::string(named->name) : std::to_string(1u << bit));
        }
        part += names;
        break;
      }
      case kEnum: {
        const NamedValue* named = nullptr;
        for (const NamedValue& n : field.names) {
          if (n.value == value) named = &n;
        }
        part.append(" ").append(named ? std::string(named->name) : std::to_string(value));
        break;
      }
      case kNumber:
      case kNodeRef:
        part.append(" ").append(std::to_string(value));
        break;
    }
    add(part);
  }
  // Bytes that no field covers, such as the engine's status bytes.
  for (size_t at = 0; at < kSettingsSize; ++at) {
    bool covered = false;
    for (const SettingsField& field : SettingsFields(record)) {
      // A field covers offset up to but not including offset + width: 0x15 with width 4 takes 0x15
      // to 0x18.
      if (at >= field.offset && at < size_t{field.offset} + field.width) covered = true;
    }
    if (!covered && bytes[at] != 0) {
      char part[24];
      std::snprintf(part, sizeof part, "byte 0x%02zX %u", at, bytes[at]);
      add(part);
    }
  }
  return text.empty() ? "(all zero)" : text;
}

}  // namespace jobgen
