// Record definitions: the entries of property kind 10 that say how a record
// is laid out and which data file holds it, and the record index with its
// three lookups.
//
// Id 0 holds the job-wide items (item 2 the record index, item 3 the id of
// the default record definition); a record definition r has:
//   item 1 record separator      item 2 field separator (empty or 0x0B: fixed)
//   item 3 frame prefix          item 4 frame suffix
//   item 5 field list (node ids) item 6 field names (not read)
//   item 7 record name           item 8 data file name
//   item 9 settings byte: bit 1 disables the end-of-record write
// Id 0 as a record definition means: separators "\n" and ",", no frame, no
// fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;

inline constexpr uint8_t kRecordWriteDisabled = 0x02;

// A host copy of record definition r. A separator that the job does not
// carry is nullopt (the field finder treats a missing separator apart from
// an empty one); missing frame texts, names and fields are empty.
struct RecordDef {
  int id = 0;
  std::optional<std::string> record_separator;
  std::optional<std::string> field_separator;
  std::string prefix;
  std::string suffix;
  bool has_field_list = false;
  std::vector<uint8_t> fields;
  std::string name;
  std::string file;

  // Fixed-width layout: the field separator is empty or begins with 0x0B.
  bool fixed() const;
  const std::string& RecordSeparatorText() const;
  const std::string& FieldSeparatorText() const;
};

RecordDef LoadRecordDef(Engine& engine, int id);

// The lookups of the record index (exact bytes; a name of more than 61
// characters is never found). 0 when there is none.
int GetRecordIDByFile(Engine& engine, std::string_view file);
int GetRecordIDByName(Engine& engine, std::string_view record);
int GetDefaultRecordID(Engine& engine);

// Whether the end-of-record write of record definition r is disabled.
bool IsRecordWriteDisabled(Engine& engine, int id);
// Sets (flag nonzero) or clears the disabled bit of r by file or by record
// name; an unknown one reports "record not found" (not fatal).
void DisableRecordWrite(Engine& engine, std::string_view file, bool flag);
void DisableRecordWriteByName(Engine& engine, std::string_view record, bool flag);

}  // namespace engine
