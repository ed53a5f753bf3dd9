// The index file of a sorted lookup file ("Master.BLT"), which the PC's
// lookup-index writes and the terminal's indexed lookup halves over.
// Little-endian; these offsets reach files: they are frozen.
//   0   6 bytes  "LKIDX1" (the terminal does not read it)
//   6   int32    number of entries
//   10  uint16   file offset of entry 0 (20)
//   12  byte     key column the index was built on (not read by the terminal)
//   13  byte     separator (not read by the terminal)
//   14  6 bytes  zero
//   20  int32    one entry per line: the file position of the line's start,
//                ordered by the line's key column in byte order (unsigned
//                bytes, a text below every longer text that begins with it),
//                equal keys in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal::lookup_index_layout {

inline constexpr std::string_view kMagic = "LKIDX1";
inline constexpr size_t kCountOffset = 6;
inline constexpr size_t kEntryOffsetOffset = 10;
inline constexpr size_t kKeyColumnOffset = 12;
inline constexpr size_t kSeparatorOffset = 13;
inline constexpr size_t kHeaderSize = 20;
inline constexpr size_t kEntrySize = 4;

}  // namespace terminal::lookup_index_layout
