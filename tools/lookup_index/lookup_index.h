// Index files of sorted lookup files, for the shop's PC side: the index that
// the terminal's indexed lookup halves over, built from a product file such
// as "Master.csv", and a check of a product file against its index.
//
// The index file's layout is terminal/tables/lookup_index_layout.h.
//
// A key column ends at the separator, CR, LF or NUL, as the terminal cuts
// it; a line without that column has the empty key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/tables/lookup_index_layout.h"

namespace lookup_index {

inline constexpr size_t kHeaderSize = terminal::lookup_index_layout::kHeaderSize;
// The terminal reads lines of at most this many characters.
inline constexpr size_t kLineLimit = 1024;

struct Options {
  int key_column = 1;
  char separator = ',';
  // The number of columns every line must have; 0: that of the first line.
  int columns = 0;
};

// The start offsets of the lines of `data` (a last line without LF counts).
std::vector<uint64_t> LineStarts(std::string_view data);

// Column `column` (from 1) of the line starting at `line`, nullopt when the
// line has fewer columns.
std::optional<std::string_view> KeyColumn(std::string_view line, int column, char separator);

// The index file's bytes for `data`; nullopt with a message in *error when
// the data is too large for 32-bit positions or the options are unusable.
std::optional<std::string> BuildIndex(std::string_view data, const Options& options, std::string* error);

// Everything wrong with `index` as the index of `data`, one line each,
// in the form "DATA:LINE: what" or "INDEX: entry I: what". Kinds: a line
// longer than 1024 characters, a line with the wrong number of columns, a
// header that is short or promises more entries than the file holds,
// entries out of order, outside the data file, not at a line start or
// naming a line twice, and lines the index misses. Each kind is listed at
// most `limit` times, then counted.
std::vector<std::string> CheckIndex(std::string_view data, std::string_view index, const Options& options,
                                    std::string_view data_name, std::string_view index_name, size_t limit = 1000);

}  // namespace lookup_index
