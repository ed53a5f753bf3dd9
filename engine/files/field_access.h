// One field of a record in a data file, read or replaced in place, and the
// search of a data file for the record whose field holds a key, through the
// file system's field search. Fields are counted from 1 and separated by one
// character (0: the field finder's default set).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;

// Search flags.
inline constexpr uint16_t kSearchForward = 0x0001;
inline constexpr uint16_t kSearchWholeField = 0x0002;

// Search keys have at most 32 characters; fixed-width records at most 16 fields.
inline constexpr size_t kSearchKeyLimit = 32;
inline constexpr size_t kFixedFieldLimit = 16;

// The text at `text` cut after field `field`: the offset of the field's
// first character. The empty record buffer (its offset) when the text is
// null, `field` is 0, or the field is missing or empty.
uint16_t GetFieldInPlace(Engine& engine, uint16_t text, int field, uint8_t separator);
// `text` with field `field` replaced by `new_text`; nullopt when the field
// is missing or empty, `new_text` is empty, or the result would pass 1025
// characters.
std::optional<std::string> ReplaceFieldInText(std::string_view text, int field, uint8_t separator,
                                              std::string_view new_text);

// Field `field` of record n (the record's frame stripped): an offset in the
// record buffer, the empty text when the record or the field is missing.
uint16_t ReadField(Engine& engine, std::string_view file, uint32_t n, int field, uint8_t separator);
uint16_t ReadFieldByName(Engine& engine, std::string_view record, uint32_t n, int field, uint8_t separator);
// Replaces field `field` of record n: the length of `new_text`, or 0 with
// the file unchanged.
int ReplaceField(Engine& engine, std::string_view file, uint32_t n, int field, uint8_t separator,
                 std::string_view new_text);
int ReplaceFieldByName(Engine& engine, std::string_view record, uint32_t n, int field, uint8_t separator,
                       std::string_view new_text);

// The field search service's pattern: separated fields (key length, key,
// 0, separator, 0; a whole-field key carries its terminator: the separator,
// or CR on the last field) or fixed-width fields (key length, key, one width
// per field, 0; a whole-field key is padded with spaces to its field's
// width). nullopt for a key of more than 32 characters, a separator 0, more
// than 16 fixed fields or a field outside them.
std::optional<std::vector<uint8_t>> BuildSeparatedPattern(std::string_view key, bool whole, int field, int fields,
                                                          uint8_t separator);
std::optional<std::vector<uint8_t>> BuildFixedPattern(std::string_view key, bool whole, int field,
                                                      std::span<const uint8_t> widths);

// From the stream's position: the offset of the nearest matching field, the
// stream left there; -1 when there is none.
long SearchField(Engine& engine, uint16_t stream, std::string_view key, uint16_t flags, int field, int fields,
                 uint8_t separator);
long SearchFixedField(Engine& engine, uint16_t stream, std::string_view key, uint16_t flags, int field,
                      std::span<const uint8_t> widths);

// The number of the first record from `first` (forward) or back from
// `first` (backward, `first` included) whose field matches `key`; 0 when
// none does (and for a match beyond record 65535, which no number
// reaches). `text`, when given, receives the record's first 126
// characters, or the empty text.
uint16_t FindRecord(Engine& engine, std::string_view file, std::string_view key, int field, int fields,
                    uint8_t separator, uint32_t first, uint16_t flags, std::string* text = nullptr);

}  // namespace engine
