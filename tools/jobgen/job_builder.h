// Turns a job source into a job file: resolves every name, lays out the job
// data (messages, variables, texts, node, link and record properties, the
// record index, the tables and the struct), compiles the procedures and
// writes the file. It assigns nothing that the source fixes (node ids, link
// numbers, record ids, event keys) and refuses, with file, line and caret,
// whatever would make a broken job file: unknown names, duplicate ids and
// names, colliding property keys, texts that do not fit, job data above
// the 10240 bytes of the job data area.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/jobgen/debug_record.h"

namespace jobgen {

struct BuiltJob {
  std::string file_name;  // the job file's own name, e.g. "HL_HHT.EXE"
  std::vector<uint8_t> bytes;
  DebugRecord debug;  // what --debug-info writes out
};

// `path` names the source in messages; `text` is its content.
std::optional<BuiltJob> BuildJobFromSource(const std::string& path, const std::string& text, std::string* err);

// The pieces of the job data that a source with a layout block makes, as
// jobgen measures them before it places them.
struct MeasuredData {
  std::map<std::string, size_t> sizes;              // by piece tag, the tables too
  std::vector<std::array<int, 3>> property_order;  // the table's order without a layout
};
std::optional<MeasuredData> MeasureJobData(const std::string& path, const std::string& text, std::string* err);

}  // namespace jobgen
