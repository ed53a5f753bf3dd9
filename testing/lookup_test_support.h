// Fixtures for the lookup and verification tests: collect nodes with lookup
// settings and their items, loaded into an engine on a temporary disk, and
// an index file writer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/collect_settings.h"
#include "engine/core/data_segment.h"
#include "engine/entry/lookup.h"
#include "testing/record_test_support.h"

namespace engine::testing {

struct LookupNodeSpec {
  uint8_t id = 0;
  std::string name;
  uint8_t flags = collect_settings::kLookupFromFirstLine | collect_settings::kLookupWholeColumn;
  uint8_t key_column = 1;
  uint8_t columns = 3;
  uint8_t separator = ',';
  std::optional<std::string> file = "Prod.csv";
  std::optional<std::string> index;
};

// The bytes of an index file: the 20-byte header, then the entries.
inline std::string IndexFile(const std::vector<int32_t>& entries, std::optional<int32_t> count = std::nullopt,
                             uint16_t entry_offset = 20) {
  std::string bytes(entry_offset > 20 ? entry_offset : 20, '\0');
  auto put32 = [&](size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  };
  put32(6, count.value_or(static_cast<int32_t>(entries.size())));
  bytes[10] = static_cast<char>(entry_offset & 0xFF);
  bytes[11] = static_cast<char>(entry_offset >> 8);
  bytes.resize(entry_offset);
  for (int32_t entry : entries) {
    bytes.resize(bytes.size() + 4);
    put32(bytes.size() - 4, entry);
  }
  return bytes;
}

class LookupJobTest : public RecordJobTest {
 protected:
  // A text collect node with the lookup settings of `spec`; further
  // settings bytes and items can be added before Load.
  uint16_t AddLookupNode(FixtureJob& job, const LookupNodeSpec& spec,
                         collect_settings::DataType type = collect_settings::DataType::kText) {
    job.data.AddNode(spec.id, jobgen::NodeType::kCollect, spec.name);
    std::vector<uint8_t> settings = CollectSettingsBytes(type, 130, 128);
    settings[collect_settings::kLookupFlags] = spec.flags;
    settings[collect_settings::kLookupKeyColumn] = spec.key_column;
    settings[collect_settings::kLookupColumns] = spec.columns;
    settings[collect_settings::kLookupSeparator] = spec.separator;
    for (int i = 0; i < 4; ++i) settings[collect_settings::kMatchPosition + i] = 0xFF;
    uint16_t address = job.data.AddBytes(settings);
    settings_[spec.id] = address;
    job.data.AddProperty(2, spec.id, 2, address);
    job.data.AddProperty(2, spec.id, 3, job.data.AddZeros(130));
    if (spec.file) job.data.AddProperty(2, spec.id, 6, job.data.AddText(*spec.file));
    if (spec.index) job.data.AddProperty(2, spec.id, 7, job.data.AddText(*spec.index));
    return address;
  }

  collect_settings::CollectSettingsView Settings(uint8_t id) {
    return collect_settings::CollectSettingsView(engine_.ds(), settings_.at(id));
  }
  int32_t Match(uint8_t id) { return Settings(id).match_position(); }
  void SetInput(std::string_view text) { engine_.ds().WriteText(kInputBuffer, text); }
  std::string Input() { return engine_.ds().ReadText(kInputBuffer); }
  int Check(uint8_t id, std::string_view data) {
    SetInput(data);
    return CheckLookup(engine_, id, settings_.at(id));
  }

  std::map<uint8_t, uint16_t> settings_;
};

}  // namespace engine::testing
