// Binary searches: a data file through an index file of line positions, a
// file of fixed-length records, and a table of words in memory. The files
// are read with plain file handles, opened and closed by every search.
//
// The index file's layout is terminal/tables/lookup_index_layout.h; the
// search reads the entry count and the offset of entry 0 from its header.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/firmware/memory.h"

namespace engine {

class Engine;

// Searches `data_file` for the line whose column `key_column` (cut by
// `separator`, CR or LF) equals `key`, halving over the index. Each probe
// reads up to `read_size` bytes of a line into `buffer` (a data segment
// address with room for `read_size` + 1 bytes). Found: the line's position,
// the buffer holding the line cut at its first CR. Otherwise -1 and the
// empty text. A file or header that cannot be read prints the job's
// standard message 19; a probe that cannot be read prints message 20 and
// counts as unequal.
long SearchIndexedFile(Engine& engine, std::string_view data_file, std::string_view index_file, std::string_view key,
                       int key_column, uint8_t separator, int read_size, uint16_t buffer);

// The same over `count` records of `record_length` bytes, record i at
// i * (record_length + 1), its key the bytes `first_key_byte` to
// `last_key_byte` (cut at a NUL). `buffer` has room for the record length
// and two bytes more.
long SearchSortedFile(Engine& engine, std::string_view file, int first_key_byte, int last_key_byte,
                      int record_length, int32_t count, std::string_view key, uint16_t buffer);

// The index of an entry of the ascending word table at `table` (a data
// segment address), from `first` to `last`, equal to `value`; -1 when there
// is none or `last` is below `first`. Addresses wrap within the segment.
int BinarySearchWords(terminal::SegmentView ds, uint16_t table, uint16_t first, uint16_t last, uint16_t value);

}  // namespace engine
