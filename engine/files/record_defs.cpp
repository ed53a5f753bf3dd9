/*
 * Reads record definitions and the record index out of the job's properties and switches the write
 * of single records on and off. Property access goes through Item; LoadRecordDef copies the texts
 * it finds into a host structure, so later changes in the data segment do not reach a loaded
 * definition. The lookups search one index text and answer with an id, where 0 means not found.
 * The disabled bit lives in the definition's settings byte or, without one, in the engine's
 * switches, and reading and writing must choose between the two in the same way.
 */
#include "engine/files/record_defs.h"

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {
namespace {

constexpr int kItemRecordSeparator = 1;
constexpr int kItemFieldSeparator = 2;
constexpr int kItemPrefix = 3;
constexpr int kItemSuffix = 4;
constexpr int kItemFields = 5;
constexpr int kItemName = 7;
constexpr int kItemFile = 8;
constexpr int kItemSettings = 9;
// These two items belong to id 0 only; under a record definition's id the same numbers are the
// field separator and the prefix.
constexpr int kItemIndex = 2;
constexpr int kItemDefault = 3;

// Longer texts than a record can hold are of no use to any definition.
constexpr size_t kDefTextLimit = 1026;
constexpr size_t kIndexNameLimit = 61;
// In the index a name stands between two equal marks and is followed by its id byte. The mark
// tells file names from record names.
constexpr uint8_t kFileMark = 0x08;
constexpr uint8_t kNameMark = 0x09;
constexpr uint8_t kFixedLayoutMark = 0x0B;

uint16_t Item(Engine& engine, int id, int item) {
  return GetProperty(engine, MakePropertyKey(kKindTables, id, item));
}

// nullopt means that the property is missing; one that is present but empty gives an empty text.
// Separators and the field list depend on this difference.
std::optional<std::string> ItemText(Engine& engine, int id, int item, size_t limit = kDefTextLimit) {
  uint16_t at = Item(engine, id, item);
  if (at == 0) return std::nullopt;
  return engine.ds().ReadText(at, limit);
}

// Searching with the mark on both sides matches whole names of one sort only. "ORDER" does not
// find "ORDER1", because the closing mark would have to follow the R, and a record name is not
// found as a file.
int FindInIndex(Engine& engine, std::string_view name, uint8_t mark) {
  if (name.size() > kIndexNameLimit) return 0;
  std::optional<std::string> index = ItemText(engine, 0, kItemIndex, kJobDataAreaSize);
  if (!index) return 0;
  std::string pattern;
  pattern.reserve(name.size() + 2);
  pattern.push_back(static_cast<char>(mark));
  pattern.append(name);
  pattern.push_back(static_cast<char>(mark));
  size_t at = index->find(pattern);
  // A match at the very end of the index has no id byte after it and counts as not found.
  if (at == std::string::npos || at + pattern.size() >= index->size()) return 0;
  // char may be signed; the cast keeps ids above 127 positive.
  return static_cast<uint8_t>((*index)[at + pattern.size()]);
}

// Sets or clears the disabled bit of r, in its settings byte when the job
// carries one.
void SetRecordWriteDisabled(Engine& engine, int id, bool flag) {
  // Id 0 is the lookups' answer for an unknown name. It has to stop here, since under id 0 the
  // items are job-wide and not those of a record.
  if (id == 0) {
    engine.ReportError("record not found", false);
    return;
  }
  uint16_t settings = Item(engine, id, kItemSettings);
  if (settings == 0) {
    engine.record_write_switches().set_disabled(id, flag);
    return;
  }
  uint8_t value = engine.ds().Byte(settings);
  // Only bit 1 changes and the other settings bits survive: 0x05 becomes 0x07 when disabled and
  // 0x05 again when enabled.
  engine.ds().SetByte(settings, static_cast<uint8_t>(flag ? value | kRecordWriteDisabled
                                                          : value & ~kRecordWriteDisabled));
}

const std::string kNewLine = "\n";
const std::string kComma = ",";
// The separator accessors return references, so the text for a missing separator must outlive the
// call.
const std::string kNothing;

}  // namespace

// A field separator that the job does not carry reads as empty here and therefore also means a
// fixed layout. Only the first byte is compared; what follows the mark is ignored.
bool RecordDef::fixed() const {
  const std::string& separator = FieldSeparatorText();
  return separator.empty() || static_cast<uint8_t>(separator[0]) == kFixedLayoutMark;
}

const std::string& RecordDef::RecordSeparatorText() const {
  return record_separator ? *record_separator : kNothing;
}

const std::string& RecordDef::FieldSeparatorText() const { return field_separator ? *field_separator : kNothing; }

RecordDef LoadRecordDef(Engine& engine, int id) {
  RecordDef def;
  def.id = id;
  // The implicit definition is filled in without reading properties, because items 2 and 3 of id 0
  // would be taken for a field separator and a prefix.
  if (id == 0) {
    def.record_separator = kNewLine;
    def.field_separator = kComma;
    return def;
  }
  def.record_separator = ItemText(engine, id, kItemRecordSeparator);
  def.field_separator = ItemText(engine, id, kItemFieldSeparator);
  def.prefix = ItemText(engine, id, kItemPrefix).value_or("");
  def.suffix = ItemText(engine, id, kItemSuffix).value_or("");
  if (std::optional<std::string> fields = ItemText(engine, id, kItemFields, 255)) {
    // Set for an empty list as well; BuildRecord writes a lone record separator for such a
    // definition and nothing when the list is missing.
    def.has_field_list = true;
    def.fields.assign(fields->begin(), fields->end());
  }
  def.name = ItemText(engine, id, kItemName).value_or("");
  def.file = ItemText(engine, id, kItemFile).value_or("");
  return def;
}

int GetRecordIDByFile(Engine& engine, std::string_view file) { return FindInIndex(engine, file, kFileMark); }

int GetRecordIDByName(Engine& engine, std::string_view record) { return FindInIndex(engine, record, kNameMark); }

int GetDefaultRecordID(Engine& engine) {
  uint16_t at = Item(engine, 0, kItemDefault);
  return at == 0 ? 0 : engine.ds().Byte(at);
}

bool IsRecordWriteDisabled(Engine& engine, int id) {
  // The implicit definition has no switch of its own, so its write counts as enabled.
  if (id == 0) return false;
  uint16_t settings = Item(engine, id, kItemSettings);
  if (settings == 0) return engine.record_write_switches().disabled(id);
  return (engine.ds().Byte(settings) & kRecordWriteDisabled) != 0;
}

void DisableRecordWrite(Engine& engine, std::string_view file, bool flag) {
  SetRecordWriteDisabled(engine, GetRecordIDByFile(engine, file), flag);
}

void DisableRecordWriteByName(Engine& engine, std::string_view record, bool flag) {
  SetRecordWriteDisabled(engine, GetRecordIDByName(engine, record), flag);
}

}  // namespace engine
