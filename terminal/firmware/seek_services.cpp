/*
 * Searches an open file for a byte or for a field of a text line, and opens or closes gaps in it,
 * one block at a time through BlockFile. The byte counters work on memory alone; SearchByte feeds
 * them successive blocks, and the field searches use SearchByte to find line ends and separators.
 * Insert and Delete shift the rest of the file; Delete, and Insert when it has to undo its work,
 * do so through MoveDown. The methods share block_ and carry_, so what a method holds in block_ is
 * lost once it calls another one that reads.
 */
#include "terminal/firmware/seek_services.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terminal {

size_t CountByte(std::span<const uint8_t> bytes, uint8_t byte) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  size_t total = 0;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
  while (n >= 16) {
    // Up to 255 rounds of 16 lanes fit the byte counters.
    size_t rounds = std::min<size_t>(n / 16, 255);
    __m128i counts = _mm_setzero_si128();
    for (size_t i = 0; i < rounds; ++i, p += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // An equal lane compares to 0xFF, which is -1 as a byte, so subtracting it adds one to that
      // lane's counter. A 4096-byte piece has 256 rounds and takes two passes, 255 and then 1; a
      // 256th round in one pass could wrap a counter to 0.
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, needle));
    }
    // Adds the eight counters of each half into one sum of at most 8 * 255 = 2040, which fits in
    // 16 bits; word 4 is where the upper half's sum starts.
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    n -= rounds * 16;
  }
#endif
  // The last 0 to 15 bytes, or the whole input when SSE2 is not compiled in.
  for (size_t i = 0; i < n; ++i) total += p[i] == byte;
  return total;
}

namespace {

#if defined(__SSE2__)
// Bit i set where bytes[i] of the 64 at `p` is `byte`.
uint64_t MatchMask64(const uint8_t* p, __m128i needle) {
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Going through uint16_t keeps just the 16 lane bits before the shift; group 2, for example,
    // fills bits 32 to 47.
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)))} << (16 * i);
  }
  return mask;
}
#endif

// Counted in pieces of this size first, then in groups of 64 bytes, so that
// the piece holding the wanted byte is the only one looked at closely.
constexpr size_t kCountPiece = 4096;

}  // namespace

// Narrows down in steps: whole pieces, then groups of 64, then single bytes. Each step takes over
// at `i` with the matches before `i` already in `counted`.
size_t FindNthByte(std::span<const uint8_t> bytes, uint8_t byte, size_t n, size_t& counted) {
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  counted = 0;
  while (size - i >= kCountPiece) {
    size_t here = CountByte(bytes.subspan(i, kCountPiece), byte);
    // The piece that reaches n is not added, so that the finer loops can start at its first byte
    // with a correct count. With n = 5, counted = 3 and 4 matches here, `i` stays at the start of
    // this piece.
    if (counted + here >= n) break;
    counted += here;
    i += kCountPiece;
  }
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
  while (size - i >= 64) {
    uint64_t mask = MatchMask64(p + i, needle);
    size_t here = static_cast<size_t>(std::popcount(mask));
    if (counted + here >= n) {
      // Each round drops the lowest set bit until the wanted match is the lowest one. With n = 5
      // and counted = 3 one bit is dropped, and the group's second match is returned.
      for (size_t k = n - counted; k > 1; --k) mask &= mask - 1;
      counted = n;
      return i + static_cast<size_t>(std::countr_zero(mask));
    }
    counted += here;
    i += 64;
  }
#endif
  for (; i < size; ++i) {
    if (p[i] == byte && ++counted == n) return i;
  }
  return size;
}

// The mirror of FindNthByte: pieces and groups are cut off the end, so the leftover that is too
// small for a group lies at the start of `bytes`.
size_t FindNthByteFromEnd(std::span<const uint8_t> bytes, uint8_t byte, size_t n, size_t& counted) {
  const uint8_t* p = bytes.data();
  size_t end = bytes.size();  // [0, end) is not counted yet
  counted = 0;
  while (end >= kCountPiece) {
    size_t here = CountByte(bytes.subspan(end - kCountPiece, kCountPiece), byte);
    if (counted + here >= n) break;
    counted += here;
    end -= kCountPiece;
  }
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
  while (end >= 64) {
    uint64_t mask = MatchMask64(p + end - 64, needle);
    size_t here = static_cast<size_t>(std::popcount(mask));
    if (counted + here >= n) {
      // Drops the highest set bit, since matches near the end come first here. With two still
      // wanted and bits 3, 10 and 40 set, bit 40 goes and bit 10 is the answer.
      for (size_t k = n - counted; k > 1; --k) mask &= ~(uint64_t{1} << (63 - std::countl_zero(mask)));
      counted = n;
      return end - 64 + static_cast<size_t>(63 - std::countl_zero(mask));
    }
    counted += here;
    end -= 64;
  }
#endif
  while (end > 0) {
    --end;
    if (p[end] == byte && ++counted == n) return end;
  }
  return bytes.size();
}

// The spans in `pattern` point into `bytes`, which must outlive it. The bytes 2 'a' 'b' 0 ',' give
// the key "ab" and the separator ','; 2 'a' 'b' 4 6 0 give the same key and the widths 4 and 6.
bool ParseFieldPattern(std::span<const uint8_t> bytes, FieldPattern& pattern) {
  if (bytes.empty()) return false;
  size_t key_length = bytes[0];
  // The length byte, the key and one byte after it must be there, which makes rest[0] below valid.
  if (bytes.size() < key_length + 2) return false;
  pattern.key = bytes.subspan(1, key_length);
  std::span<const uint8_t> rest = bytes.subspan(1 + key_length);
  if (rest[0] == 0) {
    if (rest.size() < 2) return false;
    pattern.fixed = false;
    pattern.separator = rest[1];
    pattern.widths = {};
    return true;
  }
  size_t count = 0;
  while (count < rest.size() && rest[count] != 0) ++count;
  pattern.fixed = true;
  pattern.separator = 0;
  pattern.widths = rest.first(count);
  return true;
}

// The key is compared from the field's start and not stopped at the field's end, so it may be a
// prefix or run on into the separator: "Banana," matches field 2 of "222,Banana,12". `field` must
// be at least 1 and, for fixed widths, at most the number of widths; SearchField checks both.
long MatchFieldInLine(std::span<const uint8_t> line, const FieldPattern& pattern, uint8_t field) {
  size_t start = 0;
  if (pattern.fixed) {
    for (size_t i = 0; i + 1 < field; ++i) start += pattern.widths[i];
  } else {
    for (uint8_t i = 1; i < field; ++i) {
      const void* sep = std::memchr(line.data() + start, pattern.separator, line.size() - start);
      if (sep == nullptr) return -1;
      start = static_cast<size_t>(static_cast<const uint8_t*>(sep) - line.data()) + 1;
    }
  }
  // Fixed widths can add up to more than a short line holds; without the first test the unsigned
  // subtraction would wrap.
  if (start > line.size() || line.size() - start < pattern.key.size()) return -1;
  if (!pattern.key.empty() && std::memcmp(line.data() + start, pattern.key.data(), pattern.key.size()) != 0) {
    return -1;
  }
  return static_cast<long>(start);
}

// The floor of 16 keeps a block from ever being empty, even for a requested size of 0.
SeekServices::SeekServices(size_t block_size) : block_size_(std::max<size_t>(block_size, 16)) {}

// Allocated by the first service that needs it, then reused. Every caller gets the same memory, so
// a nested SearchByte overwrites the span its caller holds.
std::span<uint8_t> SeekServices::Block() {
  if (block_.empty()) block_.resize(block_size_);
  return block_;
}

// Forward, the byte at `position` takes part and a hit leaves the position just after it;
// backward, the search starts one byte before and leaves the position on the hit. Either way a
// second call from there goes on to the next match. A count of 0 finds nothing and keeps the
// position.
SeekResult SeekServices::SearchByte(BlockFile& file, uint64_t position, uint8_t byte, uint32_t count,
                                    bool forward) {
  SeekResult result;
  result.position = static_cast<uint32_t>(position);
  int64_t size = file.Size();
  result.failed = size < 0;
  if (count == 0 || size < 0) return result;
  const uint64_t end = static_cast<uint64_t>(size);
  std::span<uint8_t> block = Block();
  uint32_t found = 0;
  // The byte is mostly near (the line feed that ends or starts a line): the
  // reads start small and double up to the block, so that a search a few
  // bytes away does not read a whole block of a large file.
  size_t chunk = std::min(kFirstRead, block.size());
  // Runs as the loop increment, so a `continue` after a block without the answer also doubles the
  // next read.
  auto next_chunk = [&chunk, &block] { chunk = std::min(chunk * 2, block.size()); };
  if (forward) {
    for (uint64_t offset = position; offset < end; next_chunk()) {
      long length = file.ReadAt(offset, block.first(static_cast<size_t>(std::min<uint64_t>(chunk, end - offset))));
      result.failed = length < 0;
      if (length <= 0) break;
      std::span<const uint8_t> bytes = block.first(static_cast<size_t>(length));
      size_t here = 0;
      size_t index = FindNthByte(bytes, byte, count - found, here);
      // FindNthByte reports at most the count - found it was asked for, so the sum stays within
      // `count` and the cast loses nothing.
      found += static_cast<uint32_t>(here);
      if (index == bytes.size()) {
        offset += static_cast<uint64_t>(length);
        continue;
      }
      result.ok = true;
      result.offset = static_cast<uint32_t>(offset + index);
      result.count = found;
      result.position = result.offset + 1;
      return result;
    }
    result.count = found;
    result.position = static_cast<uint32_t>(std::max(position, end));
    return result;
  }
  for (uint64_t stop = std::min(position, end); stop > 0; next_chunk()) {
    uint64_t offset = stop > chunk ? stop - chunk : 0;
    long length = file.ReadAt(offset, block.first(static_cast<size_t>(stop - offset)));
    // The block has to reach exactly up to `stop`: matches are counted from its end, and a short
    // read would leave unseen bytes in between.
    result.failed = length != static_cast<long>(stop - offset);
    if (result.failed) break;
    std::span<const uint8_t> bytes = block.first(static_cast<size_t>(length));
    size_t here = 0;
    size_t index = FindNthByteFromEnd(bytes, byte, count - found, here);
    found += static_cast<uint32_t>(here);
    if (index == bytes.size()) {
      stop = offset;
      continue;
    }
    result.ok = true;
    result.offset = static_cast<uint32_t>(offset + index);
    result.count = found;
    result.position = result.offset;
    return result;
  }
  result.count = found;
  result.position = 0;
  return result;
}

// Going up from the start keeps an overlapping move correct, because each write ends below the
// first byte still to be read. On false, the blocks moved so far stay in their new place.
bool SeekServices::MoveDown(BlockFile& file, uint64_t from, uint64_t to, uint64_t length) {
  std::span<uint8_t> block = Block();
  const uint64_t gap = from - to;
  carry_.clear();
  for (uint64_t done = 0; done < length;) {
    uint64_t chunk = std::min<uint64_t>(block.size(), length - done);
    std::span<uint8_t> part = block.first(static_cast<size_t>(chunk));
    if (file.ReadAt(from + done, part) != static_cast<long>(chunk)) return false;
    // The write covers the end of the block moved before (kept in carry_)
    // and the start of this one.
    if (gap < chunk) {
      // With from = 10, to = 8 and blocks of 16, the second write covers 24 to 39: carry_ holds
      // the old bytes 24 and 25, and the first 14 bytes of this block are 26 to 39.
      if (!file.Overwriting(from + done - carry_.size(), carry_) ||
          !file.Overwriting(from + done, part.first(static_cast<size_t>(chunk - gap)))) {
        return false;
      }
    }
    if (!file.WriteAt(to + done, part)) return false;
    size_t keep = static_cast<size_t>(std::min<uint64_t>(gap, chunk));
    carry_.assign(part.end() - static_cast<std::ptrdiff_t>(keep), part.end());
    done += chunk;
  }
  return true;
}

// Opens a gap of `count` bytes at `position` and leaves the position at its start. The gap is not
// cleared, so it can still hold bytes from before the move.
SeekResult SeekServices::Insert(BlockFile& file, uint64_t position, uint32_t count) {
  SeekResult result;
  result.position = static_cast<uint32_t>(position);
  int64_t size = file.Size();
  // Results carry 32-bit offsets, so the grown file has to stay within UINT32_MAX.
  if (size < 0 || position > static_cast<uint64_t>(size) ||
      static_cast<uint64_t>(size) + count > UINT32_MAX) {
    return result;
  }
  const uint64_t old_size = static_cast<uint64_t>(size);
  const uint64_t length = old_size - position;
  if (count > 0) {
    if (!file.SetSize(old_size + count)) return result;
    // Up from the end backwards, so that no byte is overwritten before it
    // has moved. [0, left) of the rest has not moved yet.
    std::span<uint8_t> block = Block();
    uint64_t left = length;
    carry_.clear();
    while (left > 0) {
      uint64_t chunk = std::min<uint64_t>(block.size(), left);
      uint64_t source = position + left - chunk;
      std::span<uint8_t> part = block.first(static_cast<size_t>(chunk));
      if (file.ReadAt(source, part) != static_cast<long>(chunk)) break;
      // The write covers the end of this block and the start of the one
      // moved before (kept in carry_).
      if (count < chunk && (!file.Overwriting(source + count, part.subspan(static_cast<size_t>(count))) ||
                            !file.Overwriting(source + chunk, carry_))) {
        break;
      }
      if (!file.WriteAt(source + count, part)) {
        file.WriteAt(source, part);  // a partial write may have reached the chunk's own bytes
        break;
      }
      carry_.assign(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(count, chunk)));
      left -= chunk;
    }
    // `left` still includes the chunk that failed, so just the bytes above it sit `count` too
    // high. They are moved back before the file is cut, as cutting first would lose its tail.
    if (left > 0) {
      MoveDown(file, position + count + left, position + left, length - left);
      file.SetSize(old_size);
      return result;
    }
  }
  result.ok = true;
  result.offset = static_cast<uint32_t>(position);
  return result;
}

// Removes the `count` bytes before `position`, not after it: in "abcdefgh", position 4 and count 2
// leave "abefgh" and position 2.
SeekResult SeekServices::Delete(BlockFile& file, uint64_t position, uint32_t count) {
  SeekResult result;
  result.position = static_cast<uint32_t>(position);
  int64_t size = file.Size();
  if (size < 0 || count > position || position > static_cast<uint64_t>(size)) return result;
  const uint64_t old_size = static_cast<uint64_t>(size);
  if (count > 0) {
    // The file is cut only after the rest has moved down, since its last bytes are still needed
    // until then.
    if (!MoveDown(file, position, position - count, old_size - position) || !file.SetSize(old_size - count)) {
      return result;
    }
  }
  result.ok = true;
  result.position = static_cast<uint32_t>(position - count);
  result.offset = result.position;
  return result;
}

SeekResult SeekServices::SearchField(BlockFile& file, uint64_t position, std::span<const uint8_t> pattern_bytes,
                                     uint8_t field, uint8_t fields, bool forward) {
  SeekResult result;
  result.position = static_cast<uint32_t>(position);
  FieldPattern pattern;
  int64_t size = file.Size();
  if (size < 0 || field == 0 || !ParseFieldPattern(pattern_bytes, pattern)) return result;
  // Fixed fields: the widths say how many fields there are (the register
  // count only limits them).
  if (pattern.fixed) {
    // With `fields` 0 all widths count; with three widths and `fields` 2, field 3 is refused.
    // Separated patterns do not look at `fields`.
    size_t known = fields == 0 ? pattern.widths.size() : std::min<size_t>(fields, pattern.widths.size());
    if (field > known) return result;
  }
  return forward ? FieldForward(file, size, position, pattern, field)
                 : FieldBackward(file, size, position, pattern, field);
}

// Does the work of MatchFieldInLine on the file itself and returns a file offset, not an index in
// the line. Its SearchByte overwrites block_, so callers must drop their block afterwards.
long SeekServices::MatchLongLine(BlockFile& file, uint64_t start, uint64_t end, const FieldPattern& pattern,
                                 uint8_t field) {
  uint64_t field_start = start;
  if (pattern.fixed) {
    for (size_t i = 0; i + 1 < field; ++i) field_start += pattern.widths[i];
  } else if (field > 1) {
    SeekResult sep = SearchByte(file, start, pattern.separator, field - 1u, true);
    // A separator at or after `end` belongs to a later line, so this line has too few fields.
    if (!sep.ok || sep.offset >= end) return -1;
    field_start = uint64_t{sep.offset} + 1;
  }
  if (field_start > end || end - field_start < pattern.key.size()) return -1;
  std::vector<uint8_t> bytes(pattern.key.size());
  if (file.ReadAt(field_start, bytes) != static_cast<long>(bytes.size())) return -1;
  if (!std::equal(bytes.begin(), bytes.end(), pattern.key.begin())) return -1;
  return static_cast<long>(field_start);
}

SeekResult SeekServices::FieldForward(BlockFile& file, int64_t size, uint64_t position,
                                      const FieldPattern& pattern, uint8_t field) {
  SeekResult result;
  const uint64_t end_of_file = static_cast<uint64_t>(size);
  result.position = static_cast<uint32_t>(std::max(position, end_of_file));
  // The first line that starts at or after the position.
  uint64_t start = 0;
  if (position > 0) {
    // Starting one byte early lets a line that begins exactly at the position take part: with a
    // line feed at 12, position 13 gives start 13, while position 14 goes on to the next line.
    SeekResult lf = SearchByte(file, position - 1, '\n', 1, true);
    if (!lf.ok) return result;
    start = uint64_t{lf.offset} + 1;
  }
  std::span<uint8_t> block = Block();
  uint64_t base = 0;
  size_t length = 0;  // the block holds [base, base + length)
  while (start < end_of_file) {
    if (start < base || start >= base + length) {
      long got = file.ReadAt(start, block);
      if (got <= 0) return result;
      base = start;
      length = static_cast<size_t>(got);
    }
    size_t index = static_cast<size_t>(start - base);
    const uint8_t* line = block.data() + index;
    const void* lf = std::memchr(line, '\n', length - index);
    size_t line_length;
    if (lf != nullptr) {
      line_length = static_cast<size_t>(static_cast<const uint8_t*>(lf) - line);
    } else if (base + length >= end_of_file) {
      line_length = length - index;  // the last line, without a line feed
    } else if (index > 0) {
      length = 0;  // the line runs past the block: read again from its start
      continue;
    } else {
      // The block already starts at this line and holds no line feed, so reading it again would
      // not help.
      SeekResult lf_after = SearchByte(file, start, '\n', 1, true);
      uint64_t end = lf_after.ok ? lf_after.offset : end_of_file;
      long match = MatchLongLine(file, start, end, pattern, field);
      length = 0;
      if (match >= 0) {
        result.ok = true;
        result.offset = result.position = static_cast<uint32_t>(match);
        return result;
      }
      start = end + 1;
      continue;
    }
    long match = MatchFieldInLine({line, line_length}, pattern, field);
    if (match >= 0) {
      result.ok = true;
      result.offset = result.position = static_cast<uint32_t>(start + static_cast<uint64_t>(match));
      return result;
    }
    start += line_length + 1;
  }
  return result;
}

SeekResult SeekServices::FieldBackward(BlockFile& file, int64_t size, uint64_t position,
                                       const FieldPattern& pattern, uint8_t field) {
  SeekResult result;
  const uint64_t end_of_file = static_cast<uint64_t>(size);
  if (position > end_of_file) position = end_of_file;
  // The end (line feed or end of file) of the last line that ends at or
  // before the position.
  uint64_t end;
  // Stays a line feed when the read fails, which leads to the search below.
  uint8_t last = '\n';
  if (position == end_of_file && position > 0 && file.ReadAt(position - 1, {&last, 1}) == 1 && last != '\n') {
    end = end_of_file;
  } else {
    SeekResult lf = SearchByte(file, position, '\n', 1, false);
    if (!lf.ok) return result;
    end = lf.offset;
  }
  std::span<uint8_t> block = Block();
  uint64_t base = 0;
  size_t length = 0;
  bool fresh = false;  // the block was just read to end at `end`
  for (;;) {
    if (end <= base || end > base + length) {
      base = end > block.size() ? end - block.size() : 0;
      long got = file.ReadAt(base, block.first(static_cast<size_t>(end - base)));
      if (got != static_cast<long>(end - base)) return result;
      length = static_cast<size_t>(got);
      fresh = true;
    }
    size_t index_end = static_cast<size_t>(end - base);
    const void* lf = ::memrchr(block.data(), '\n', index_end);
    uint64_t start;
    long match;
    if (lf != nullptr || base == 0) {
      size_t index = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - block.data()) + 1 : 0;
      start = base + index;
      match = MatchFieldInLine({block.data() + index, index_end - index}, pattern, field);
      if (match >= 0) match += static_cast<long>(start);
    } else if (!fresh || index_end < block.size()) {
      length = 0;  // read again so that the block ends at this line's end
      continue;
    } else {
      SeekResult lf_before = SearchByte(file, end, '\n', 1, false);
      start = lf_before.ok ? uint64_t{lf_before.offset} + 1 : 0;
      match = MatchLongLine(file, start, end, pattern, field);
      length = 0;
    }
    fresh = false;
    if (match >= 0) {
      result.ok = true;
      result.offset = result.position = static_cast<uint32_t>(match);
      return result;
    }
    if (start == 0) return result;
    // `start` follows a line feed here, so start - 1 is that line feed and the end of the line
    // before.
    end = start - 1;
  }
}

}  // namespace terminal
