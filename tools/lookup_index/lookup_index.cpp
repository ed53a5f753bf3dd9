/*
 * Builds the sorted index of a table of text lines and checks such an index against its table.
 * BuildIndex takes the key column of each line, sorts the lines by the bytes of their keys and
 * writes a header followed by one 32-bit line start per line. CheckIndex goes through the lines,
 * the header and the entries in turn, maps each position back to a line with the starts from
 * LineStarts, and gathers what it notices in Findings. Both cut keys with KeyColumn, so they agree
 * on where a key ends and on giving lines without the column an empty key.
 */
#include "tools/lookup_index/lookup_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace lookup_index {
namespace {

using namespace terminal::lookup_index_layout;

// Little-endian whatever the host's byte order: 300 (0x12C) is stored as 2C 01 00 00. The string
// must already reach past at + 3.
void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t Get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // Without the cast to uint8_t a byte of 0x80 or more could be sign-extended and set all the
  // higher bits.
  for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// NUL is among the ends because KeyColumn reads the place behind its text as NUL.
bool EndsColumn(char ch, char separator) { return ch == separator || ch == '\r' || ch == '\n' || ch == '\0'; }

// One line to sort: its key's first eight bytes big-endian (zero padded,
// which sorts a shorter key first as keys hold no NUL), then the key itself.
struct SortEntry {
  uint64_t prefix;
  // 32 bits hold any offset or length here, as BuildIndex turns larger data away before it makes
  // an entry.
  uint32_t key_offset;
  uint32_t key_length;
  uint32_t line_start;
};

// The first byte lands in the highest position, so comparing two numbers compares the keys byte by
// byte: "ab" gives 0x6162000000000000, below the 0x6162630000000000 of "abc".
uint64_t Prefix(std::string_view key) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
  }
  return prefix;
}

// Byte order of two keys.
int CompareKeys(std::string_view a, std::string_view b) {
  // string_view compares chars as unsigned bytes, so 0xE9 sorts after 'z' even where char is
  // signed, in step with Prefix.
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Makes a key fit for a one-line message: bytes outside printable ASCII become \xNN, and a key of
// more than 40 bytes is cut there and marked with dots.
std::string Quoted(std::string_view key) {
  constexpr size_t kShown = 40;
  std::string text = "\"";
  for (char ch : key.substr(0, kShown)) {
    if (static_cast<uint8_t>(ch) < 0x20 || static_cast<uint8_t>(ch) >= 0x7F) {
      // Backslash, x, two digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(ch));
      text += hex;
    } else {
      text += ch;
    }
  }
  if (key.size() > kShown) text += "...";
  return text + "\"";
}

// Findings of one kind after the first `limit` are only counted.
class Findings {
 public:
  explicit Findings(size_t limit) : limit_(limit) {}
  void Add(const std::string& kind, std::string text) {
    size_t& count = counts_[kind];
    if (++count <= limit_) lines_.push_back(std::move(text));
  }
  // Adds the totals behind all listed lines, in alphabetical order of the kinds, as the map holds
  // them. With a limit of 2, five findings of a kind give two lines and "... and 3 more". The
  // lines are moved out, so call this once, at the end.
  std::vector<std::string> Finish() {
    for (const auto& [kind, count] : counts_) {
      if (count > limit_) lines_.push_back("... and " + std::to_string(count - limit_) + " more: " + kind);
    }
    return std::move(lines_);
  }

 private:
  size_t limit_;
  std::map<std::string, size_t> counts_;
  std::vector<std::string> lines_;
};

int CountColumns(std::string_view line, char separator) {
  // An empty line has no column rather than one empty column, so it differs from a line that holds
  // a single value.
  if (line.empty()) return 0;
  return 1 + static_cast<int>(std::count(line.begin(), line.end(), separator));
}

// The text of line `i` without its CR LF (or LF).
std::string_view LineText(std::string_view data, const std::vector<uint64_t>& starts, size_t i) {
  size_t start = starts[i];
  size_t end = i + 1 < starts.size() ? starts[i + 1] : data.size();
  std::string_view line = data.substr(start, end - start);
  // The LF has to go first, as the CR stands before it.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// A final LF opens no further line: "a\n" gives only 0, "a\nb" gives 0 and 2. The starts ascend,
// which the binary search in CheckIndex relies on.
std::vector<uint64_t> LineStarts(std::string_view data) {
  std::vector<uint64_t> starts;
  size_t at = 0;
  while (at < data.size()) {
    starts.push_back(at);
    const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
    if (lf == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(lf) - data.data()) + 1;
  }
  return starts;
}

// The view may run on past the line, and callers here pass all the data from the line start, since
// the scan stops at the first line end. For column 2 of "b,1" the separator at 1 moves start to 2,
// and the end at 3 yields "1". An empty column gives an empty view, not nullopt.
std::optional<std::string_view> KeyColumn(std::string_view line, int column, char separator) {
  size_t start = 0;
  int current = 1;
  for (size_t at = 0;; ++at) {
    char ch = at < line.size() ? line[at] : '\0';
    if (EndsColumn(ch, separator)) {
      // Tested before the line end, so that the last column is found too.
      if (current == column) return line.substr(start, at - start);
      if (ch != separator) return std::nullopt;
      ++current;
      start = at + 1;
    }
  }
}

std::optional<std::string> BuildIndex(std::string_view data, const Options& options, std::string* error) {
  // The header keeps the column in a single byte.
  if (options.key_column < 1 || options.key_column > 255) {
    *error = "the key column must lie between 1 and 255";
    return std::nullopt;
  }
  if (EndsColumn(options.separator, '\0')) {
    *error = "the separator cannot be NUL, CR or LF";
    return std::nullopt;
  }
  // The limit is that of a signed number because CheckIndex reads positions back as int32_t.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    *error = "the data file is larger than 2 GiB, beyond the index's 32-bit positions";
    return std::nullopt;
  }
  std::vector<SortEntry> entries;
  size_t at = 0;
  while (at < data.size()) {
    std::string_view rest = data.substr(at);
    std::string_view key = KeyColumn(rest, options.key_column, options.separator).value_or(std::string_view());
    // An empty view may hold a null pointer, from which no offset can be taken; with length 0 the
    // offset does not matter, so the line start stands in.
    entries.push_back({Prefix(key), static_cast<uint32_t>(key.empty() ? at : key.data() - data.data()),
                       static_cast<uint32_t>(key.size()), static_cast<uint32_t>(at)});
    const void* lf = std::memchr(rest.data(), '\n', rest.size());
    if (lf == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(lf) - data.data()) + 1;
  }
  // Equal keys keep their file order through the line start.
  std::sort(entries.begin(), entries.end(), [data](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // With equal prefixes, keys of up to eight bytes are equal, and only longer ones need their
    // full text: abcdefghZ and abcdefghA share the prefix abcdefgh and differ in the ninth byte.
    if (a.key_length > 8 || b.key_length > 8) {
      int order = CompareKeys(data.substr(a.key_offset, a.key_length), data.substr(b.key_offset, b.key_length));
      if (order != 0) return order < 0;
    }
    return a.line_start < b.line_start;
  });
  std::string bytes(kHeaderSize + kEntrySize * entries.size(), '\0');
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  Put32(bytes, kCountOffset, static_cast<uint32_t>(entries.size()));
  // Only the low byte is set; the high byte that CheckIndex also reads stays zero from the fill
  // above, as a header of 20 bytes fits in one.
  bytes[kEntryOffsetOffset] = static_cast<char>(kHeaderSize);
  bytes[kKeyColumnOffset] = static_cast<char>(options.key_column);
  bytes[kSeparatorOffset] = options.separator;
  for (size_t i = 0; i < entries.size(); ++i) Put32(bytes, kHeaderSize + kEntrySize * i, entries[i].line_start);
  return bytes;
}

std::vector<std::string> CheckIndex(std::string_view data, std::string_view index, const Options& options,
                                    std::string_view data_name, std::string_view index_name, size_t limit) {
  Findings findings(limit);
  const std::string data_at = std::string(data_name) + ":";
  const std::string index_at = std::string(index_name) + ": ";
  const std::vector<uint64_t> starts = LineStarts(data);

  int columns = options.columns;
  if (columns == 0 && !starts.empty()) columns = CountColumns(LineText(data, starts, 0), options.separator);
  for (size_t i = 0; i < starts.size(); ++i) {
    std::string_view line = LineText(data, starts, i);
    const std::string where = data_at + std::to_string(i + 1) + ": ";
    if (line.size() > kLineLimit) {
      findings.Add("lines too long", where + "longer than 1024 characters (" + std::to_string(line.size()) + ")");
    }
    int count = CountColumns(line, options.separator);
    if (count != columns) {
      findings.Add("lines with the wrong number of columns",
                   where + std::to_string(count) + (count == 1 ? " column" : " columns") + ", expected " +
                       std::to_string(columns));
    }
  }

  // The fields below are read from the header, so a short one ends the check here, before missing
  // lines are looked for.
  if (index.size() < kHeaderSize) {
    findings.Add("header", index_at + "shorter than its 20-byte header (" + std::to_string(index.size()) + " bytes)");
    return findings.Finish();
  }
  // Read as signed, so a count with its top bit set shows up as negative.
  const int64_t count = static_cast<int32_t>(Get32(index, kCountOffset));
  const size_t entry_offset = static_cast<uint8_t>(index[kEntryOffsetOffset]) |
                              static_cast<size_t>(static_cast<uint8_t>(index[kEntryOffsetOffset + 1])) << 8;
  // The size test keeps the unsigned subtraction from wrapping when the offset points past the
  // end. A 32-byte file with its entries at 20 holds (32 - 20) / 4 = 3.
  const int64_t held = index.size() >= entry_offset ? static_cast<int64_t>((index.size() - entry_offset) / kEntrySize) : 0;
  if (count < 0 || count > held) {
    findings.Add("header", index_at + "header says " + std::to_string(count) + " entries, the file holds " +
                               std::to_string(held));
  }
  // With a wrong count, the entries that are really there still get checked.
  const int64_t entries = std::clamp<int64_t>(count, 0, held);

  std::vector<uint8_t> covered(starts.size(), 0);
  std::optional<std::string_view> previous_key;
  size_t previous_line = 0;
  for (int64_t i = 0; i < entries; ++i) {
    const std::string where = index_at + "entry " + std::to_string(i) + ": ";
    int64_t position = static_cast<int32_t>(Get32(index, entry_offset + kEntrySize * static_cast<size_t>(i)));
    if (position < 0 || static_cast<uint64_t>(position) >= data.size()) {
      findings.Add("entries outside the data file",
                   where + "position " + std::to_string(position) + " is past the end of the data file");
      continue;
    }
    auto line_it = std::upper_bound(starts.begin(), starts.end(), static_cast<uint64_t>(position)) - 1;
    size_t line = static_cast<size_t>(line_it - starts.begin());
    if (*line_it != static_cast<uint64_t>(position)) {
      findings.Add("entries not at a line start", where + "position " + std::to_string(position) +
                                                      " is not at a line start (inside line " +
                                                      std::to_string(line + 1) + ")");
      // The skipped entry covers no line and leaves previous_key alone, so order is judged between
      // the usable entries around it.
      continue;
    }
    if (covered[line]++) {
      findings.Add("lines indexed twice", where + "line " + std::to_string(line + 1) + " is indexed twice");
    }
    std::string_view key =
        KeyColumn(data.substr(*line_it), options.key_column, options.separator).value_or(std::string_view());
    // Equal keys pass in either order, though BuildIndex writes them in file order.
    if (previous_key && CompareKeys(*previous_key, key) > 0) {
      findings.Add("entries out of order", where + "out of order: line " + std::to_string(line + 1) + " (key " +
                                               Quoted(key) + ") after line " + std::to_string(previous_line + 1) +
                                               " (key " + Quoted(*previous_key) + ")");
    }
    // Set even after an entry out of order, so keys 10, 20, 10, 30 give one finding, for the
    // second 10.
    previous_key = key;
    previous_line = line;
  }
  for (size_t line = 0; line < starts.size(); ++line) {
    if (!covered[line]) findings.Add("lines missing from the index", data_at + std::to_string(line + 1) + ": not in the index");
  }
  return findings.Finish();
}

}  // namespace lookup_index
