/*
 * Reads, replaces and finds single fields of records in data files. Reading and replacing load the
 * record into the shared record buffer and locate the field by its span; a replacement is built in
 * memory and written to the file as the last step. Searching encodes the key as a byte pattern,
 * runs the file search from the stream's position, and turns the match offset into a record number
 * by counting line feeds. Offsets into the record buffer stay good only until the next call that
 * loads or empties it.
 */
#include "engine/files/field_access.h"

#include <algorithm>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/files/data_file.h"
#include "engine/files/record_fields.h"
#include "engine/files/record_store.h"

namespace engine {
namespace {

constexpr size_t kFoundTextLimit = 126;

// Failures return this offset rather than 0, so callers can read the result as text without a
// check. The record held in the buffer before is lost.
uint16_t EmptyRecordBuffer(Engine& engine) {
  engine.ds().SetByte(kRecordBuffer, 0);
  return kRecordBuffer;
}

uint16_t FieldOfRecord(Engine& engine, uint16_t record, int field, uint8_t separator) {
  if (record == 0) return EmptyRecordBuffer(engine);
  return GetFieldInPlace(engine, record, field, separator);
}

// Reads record n, replaces the field in the record buffer and writes the
// record back; nothing reaches the file before that last write.
template <typename ReadFn, typename ReplaceFn>
int ReplaceFieldOfRecord(Engine& engine, ReadFn read, ReplaceFn replace, int field, uint8_t separator,
                         std::string_view new_text) {
  // The read has to come first, because the next line takes its text from the buffer that the read
  // fills.
  if (read() == 0) return 0;
  std::optional<std::string> changed = ReplaceFieldInText(RecordBufferText(engine), field, separator, new_text);
  if (!changed) return 0;
  // The buffer takes the new text before the file does, so after a failed write it no longer
  // matches the record on disk.
  engine.ds().WriteText(kRecordBuffer, *changed);
  // Empty new text was refused above, so a success is at least 1 and 0 can only mean failure.
  return replace(*changed) == 0 ? 0 : static_cast<int>(new_text.size());
}

}  // namespace

// The cut writes a zero over the byte after the field, which destroys the separator there. After
// field 1 of "1,,5" is taken, the text reads "1" and its later fields can no longer be found.
uint16_t GetFieldInPlace(Engine& engine, uint16_t text, int field, uint8_t separator) {
  if (text == 0 || field < 1) return EmptyRecordBuffer(engine);
  std::string value = engine.ds().ReadText(text);
  std::optional<FieldSpan> span = FindFieldBySeparator(value, field, separator);
  // An empty field, such as field 2 of "1,,5", has a span of length 0 and is answered like a
  // missing one. The source text is not cut in that case.
  if (!span || span->length == 0) return EmptyRecordBuffer(engine);
  // Offsets of a text read from the segment stay inside it.
  engine.ds().SetByte(static_cast<uint16_t>(text + span->offset + span->length), 0);
  return static_cast<uint16_t>(text + span->offset);
}

std::optional<std::string> ReplaceFieldInText(std::string_view text, int field, uint8_t separator,
                                              std::string_view new_text) {
  if (field < 1 || new_text.empty()) return std::nullopt;
  std::optional<FieldSpan> span = FindFieldBySeparator(text, field, separator);
  // An empty field cannot be filled this way: field 2 of "1,,5" has length 0 and is refused.
  if (!span || span->length == 0) return std::nullopt;
  // The rest begins with the separator after the field, so that separator survives. Replacing
  // field 1 of "9,3" with "x" joins "", "x" and ",3" into "x,3".
  std::string_view rest = text.substr(span->offset + span->length);
  // The limit applies to the whole resulting record, not to the new text alone, and is checked
  // before anything is built.
  if (span->offset + rest.size() + new_text.size() > kRecordLimit) return std::nullopt;
  std::string changed(text.substr(0, span->offset));
  changed += new_text;
  changed += rest;
  return changed;
}

// The result points into the shared record buffer, so a caller that needs two fields must copy the
// first before reading the second.
uint16_t ReadField(Engine& engine, std::string_view file, uint32_t n, int field, uint8_t separator) {
  return FieldOfRecord(engine, ReadRecord(engine, file, n, false), field, separator);
}

uint16_t ReadFieldByName(Engine& engine, std::string_view record, uint32_t n, int field, uint8_t separator) {
  return FieldOfRecord(engine, ReadRecordByName(engine, record, n, false), field, separator);
}

int ReplaceField(Engine& engine, std::string_view file, uint32_t n, int field, uint8_t separator,
                 std::string_view new_text) {
  return ReplaceFieldOfRecord(
      engine, [&] { return ReadRecord(engine, file, n, false); },
      [&](const std::string& text) { return ReplaceRecord(engine, file, n, text); }, field, separator, new_text);
}

int ReplaceFieldByName(Engine& engine, std::string_view record, uint32_t n, int field, uint8_t separator,
                       std::string_view new_text) {
  // The frame is taken off by the read and put back by the write, so the field count sees only the
  // content: "[a,b]" is edited as "a,b" and stored as "[cc,b]".
  return ReplaceFieldOfRecord(
      engine, [&] { return ReadRecordByName(engine, record, n, false); },
      [&](const std::string& text) { return ReplaceRecordByName(engine, record, n, text); }, field, separator,
      new_text);
}

std::optional<std::vector<uint8_t>> BuildSeparatedPattern(std::string_view key, bool whole, int field, int fields,
                                                          uint8_t separator) {
  if (separator == 0 || key.size() > kSearchKeyLimit) return std::nullopt;
  std::vector<uint8_t> pattern;
  // Room for the length byte, which is filled in once a terminator has been added, because the
  // length counts it.
  pattern.push_back(0);
  pattern.insert(pattern.end(), key.begin(), key.end());
  // The terminator makes a prefix match impossible. For "12" in two fields, field 1 searches for
  // "12," and field 2 for "12" plus CR, since the last field is followed by the line end.
  if (whole) pattern.push_back(field < fields ? separator : '\r');
  // Set before the trailer is appended, so the length covers only the key and its terminator.
  pattern[0] = static_cast<uint8_t>(pattern.size() - 1);
  pattern.insert(pattern.end(), {0, separator, 0});
  return pattern;
}

std::optional<std::vector<uint8_t>> BuildFixedPattern(std::string_view key, bool whole, int field,
                                                      std::span<const uint8_t> widths) {
  // The field range must be checked before widths is indexed with field - 1 below.
  if (key.size() > kSearchKeyLimit || widths.size() > kFixedFieldLimit || field < 1 ||
      static_cast<size_t>(field) > widths.size()) {
    return std::nullopt;
  }
  std::vector<uint8_t> pattern;
  pattern.push_back(0);
  pattern.insert(pattern.end(), key.begin(), key.end());
  // Padding stops at the key limit even for a wider column. With width 4, a whole-field "ab" gets
  // two spaces and the length byte becomes 4; a key longer than its column is left as it is.
  size_t padded = std::min<size_t>(widths[static_cast<size_t>(field - 1)], kSearchKeyLimit);
  if (whole && key.size() < padded) pattern.insert(pattern.end(), padded - key.size(), ' ');
  pattern[0] = static_cast<uint8_t>(pattern.size() - 1);
  pattern.insert(pattern.end(), widths.begin(), widths.end());
  pattern.push_back(0);
  return pattern;
}

long SearchField(Engine& engine, uint16_t stream, std::string_view key, uint16_t flags, int field, int fields,
                 uint8_t separator) {
  std::optional<std::vector<uint8_t>> pattern =
      BuildSeparatedPattern(key, (flags & kSearchWholeField) != 0, field, fields, separator);
  if (!pattern) return -1;
  terminal::SeekResult found = SearchFileField(engine, stream, *pattern, static_cast<uint8_t>(field),
                                               static_cast<uint8_t>(fields), (flags & kSearchForward) != 0);
  return found.ok ? static_cast<long>(found.offset) : -1;
}

long SearchFixedField(Engine& engine, uint16_t stream, std::string_view key, uint16_t flags, int field,
                      std::span<const uint8_t> widths) {
  std::optional<std::vector<uint8_t>> pattern = BuildFixedPattern(key, (flags & kSearchWholeField) != 0, field, widths);
  if (!pattern) return -1;
  // The pattern builder has refused more than 16 widths by now, so the casts to a byte lose
  // nothing.
  terminal::SeekResult found = SearchFileField(engine, stream, *pattern, static_cast<uint8_t>(field),
                                               static_cast<uint8_t>(widths.size()), (flags & kSearchForward) != 0);
  return found.ok ? static_cast<long>(found.offset) : -1;
}

uint16_t FindRecord(Engine& engine, std::string_view file, std::string_view key, int field, int fields,
                    uint8_t separator, uint32_t first, uint16_t flags, std::string* text) {
  // Cleared before the first return, so each failure below leaves the caller with an empty text
  // instead of an old one.
  if (text != nullptr) text->clear();
  if (field == 0) field = 1;
  if (first == 0) first = 1;
  if (key.empty() || fields == 0 || separator == 0) return 0;
  uint16_t stream = OpenDataFile(engine, file, "rt", true);
  if (stream == 0) return 0;
  // From here on, each return closes the stream.
  StreamCloser closer(engine, stream);
  bool forward = (flags & kSearchForward) != 0;
  // Backward, the search starts at the end of the first record.
  if (!forward) ++first;
  // Going back from record 4 starts at the beginning of record 5, so record 4 itself is still
  // ahead of the search. Starting from the last record works too, since the seek may reach the
  // position just after it.
  if (SeekRecord(engine, stream, first) < 0) return 0;
  long match = SearchField(engine, stream, key, flags, field, fields, separator);
  if (match < 0) return 0;
  // Failing is the normal outcome here: the search runs out at the start of the file, and its
  // count is then the number of line feeds before the match. A match in record 4 has 3 of them,
  // which gives 3 + 1 = 4.
  terminal::SeekResult before = SearchFileByte(engine, stream, '\n', kRecordCountLimit, false);
  // 65535 line feeds before the match: its number does not fit.
  if (before.ok) return 0;
  if (text != nullptr) {
    // The count ran backward from the match, so the stream is put back there before the start of
    // the line is looked up.
    if (SeekFile(engine, stream, match, 0) < 0) return 0;
    terminal::SeekResult line_feed = SearchFileByte(engine, stream, '\n', 1, false);
    // The record starts one byte after the previous line feed. With "a,1" and "b,2" as lines of 5
    // bytes each, a match at 5 finds the line feed at 4 and starts at 5; with no line feed before
    // it, the match is in record 1, at offset 0.
    long start = line_feed.ok ? static_cast<long>(line_feed.offset) + 1 : 0;
    if (SeekFile(engine, stream, start, 0) < 0) return 0;
    *text = ReadFileLine(engine, stream, kFoundTextLimit).value_or("");
  }
  return static_cast<uint16_t>(before.count + 1);
}

}  // namespace engine
