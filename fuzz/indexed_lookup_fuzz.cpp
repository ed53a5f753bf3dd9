// Any bytes as a product file and its index: the terminal's indexed and
// sorted searches on them, and the PC side's index of the product file,
// which its own check must find in order and complete.
//
// Input: byte 0 the key column, byte 1 the read size (x 8), bytes 2 and 3
// the length of the product file (little-endian), then the product file,
// then the index file. The key is the first column of the product file's
// first line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/entry/sorted_search.h"
#include "fuzz/memory_terminal.h"
#include "tools/lookup_index/lookup_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 4) return 0;
  const int key_column = bytes[0] % 5;
  const int read_size = bytes[1] * 8;
  const size_t data_size = std::min<size_t>(size - 4, bytes[2] | size_t{bytes[3]} << 8);
  const std::string data(reinterpret_cast<const char*>(bytes + 4), data_size);
  const std::string index(reinterpret_cast<const char*>(bytes + 4 + data_size), size - 4 - data_size);
  const std::string key = data.substr(0, data.find_first_of(",\r\n"));

  fuzzing::QuietTerminal terminal;
  terminal.files.Put("DATA.CSV", std::vector<uint8_t>(data.begin(), data.end()));
  terminal.files.Put("DATA.BLT", std::vector<uint8_t>(index.begin(), index.end()));
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine(firmware);
  engine::SearchIndexedFile(engine, "DATA.CSV", "DATA.BLT", key, key_column, ',', read_size, engine::kScratchBuffer);
  engine::SearchIndexedFile(engine, "DATA.CSV", "DATA.BLT", key, key_column, ',', read_size, 0xFF00);
  engine::SearchSortedFile(engine, "DATA.BLT", bytes[0] % 8, bytes[1] % 16, bytes[2] % 32, bytes[3], key,
                           engine::kRecordBuffer);

  lookup_index::Options options{.key_column = key_column == 0 ? 1 : key_column};
  std::string error;
  std::optional<std::string> built = lookup_index::BuildIndex(data, options, &error);
  if (!built) std::abort();
  for (const std::string& finding : lookup_index::CheckIndex(data, *built, options, "D", "I")) {
    // Only the product file's own lines may be at fault, never the index built for it.
    std::string_view text(finding);
    bool of_a_line = text.find("longer than 1024") != text.npos || text.find(", expected") != text.npos ||
                     text.find("more: lines too long") != text.npos ||
                     text.find("more: lines with the wrong number") != text.npos;
    if (!of_a_line) std::abort();
  }
  lookup_index::CheckIndex(data, index, options, "D", "I");
  return 0;
}
