// Any bytes as a lookup file and its index: the engine's indexed lookup
// halves over the index as the terminal does, and the PC side's check lists
// what is wrong; neither may crash, loop or read outside what it was given.
//
// Input: byte 0 the key column (1 to 4), byte 1 the key's length, then the
// key, two bytes of the data file's length (little-endian), the data file,
// and the rest as the index file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/entry/lookup.h"
#include "engine/entry/sorted_search.h"
#include "fuzz/memory_terminal.h"
#include "tools/jobgen/job_file.h"
#include "tools/lookup_index/lookup_index.h"

namespace {

// An engine with a loaded job (for its standard messages), for the whole run.
struct Harness {
  fuzzing::QuietTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine{firmware};

  Harness() {
    jobgen::JobDataBuilder data;
    data.AddNode(1, jobgen::NodeType::kMenu, "Menu");
    jobgen::Assembler code{jobgen::kProcedures};
    std::string error;
    auto job = jobgen::BuildJobFile("FUZZ.EXE", data, code, &error);
    if (!job) std::abort();
    terminal.files.Put("FUZZ.EXE", *job);
    if (!engine.LoadJob("FUZZ.EXE")) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 4) return 0;
  int key_column = 1 + static_cast<uint8_t>(input[0]) % 4;
  size_t key_length = std::min<size_t>(static_cast<uint8_t>(input[1]) % 32, input.size() - 2);
  std::string key(input.substr(2, key_length));
  input.remove_prefix(2 + key_length);
  if (input.size() < 2) return 0;
  size_t data_length = std::min<size_t>(static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8,
                                        input.size() - 2);
  std::string_view lines = input.substr(2, data_length);
  std::string_view index = input.substr(2 + data_length);

  harness.terminal.files.Put("DATA.csv", {lines.begin(), lines.end()});
  harness.terminal.files.Put("DATA.BLT", {index.begin(), index.end()});
  try {
    long found = engine::SearchIndexedFile(harness.engine, "DATA.csv", "DATA.BLT", key, key_column, ',',
                                           engine::kLookupReadSize, engine::kScratchBuffer);
    if (found >= 0 && static_cast<size_t>(found) >= lines.size()) std::abort();
  } catch (const engine::ProgramEnd&) {
  }

  lookup_index::Options options;
  options.key_column = key_column;
  lookup_index::CheckIndex(lines, index, options, "DATA", "INDEX", 8);
  return 0;
}
