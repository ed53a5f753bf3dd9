#include "engine/entry/sorted_search.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/files/record_fields.h"
#include "terminal/services/segment_access.h"
#include "terminal/tables/lookup_index_layout.h"

namespace engine {
namespace {

using terminal::Files;
namespace layout = terminal::lookup_index_layout;

// A file handle of the disk, closed when it goes out of scope. Its reads go
// through the run's block cache (`cache`, when given): a lookup reads the
// same entries and lines near the top of the halving every time.
class Handle {
 public:
  Handle(Files& files, std::string_view name, FileBlockCache* cache = nullptr)
      : files_(files), cache_(cache), handle_(files.Open(name, Files::Mode::kRead)) {
    if (cache_ != nullptr && handle_) stamp_ = files.Stamp(*handle_);
  }
  ~Handle() {
    if (handle_) files_.Close(*handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool ok() const { return handle_.has_value(); }
  // Reads up to out.size() bytes at `position`: the count, or -1 when the
  // position cannot be reached or the read fails.
  long ReadAt(int64_t position, std::span<uint8_t> out) {
    if (position < 0 || position > INT32_MAX) return -1;
    if (cache_ != nullptr) return cache_->Read(files_, *handle_, stamp_, position, out);
    if (files_.Seek(*handle_, static_cast<long>(position), Files::Whence::kStart) != position) return -1;
    return files_.Read(*handle_, out);
  }

 private:
  Files& files_;
  FileBlockCache* cache_;
  std::optional<terminal::FileStamp> stamp_;
  std::optional<int> handle_;
};

int32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                              uint32_t{bytes[3]} << 24);
}

// The bytes up to the first NUL.
std::string_view TextOf(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.substr(0, text.find('\0'));
}

int CompareBytes(std::string_view a, std::string_view b) {
  // std::string_view's compare uses char_traits<char>, whose order is that
  // of unsigned char: shorter texts come first among equal beginnings.
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// What a probe found: the key below, equal to or above the entry's key, or
// the entry could not be read (unequal; the search moves on as if the key
// were above it).
enum class Order { kBelow, kEqual, kAbove, kFailed };

Order OrderOf(int compare) { return compare < 0 ? Order::kBelow : compare > 0 ? Order::kAbove : Order::kEqual; }

// The halving shared by both file searches over entries 0 to count - 1;
// `probe(i, lo, hi)` reads entry i while the search lies within lo to hi.
// Returns the entry found, or -1. An entry that an earlier probe read and
// found unequal is not read again in the last step: its answer would be
// the same.
template <typename Probe>
int64_t Halve(int64_t count, Probe probe) {
  int64_t lo = 0, hi = count - 1;
  if (hi < lo) return -1;
  if (lo == hi) return probe(lo, lo, hi) == Order::kEqual ? lo : -1;
  bool lo_known_unequal = false, hi_known_unequal = false;
  while (hi - lo > 1) {
    int64_t mid = lo + (hi - lo) / 2;
    Order order = probe(mid, lo, hi);
    if (order == Order::kEqual) return mid;
    if (order == Order::kBelow) {
      hi = mid;
      hi_known_unequal = true;
    } else {
      lo = mid;
      lo_known_unequal = order != Order::kFailed;
    }
  }
  if (!lo_known_unequal && probe(lo, lo, hi) == Order::kEqual) return lo;
  if (!hi_known_unequal && probe(hi, lo, hi) == Order::kEqual) return hi;
  return -1;
}

// The entries of an index file, read one at a time while the search spans
// many of them and in one block once it spans at most kBlockEntries.
class IndexEntries {
 public:
  static constexpr int64_t kBlockEntries = 4096;

  IndexEntries(Handle& file, uint16_t entry_offset) : file_(file), entry_offset_(entry_offset) {}

  // Entry i, or nullopt when it cannot be read.
  std::optional<int32_t> Get(int64_t i, int64_t lo, int64_t hi) {
    if (i < block_first_ || i >= block_first_ + block_count_) {
      const int64_t first = hi - lo < kBlockEntries ? lo : i;
      const int64_t wanted = hi - lo < kBlockEntries ? hi - lo + 1 : 1;
      long got = file_.ReadAt(entry_offset_ + 4 * first, std::span(block_).first(static_cast<size_t>(4 * wanted)));
      block_first_ = first;
      block_count_ = got < 0 ? 0 : got / 4;
      if (i >= block_first_ + block_count_) return std::nullopt;
    }
    return LittleEndian32(&block_[static_cast<size_t>(4 * (i - block_first_))]);
  }

 private:
  Handle& file_;
  uint16_t entry_offset_;
  std::vector<uint8_t> block_ = std::vector<uint8_t>(4 * kBlockEntries);
  int64_t block_first_ = 0;
  int64_t block_count_ = 0;
};

// The found text into the caller's buffer, cut at its first CR; the empty
// text when nothing was found.
void StoreResult(Engine& engine, uint16_t buffer, std::string_view text) {
  WriteCText(engine.ds(), buffer, text.substr(0, text.find('\r')));
}

// Reads the line at `position` into `line` as one read of its whole size
// would: a short read first, which holds the line's whole text (up to its
// CR or a NUL) in all but long lines, then the whole size when it does not.
// The bytes after that text are never looked at. The count, or -1.
long ReadLine(Handle& file, int64_t position, std::span<uint8_t> line) {
  constexpr size_t kFirstRead = 128;
  if (line.size() <= kFirstRead) return file.ReadAt(position, line);
  long got = file.ReadAt(position, line.first(kFirstRead));
  if (got < static_cast<long>(kFirstRead)) return got;
  std::span<const uint8_t> head = line.first(kFirstRead);
  if (std::find_if(head.begin(), head.end(), [](uint8_t b) { return b == '\r' || b == 0; }) != head.end()) return got;
  return file.ReadAt(position, line);
}

void PrintMessage(Engine& engine, int slot) { engine.Print(JobMessage(engine, slot) + "\n"); }

}  // namespace

long SearchIndexedFile(Engine& engine, std::string_view data_file, std::string_view index_file, std::string_view key,
                       int key_column, uint8_t separator, int read_size, uint16_t buffer) {
  Files& files = engine.firmware().files;
  Handle data(files, data_file, &engine.file_blocks());
  Handle index(files, index_file, &engine.file_blocks());
  uint8_t header[layout::kHeaderSize] = {};
  if (!data.ok() || !index.ok() || index.ReadAt(0, header) != static_cast<long>(layout::kHeaderSize)) {
    PrintMessage(engine, kMessageOpenFileError);
    StoreResult(engine, buffer, "");
    return -1;
  }
  const int32_t count = LittleEndian32(header + layout::kCountOffset);
  const uint16_t entry_offset =
      static_cast<uint16_t>(header[layout::kEntryOffsetOffset] | header[layout::kEntryOffsetOffset + 1] << 8);
  // The probe reads what the caller's buffer can take, one byte kept for the NUL.
  std::vector<uint8_t> line(ClipToSegment(buffer, static_cast<size_t>(std::max(read_size, 0)) + 1) - 1);
  size_t line_length = 0;
  int32_t line_position = -1;
  IndexEntries entries(index, entry_offset);

  auto probe = [&](int64_t i, int64_t lo, int64_t hi) {
    std::optional<int32_t> entry = entries.Get(i, lo, hi);
    long read = -1;
    if (entry) {
      line_position = *entry;
      read = ReadLine(data, line_position, line);
    }
    // A position at or past the end of the data file is no line either.
    if (read < 0 || (read == 0 && !line.empty())) {
      PrintMessage(engine, kMessageReadFileError);
      line_length = 0;
      return Order::kFailed;
    }
    line_length = static_cast<size_t>(read);
    std::string_view text = TextOf(std::span(line).first(line_length));
    std::optional<FieldSpan> column = FindFieldBySeparator(text, key_column, separator);
    if (!column) return Order::kAbove;
    return OrderOf(CompareBytes(key, text.substr(column->offset, column->length)));
  };

  int64_t found = Halve(count, probe);
  if (found < 0) {
    StoreResult(engine, buffer, "");
    return -1;
  }
  // The last probe was the one that found it.
  StoreResult(engine, buffer, TextOf(std::span(line).first(line_length)));
  return line_position;
}

long SearchSortedFile(Engine& engine, std::string_view file, int first_key_byte, int last_key_byte,
                      int record_length, int32_t count, std::string_view key, uint16_t buffer) {
  Handle records(engine.firmware().files, file);
  if (!records.ok()) {
    PrintMessage(engine, kMessageOpenFileError);
    StoreResult(engine, buffer, "");
    return -1;
  }
  const int64_t stride = int64_t{std::max(record_length, 0)} + 1;
  std::vector<uint8_t> record(ClipToSegment(buffer, static_cast<size_t>(stride) + 1) - 1);
  size_t record_size = 0;

  auto probe = [&](int64_t i, int64_t, int64_t) {
    long read = records.ReadAt(i * stride, record);
    if (read <= 0) {
      PrintMessage(engine, kMessageReadFileError);
      record_size = 0;
      return Order::kFailed;
    }
    record_size = static_cast<size_t>(read);
    std::string_view bytes(reinterpret_cast<const char*>(record.data()), record_size);
    std::string_view record_key;
    if (first_key_byte >= 0 && last_key_byte >= first_key_byte && static_cast<size_t>(first_key_byte) < record_size) {
      record_key = bytes.substr(static_cast<size_t>(first_key_byte),
                                static_cast<size_t>(last_key_byte - first_key_byte + 1));
      record_key = record_key.substr(0, record_key.find('\0'));
    }
    return OrderOf(CompareBytes(key, record_key));
  };

  int64_t found = Halve(count, probe);
  if (found < 0) {
    StoreResult(engine, buffer, "");
    return -1;
  }
  StoreResult(engine, buffer, TextOf(std::span(record).first(record_size)));
  return static_cast<long>(found * stride);
}

int BinarySearchWords(terminal::SegmentView ds, uint16_t table, uint16_t first, uint16_t last, uint16_t value) {
  auto at = [&](uint16_t i) { return ds.Word(static_cast<uint16_t>(table + 2 * i)); };
  if (last < first) return -1;
  if (first == last) return at(first) == value ? first : -1;
  while (last - first > 1) {
    uint16_t mid = static_cast<uint16_t>(first + (last - first) / 2);
    uint16_t word = at(mid);
    if (word == value) return mid;
    if (word < value) {
      first = mid;
    } else {
      last = mid;
    }
  }
  if (at(first) == value) return first;
  if (at(last) == value) return last;
  return -1;
}

}  // namespace engine
