// Fields of a record text: the field finder with its delimiter sets, fixed
// width fields, and padding and copying of fields. All of it works on texts
// in memory; the field operations on data files build on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class Engine;

struct FieldSpan {
  size_t offset = 0;
  size_t length = 0;
};

// Field `field` (from 1) of `text` (its characters up to, not including, its
// NUL). The separators are texts of which only the first character counts;
// nullopt stands for a null pointer, which differs from an empty text:
//   neither separator has a first character: ",", ";", TAB, space, LF, CR, NUL
//   otherwise: the first characters that exist, then "," for a null field
//   separator, LF for a null record separator, then CR and NUL.
// nullopt when the text is empty, begins with CR or LF, `field` is below 1,
// or the field is not ended by a delimiter before the first LF or NUL.
std::optional<FieldSpan> FindField(std::string_view text, int field, std::optional<std::string_view> field_separator,
                                   std::optional<std::string_view> record_separator);
// The same with one separator character and a null record separator; the
// character 0 selects the default set.
std::optional<FieldSpan> FindFieldBySeparator(std::string_view text, int field, uint8_t separator);

// One more than the maximum length of collect node `node` (byte 0x10 of its
// settings); 1 when the node has no settings.
int16_t GetFieldWidth(Engine& engine, int16_t node);
// Field `field` of a fixed-width record whose field list (node ids) is
// `fields`: its offset is the sum of the widths before it. nullopt when
// `field` is below 1 or the list is shorter.
std::optional<FieldSpan> FindFixedField(Engine& engine, std::span<const uint8_t> fields, int field);
// `text` with spaces appended up to the field width of `node`; a text that
// long or longer is returned as it is.
std::string PadField(Engine& engine, int node, std::string text);
// A copy of field `field` (FindFieldBySeparator), nullopt when there is none.
std::optional<std::string> CopyField(std::string_view text, int field, uint8_t separator);

}  // namespace engine
