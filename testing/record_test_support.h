// Fixtures for the record store's tests: a job with collect nodes and
// record definitions, loaded into an engine on a temporary disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/collect_settings.h"
#include "engine/core/job_struct.h"
#include "engine/files/record_store.h"
#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {

// A collect settings record with the bytes that node values and fields read.
inline std::vector<uint8_t> CollectSettingsBytes(collect_settings::DataType type, uint8_t capacity,
                                                 uint8_t max_length) {
  // The bytes not set here stay zero, and the record has its full size, so a caller can set more
  // of them by offset before storing it.
  std::vector<uint8_t> bytes(collect_settings::kSize, 0);
  bytes[collect_settings::kDataType] = static_cast<uint8_t>(type);
  bytes[collect_settings::kCapacity] = capacity;
  bytes[collect_settings::kMaxLength] = max_length;
  bytes[collect_settings::kFillChar] = '_';
  return bytes;
}

// One record definition as AddRecordDef writes it. An optional without a value leaves its property
// out of the job, while an empty string still adds one. Tests must give an id other than the
// default 0, because Load and StandardJob use id 0 of the same kind for the index and the default
// record.
struct RecordDefSpec {
  int id = 0;
  std::string name;
  std::string file;
  std::optional<std::string> record_separator = "\n";
  std::optional<std::string> field_separator = ",";
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::optional<std::string> fields;  // node ids, one byte each
  std::optional<uint8_t> settings = 0;
};

// Node ids of the standard job.
inline constexpr uint8_t kBarcode = 5;   // text, 13 characters
inline constexpr uint8_t kQuantity = 6;  // int16, 5 characters
inline constexpr uint8_t kPrice = 7;     // float32
inline constexpr uint8_t kTotal = 8;     // int32
inline constexpr uint8_t kName = 9;      // text, capacity 5
inline constexpr uint8_t kSum = 10;      // math node, int32
inline constexpr uint8_t kMenu = 1;      // a menu: no value

// Record definitions of the standard job: SEL (3, the default), ORDER1 (4),
// FRAMED (2, "[" and "]"), FIXED (5, fixed layout), NOFIELDS (6).
inline std::vector<RecordDefSpec> StandardRecordDefs() {
  // The order here is also the order of the entries in the index text: ids 3, 4, 2, 5, 6, not
  // sorted.
  std::vector<RecordDefSpec> defs(5);
  defs[0] = {.id = 3, .name = "SEL", .file = "SEL.txt", .fields = std::string{char{kBarcode}}};
  // The braces list the bytes of the string, here 5 and 6. With parentheses it would be a count
  // and a character: five bytes of value 6.
  defs[1] = {.id = 4, .name = "ORDER1", .file = "ORDER.txt", .fields = std::string{char{kBarcode}, char{kQuantity}}};
  defs[2] = {.id = 2, .name = "FRAMED", .file = "Framed.txt", .prefix = "[", .suffix = "]",
             .fields = std::string{char{kBarcode}, char{kQuantity}}};
  defs[3] = {.id = 5, .name = "FIXED", .file = "Fixed.txt", .field_separator = "",
             .fields = std::string{char{kBarcode}, char{kQuantity}}};
  // The field list is present but empty, and the settings property is left out altogether.
  defs[4] = {.id = 6, .name = "NOFIELDS", .file = "None.txt", .fields = std::string(), .settings = std::nullopt};
  return defs;
}

// A test builds a job with StandardJob, or by hand with AddValueNode and AddRecordDef, and then
// passes it to Load. The index entries gather in the fixture and not in the job, so a second job
// built in the same test would also carry the entries of the first.
class RecordJobTest : public ::testing::Test {
 protected:
  // Adds a collect (or math) node with its settings and value storage.
  void AddValueNode(FixtureJob& job, uint8_t id, std::string_view name, collect_settings::DataType type,
                    uint8_t capacity, uint8_t max_length, jobgen::NodeType kind = jobgen::NodeType::kCollect) {
    job.data.AddNode(id, kind, name);
    std::vector<uint8_t> settings = CollectSettingsBytes(type, capacity, max_length);
    int kind_number = static_cast<int>(kind);
    job.data.AddProperty(kind_number, id, 2, job.data.AddBytes(settings));
    // Item 2 holds the settings, item 3 the value. The numeric nodes pass capacity 0 and still get
    // four bytes, enough for an int32 or a float32; Barcode gets its 15.
    job.data.AddProperty(kind_number, id, 3, job.data.AddZeros(std::max<size_t>(capacity, 4)));
  }

  void AddRecordDef(FixtureJob& job, const RecordDefSpec& def) {
    auto text = [&](int item, const std::optional<std::string>& value) {
      if (value) job.data.AddProperty(kKindTables, def.id, item, job.data.AddText(*value));
    };
    text(1, def.record_separator);
    text(2, def.field_separator);
    text(3, def.prefix);
    text(4, def.suffix);
    text(5, def.fields);
    text(7, def.name);
    text(8, def.file);
    if (def.settings) job.data.AddProperty(kKindTables, def.id, 9, job.data.AddBytes(std::vector<uint8_t>{*def.settings}));
    // Adds the definition's two index entries: the file name between 0x08 bytes and then the id,
    // the name between 0x09 bytes and then the id, with 0x01 at the end. ORDER1 gives 08
    // "ORDER.txt" 08 04 09 "ORDER1" 09 04 01.
    index_ += "\x08" + def.file + "\x08" + static_cast<char>(def.id) + "\x09" + def.name + "\x09" +
              static_cast<char>(def.id) + "\x01";
  }

  // The standard job: the value nodes, the record definitions, default 3.
  FixtureJob StandardJob(std::optional<uint8_t> default_id = 3) {
    using collect_settings::DataType;
    FixtureJob job;
    job.data.AddNode(kMenu, jobgen::NodeType::kMenu, "Menu");
    AddValueNode(job, kBarcode, "Barcode", DataType::kText, 15, 13);
    AddValueNode(job, kQuantity, "EnterQty", DataType::kInt16, 0, 5);
    AddValueNode(job, kPrice, "Price", DataType::kFloat32, 0, 8);
    AddValueNode(job, kTotal, "Total", DataType::kInt32, 0, 10);
    AddValueNode(job, kName, "Name", DataType::kText, 5, 4);
    AddValueNode(job, kSum, "Sum", DataType::kInt32, 0, 10, jobgen::NodeType::kMath);
    for (const RecordDefSpec& def : StandardRecordDefs()) AddRecordDef(job, def);
    // Passing nullopt makes a job that names no default record.
    if (default_id) job.data.AddProperty(kKindTables, 0, 3, job.data.AddBytes(std::vector<uint8_t>{*default_id}));
    return job;
  }

  // Call this after the last AddRecordDef, since the index is written here as one property. The
  // flags must be set before Build makes the file's bytes. A failed ASSERT_TRUE returns from Load
  // only, and the test that called it goes on.
  void Load(FixtureJob& job) {
    if (!index_.empty()) job.data.AddProperty(kKindTables, 0, 2, job.data.AddText(index_));
    job.data.Struct().flags = kJobFlagLog;
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name)) << terminal_.output;
    // Drops what loading wrote to the log and the terminal, so that a test sees only the output of
    // its own steps.
    ClearLog();
    terminal_.output.clear();
  }
  void LoadStandardJob() {
    FixtureJob job = StandardJob();
    Load(job);
  }

  std::string Log() { return terminal_.dir().ReadTextFile("taskel.log"); }
  void ClearLog() { terminal_.dir().WriteFile("taskel.log", ""); }
  std::string File(const std::string& name) { return terminal_.dir().ReadFile(name); }
  void WriteFile(const std::string& name, const std::string& bytes) { terminal_.dir().WriteFile(name, bytes); }
  std::string RecordBuffer() { return RecordBufferText(engine_); }
  std::string Text(uint16_t offset) { return engine_.ds().ReadText(offset); }

  // Grown by AddRecordDef and never cleared; while it is empty, Load adds no index property.
  std::string index_;
  // The order of these members matters: firmware_ is made from terminal_, and engine_ from
  // firmware_.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  // The texts passed to the trace hook.
  std::vector<std::string> traces_;
  // The hook keeps a pointer to the fixture and appends to traces_, which is declared earlier so
  // that it exists before the engine and outlives it.
  Engine engine_{firmware_, EngineConfig{.trace = [this](std::string_view text) { traces_.emplace_back(text); }}};
};

}  // namespace engine::testing
