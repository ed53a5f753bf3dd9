// The settings records of collect and math nodes (property item 2), field by
// field with named flag bits and named values, so that job sources write
// "input keypad, scanner" rather than a word of bits. One table per record;
// encoding and the listing's description both read it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/jobgen/job_source.h"

namespace jobgen {

// CollectSettings is 41 bytes; MathSettings shares its layout where the two
// meet and is written with the same size.
inline constexpr size_t kSettingsSize = 41;
using SettingsBytes = std::array<uint8_t, kSettingsSize>;

enum class SettingsRecord : uint8_t { kCollect, kMath };

enum class FieldKind : uint8_t {
  kNumber,   // unsigned (or -1 for a long) of the field's width
  kChar,     // one character, written 'c' or as a number
  kFlags,    // named bits, or numbers ORed in
  kEnum,     // one named value, or a number
  kPair,     // two bytes: row, column (or minimum, maximum)
  kNodeRef,  // a node name; its id as a word
};

struct NamedValue {
  std::string_view name;
  uint16_t value;  // a bit number for kFlags, the value for kEnum
};

struct SettingsField {
  std::string_view name;
  uint8_t offset;
  uint8_t width;  // bytes: 1, 2 or 4 (2 for a pair)
  FieldKind kind;
  std::span<const NamedValue> names;
};

std::span<const SettingsField> SettingsFields(SettingsRecord record);
const SettingsField* FindSettingsField(SettingsRecord record, std::string_view name);

// The record's bytes before any line: zeros, with the collect node's match
// position at -1 (no match yet).
SettingsBytes DefaultSettings(SettingsRecord record);

// Gives the id of a node named in a kNodeRef field, or nullopt.
using NodeResolver = std::function<std::optional<uint8_t>(const std::string&)>;

struct SettingsError {
  size_t offset = 0;
  std::string message;
};

// Applies the lines in order to `bytes`. Refuses an unknown field, a field
// set twice, an unknown name and a number too wide for its field.
std::optional<SettingsError> EncodeSettings(SettingsRecord record, const std::vector<SettingLine>& lines,
                                            const NodeResolver& resolve, SettingsBytes& bytes);

// "data_type text, capacity 16, ..." for the fields that are not zero.
std::string DescribeSettings(SettingsRecord record, std::span<const uint8_t> bytes);

}  // namespace jobgen
