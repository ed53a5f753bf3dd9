// DOS files on the terminal's disk, with the terminal's own services of the
// DOS seek function (INT 21h AH=42h, AL=3 to 8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal {

// What a service of the seek function reports, register by register.
struct SeekResult {
  bool ok = false;        // carry clear
  uint32_t offset = 0;    // DX:AX: the offset found (byte and field search)
  uint32_t count = 0;     // CX: occurrences found (byte search)
  uint32_t position = 0;  // the handle's position afterwards
  bool failed = false;    // carry for a read error, not for a search that found nothing
};

// DOS function 36h: the current drive's allocation units.
struct DiskSpace {
  uint32_t free_units = 0;
  uint32_t total_units = 0;
  uint32_t unit_bytes = 0;
};

// The longest DOS name (with its directories) that opens; a longer one does
// not, rather than reaching a file under a shortened name.
inline constexpr size_t kLongestDosName = 128;

// One state of an open file's bytes: which file it is, its size and its
// change time. Two reads of a file with the same stamp read the same bytes.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// DOS file handles. Names are DOS names, matched without regard to case; a
// name that would leave the disk root does not open.
class Files {
 public:
  virtual ~Files() = default;
  // kCreate and kReadAppend read as well; kCreate empties the file.
  enum class Mode { kRead, kWrite, kReadWrite, kCreate, kAppend, kReadAppend };
  enum class Whence { kStart, kCurrent, kEnd };
  // A handle of 5 or above, or nullopt when the file cannot be opened.
  virtual std::optional<int> Open(std::string_view name, Mode mode) = 0;
  // False when the handle was not open, or when the change it ends could
  // not be finished (it was rolled back).
  virtual bool Close(int handle) = 0;
  // Bytes read or written, or -1 on an error.
  virtual long Read(int handle, std::span<uint8_t> out) = 0;
  virtual long Write(int handle, std::span<const uint8_t> data) = 0;
  // New position, or -1.
  virtual long Seek(int handle, long offset, Whence whence) = 0;
  virtual bool Remove(std::string_view name) = 0;

  virtual bool Exists(std::string_view name) = 0;
  // Fails when `to` names another existing file or either name leaves the disk.
  virtual bool Rename(std::string_view from, std::string_view to) = 0;
  // A second handle on the same open file, sharing its position.
  virtual std::optional<int> Duplicate(int handle) = 0;
  // Makes `target` (5 or above) a second handle of `handle`'s file, closing
  // what `target` had open.
  virtual bool DuplicateTo(int handle, int target) = 0;
  // The file ends at `size`: cut there, or grown with zero bytes. The
  // position is left alone.
  virtual bool Resize(int handle, uint32_t size) = 0;
  virtual DiskSpace FreeSpace() = 0;

  // Search for the count-th occurrence of `byte`, forward from the position
  // or backward from the byte before it (AL=3, 4). Found: ok, offset of that
  // occurrence, position just past it in the search direction (offset + 1
  // forward, offset backward). Not found: carry, position at the end of the
  // file (forward) or at 0 (backward). `count` holds the occurrences found
  // either way; a count of 0 finds nothing and leaves the position alone.
  virtual SeekResult SearchByte(int handle, uint8_t byte, uint32_t count, bool forward) = 0;
  // Field search (AL=5 forward, 6 backward): `pattern` as the engine builds
  // it (key length, key, then 0 and the separator, or one width per field),
  // `field` counted from 1. Forward looks at the lines that start at or after
  // the position, backward at those that end at or before it, nearest first.
  // Found: ok, offset of the matching field's first byte, position there.
  // Not found: carry, position as for a failed byte search. A malformed
  // pattern or a field beyond the fixed widths: carry, position unchanged.
  virtual SeekResult SearchField(int handle, std::span<const uint8_t> pattern, uint8_t field, uint8_t fields,
                                 bool forward) = 0;
  // AL=7: `count` bytes inserted at the position, the rest of the file moved
  // up; the position stays at the start of the gap, whose bytes are undefined.
  virtual SeekResult InsertBytes(int handle, uint32_t count) = 0;
  // AL=8: the `count` bytes before the position removed, the rest moved down;
  // the position is left where they began. Fails, changing nothing, when
  // fewer than `count` bytes lie before the position.
  virtual SeekResult DeleteBytes(int handle, uint32_t count) = 0;

  // The stamp of an open file, for callers that keep what they read: given
  // only when every later change of the file is sure to carry another stamp
  // (not while a change of this disk is open, nor just after a change, while
  // the host's clock could give the next one the same change time).
  virtual std::optional<FileStamp> Stamp(int /*handle*/) { return std::nullopt; }
};

}  // namespace terminal
