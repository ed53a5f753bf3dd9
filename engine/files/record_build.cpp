// Building a record from its field nodes and handing a record's fields back
// to them; the record frame.
#include <algorithm>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/files/node_values.h"
#include "engine/files/record_defs.h"
#include "engine/files/record_fields.h"
#include "engine/files/record_store.h"

namespace engine {
namespace {

// One field's text is built in the input buffer.
constexpr size_t kFieldTextLimit = kInputBufferSize - 1;

// The result points into the caller's string and is valid only as long as that string. A missing
// separator has to stay nullopt, since FindField treats it differently from an empty one.
std::optional<std::string_view> View(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Field i (from 0) of a fixed-width record: its width, without trailing
// spaces; a line end is never part of it.
std::string FixedField(Engine& engine, const RecordDef& def, size_t i, std::string_view record) {
  // FindFixedField counts from 1, hence i + 1. A record that ends before the field's offset gives
  // an empty text: "123\n" has 4 characters, so a field at offset 14 is empty.
  std::optional<FieldSpan> span = FindFixedField(engine, def.fields, static_cast<int>(i + 1));
  if (!span || span->offset >= record.size()) return {};
  std::string_view field = record.substr(span->offset, span->length);
  // The line end is cut before the spaces are trimmed; otherwise spaces in front of it would not
  // be trailing and would stay.
  field = field.substr(0, field.find_first_of("\r\n"));
  size_t last = field.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1));
}

}  // namespace

uint16_t BuildRecord(Engine& engine, int16_t record_id) {
  terminal::SegmentView ds = engine.ds();
  // Emptied before anything can fail, so a refused record leaves an empty buffer rather than the
  // previous record.
  ds.SetByte(kRecordBuffer, 0);
  RecordDef def = LoadRecordDef(engine, record_id);
  // A missing field list ends here with the empty buffer. A list that is present but empty goes on
  // and yields the record separator alone.
  if (!def.has_field_list) return kRecordBuffer;
  bool fixed = def.fixed();
  std::string record;
  for (size_t i = 0; i < def.fields.size(); ++i) {
    uint8_t node = def.fields[i];
    std::string field = GetNodeValueText(engine, node).substr(0, kFieldTextLimit);
    if (fixed) field = PadField(engine, node, std::move(field));
    ds.WriteText(kInputBuffer, std::string_view(field).substr(0, kFieldTextLimit));
    // Separators stand between fields only, and a fixed layout has none because the padded widths
    // already mark the borders.
    if (i > 0 && !fixed) record += def.FieldSeparatorText();
    record += field;
    if (record.size() > kRecordLimit) return 0;
  }
  record += def.RecordSeparatorText();
  // The check in the loop did not count the record separator, so the size is tested again before
  // the buffer is written.
  if (record.size() > kRecordLimit) return 0;
  ds.WriteText(kRecordBuffer, record);
  return kRecordBuffer;
}

void StoreRecordFields(Engine& engine, int16_t record_id) {
  RecordDef def = LoadRecordDef(engine, record_id);
  std::string record = RecordBufferText(engine);
  // With nothing to hand back the nodes keep their values; past this point each listed node is
  // overwritten.
  if (def.fields.empty() || record.empty()) return;
  bool fixed = def.fixed();
  for (size_t i = 0; i < def.fields.size(); ++i) {
    std::string field;
    if (fixed) {
      field = FixedField(engine, def, i, record);
    } else if (std::optional<FieldSpan> span = FindField(record, static_cast<int>(i + 1), View(def.field_separator),
                                                         View(def.record_separator))) {
      field = record.substr(span->offset, span->length);
    }
    // A field that was not found is stored as an empty text, which makes a number 0 and a text
    // empty, so no value of an earlier record remains.
    SetNodeValueFromText(engine, def.fields[i], field);
  }
}

std::optional<std::string> AddRecordFrame(Engine& engine, std::string text, int record_id) {
  if (record_id == 0) return text;
  RecordDef def = LoadRecordDef(engine, record_id);
  // The text already includes its record separator, which is taken off and put back below, so only
  // the prefix and suffix add to the size.
  if (text.size() + def.prefix.size() + def.suffix.size() > kRecordLimit) return std::nullopt;
  std::string framed = def.prefix + text;
  if (!def.suffix.empty()) {
    const std::string& separator = def.RecordSeparatorText();
    // The suffix belongs in front of the record separator, so the end of the text is cut by the
    // separator's length without comparing it: "A,B\n" becomes "[A,B", then "[A,B]\n". The minimum
    // keeps the unsigned subtraction from wrapping when the text is shorter.
    framed.resize(framed.size() - std::min(separator.size(), framed.size()));
    framed += def.suffix;
    framed += separator;
  }
  return framed;
}

std::string StripRecordFrame(Engine& engine, std::string text, int record_id) {
  if (record_id == 0) return text;
  RecordDef def = LoadRecordDef(engine, record_id);
  // Prefix and suffix are removed independently, so a record that carries only one of them loses
  // just that one.
  if (!def.prefix.empty() && text.starts_with(def.prefix)) text.erase(0, def.prefix.size());
  const std::string& separator = def.RecordSeparatorText();
  // The size test also keeps the unsigned subtraction for the position from wrapping. For "A,B]\n"
  // the position is 5 - 1 - 1 = 3, where the bracket stands.
  if (!def.suffix.empty() && text.size() >= def.suffix.size() + separator.size()) {
    size_t at = text.size() - def.suffix.size() - separator.size();
    if (text.compare(at, def.suffix.size(), def.suffix) == 0) {
      text.resize(at);
      text += separator;
    }
  }
  return text;
}

}  // namespace engine
