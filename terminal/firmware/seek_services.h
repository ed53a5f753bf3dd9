// The block algorithms behind the terminal's seek-function services: byte
// search, field search, and insert and delete of bytes in place.
//
// Every service works on large blocks of one open file (128 KiB by default:
// a block that stays in the host's cache between the read and the search
// beats a larger one): searches read a block and search it in memory,
// insert and delete move the rest of the file block by block. No service
// holds more of a file than one block, and none makes a system call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/firmware/files.h"
#include "terminal/firmware/host_calls.h"

namespace terminal {

// Random access to one open file.
class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // Bytes read (fewer at the end of the file), or -1.
  virtual long ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
  // All of `data`, or false.
  virtual bool WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  // Size in bytes, or -1.
  virtual int64_t Size() = 0;
  // Cuts the file or grows it with zero bytes.
  virtual bool SetSize(uint64_t size) = 0;
  // Told before a write that overwrites [offset, offset + known.size()),
  // with what those bytes hold now, when the caller has them in memory
  // anyway; a journaling file saves them from there instead of reading
  // them again. False stops the move.
  virtual bool Overwriting(uint64_t /*offset*/, std::span<const uint8_t> /*known*/) { return true; }
};

// A host file descriptor, borrowed. Appending descriptors are switched to
// plain writes while the object lives, so that a positioned write lands where
// it is aimed.
class DescriptorFile : public BlockFile {
 public:
  // `calls` borrowed.
  DescriptorFile(HostCalls& calls, int fd);
  ~DescriptorFile() override;
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  long ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  bool WriteAt(uint64_t offset, std::span<const uint8_t> data) override;
  int64_t Size() override;
  bool SetSize(uint64_t size) override;

 private:
  HostCalls& calls_;
  int fd_;
  int restore_flags_ = -1;
};

// The parsed form of a field-search pattern: key length L, the key, then
// either 0 and the separator character (separated fields) or one width byte
// per field ending with 0 (fixed-width fields).
struct FieldPattern {
  std::span<const uint8_t> key;
  bool fixed = false;
  uint8_t separator = 0;
  std::span<const uint8_t> widths;
};

// False when the bytes do not hold a whole pattern.
bool ParseFieldPattern(std::span<const uint8_t> bytes, FieldPattern& pattern);

// Offset of field `field` (from 1) of `line` (its bytes without the LF) when
// the key stands at its start, else -1.
long MatchFieldInLine(std::span<const uint8_t> line, const FieldPattern& pattern, uint8_t field);

class SeekServices {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{128} << 10;
  // The first read of a byte search; each further one is twice as large, up
  // to the block size.
  static constexpr size_t kFirstRead = 4096;
  explicit SeekServices(size_t block_size = kDefaultBlockSize);

  // The services of files.h, for a file whose position is `position`; each
  // result says where the position is to be left.
  SeekResult SearchByte(BlockFile& file, uint64_t position, uint8_t byte, uint32_t count, bool forward);
  SeekResult SearchField(BlockFile& file, uint64_t position, std::span<const uint8_t> pattern, uint8_t field,
                         uint8_t fields, bool forward);
  SeekResult Insert(BlockFile& file, uint64_t position, uint32_t count);
  SeekResult Delete(BlockFile& file, uint64_t position, uint32_t count);

 private:
  std::span<uint8_t> Block();
  // Moves the `length` bytes at `from` down to `to` (to < from), block by
  // block from the start.
  bool MoveDown(BlockFile& file, uint64_t from, uint64_t to, uint64_t length);
  SeekResult FieldForward(BlockFile& file, int64_t size, uint64_t position, const FieldPattern& pattern,
                          uint8_t field);
  SeekResult FieldBackward(BlockFile& file, int64_t size, uint64_t position, const FieldPattern& pattern,
                           uint8_t field);
  // The line [start, end) that did not fit in one block.
  long MatchLongLine(BlockFile& file, uint64_t start, uint64_t end, const FieldPattern& pattern, uint8_t field);

  size_t block_size_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> carry_;  // bytes of the block moved last that the next write overwrites
};

// Occurrences of `byte` in `bytes`.
size_t CountByte(std::span<const uint8_t> bytes, uint8_t byte);
// Index of the `n`-th (n >= 1) occurrence of `byte` in `bytes` counted from
// the start, with `counted` set to n; bytes.size() when there are fewer, with
// `counted` set to how many there are.
size_t FindNthByte(std::span<const uint8_t> bytes, uint8_t byte, size_t n, size_t& counted);
// The same counted from the end.
size_t FindNthByteFromEnd(std::span<const uint8_t> bytes, uint8_t byte, size_t n, size_t& counted);

}  // namespace terminal
