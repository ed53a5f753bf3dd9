/*
 * Checks the seek services against an in-memory file, with expected offsets written out by hand or
 * worked out by a plain walk through the same text. Most service tests run the same cases with
 * several block sizes, because the result must not depend on where blocks end. The pattern
 * builders produce the byte form that SearchField parses, and RunFieldCases drives the tables of
 * field searches. The random tests use fixed seeds, so a failure comes back with the same texts on
 * every run.
 */
#include "terminal/firmware/seek_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

// A file held in a string. It keeps the inherited Overwriting, which agrees to every write, so
// moves are judged by the resulting bytes alone.
class StringFile : public BlockFile {
 public:
  explicit StringFile(std::string bytes) : bytes_(std::move(bytes)) {}
  long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    // Reading at or past the end gives 0 bytes; without this test the subtraction below would
    // wrap.
    if (offset >= bytes_.size()) return 0;
    size_t count = std::min<size_t>(out.size(), bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<long>(offset), count, out.begin());
    return static_cast<long>(count);
  }
  bool WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    // A write past the end grows the string, and any hole before it is filled with zero bytes.
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size());
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<long>(offset));
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  bool SetSize(uint64_t size) override {
    bytes_.resize(size);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Small blocks make every line cross a block boundary or outgrow a block.
constexpr size_t kBlockSizes[] = {7, 16, SeekServices::kDefaultBlockSize};

// The table covers both ends of the text: a start on a line feed (3 forward finds 3, 14 backward
// finds 8), a start beyond the end (20 stays 20), a count larger than the text holds, and a count
// of 0, which leaves the position at 9.
TEST(SearchByte, FindsTheCountthOccurrenceAndCountsWhatItSaw) {
  const std::string text = "A1\r\nB22\r\nC333\r\n";  // line feeds at 3, 8, 14
  struct Case {
    uint64_t position;
    uint32_t count;
    bool forward;
    bool ok;
    uint32_t offset, found, position_after;
  } cases[] = {
      {0, 1, true, true, 3, 1, 4},     {0, 3, true, true, 14, 3, 15},  {0, 4, true, false, 0, 3, 15},
      {3, 1, true, true, 3, 1, 4},     {4, 1, true, true, 8, 1, 9},    {15, 1, true, false, 0, 0, 15},
      {20, 1, true, false, 0, 0, 20},  {15, 1, false, true, 14, 1, 14}, {14, 1, false, true, 8, 1, 8},
      {15, 3, false, true, 3, 3, 3},   {15, 4, false, false, 0, 3, 0}, {0, 1, false, false, 0, 0, 0},
      {9, 0, true, false, 0, 0, 9},    {9, 0, false, false, 0, 0, 9},
  };
  for (size_t block : kBlockSizes) {
    // One object serves all cases of a block size, so a search also has to cope with what earlier
    // ones left in the buffer. The requested 7 is raised to 16 by the constructor.
    SeekServices services(block);
    StringFile file(text);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "block " << block << " from " << c.position << " count " << c.count
                                      << (c.forward ? " forward" : " backward"));
      SeekResult r = services.SearchByte(file, c.position, '\n', c.count, c.forward);
      EXPECT_EQ(r.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(r.offset, c.offset);
      }
      // The count is checked for failed searches too: asking for 4 line feeds from 0 reports the 3
      // that exist.
      EXPECT_EQ(r.count, c.found);
      EXPECT_EQ(r.position, c.position_after);
    }
  }
}

TEST(SearchByte, CountsAcrossManyBlocks) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  StringFile file(text);
  SeekServices services(4096);
  // No text has this many line feeds, so the search runs to the end and its count is the total.
  SeekResult all = services.SearchByte(file, 0, '\n', UINT32_MAX, true);
  EXPECT_FALSE(all.ok);
  EXPECT_EQ(all.count, 5000u);
  SeekResult nth = services.SearchByte(file, 0, '\n', 4321, true);
  ASSERT_TRUE(nth.ok);
  EXPECT_EQ(nth.offset, text.find("line 4321") - 1);
  SeekResult back = services.SearchByte(file, text.size(), '\n', 4321, false);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.offset, text.find("line 680\r") - 1);
}

// A search for a line feed a few bytes away reads a few KiB of a large file,
// not a whole block, in either direction; a far one still finds its byte.
TEST(SearchByte, NearBytesAreFoundWithSmallReads) {
  // Adds up the bytes handed out, so that the test can limit how much a search reads and not just
  // check what it finds.
  class CountingFile : public StringFile {
   public:
    using StringFile::StringFile;
    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
      long got = StringFile::ReadAt(offset, out);
      read += got > 0 ? static_cast<uint64_t>(got) : 0;
      return got;
    }
    uint64_t read = 0;
  };
  // With its line end a line is 40 bytes long. `middle` lies 5 bytes into one, so the next line
  // feed is at middle - 5 + 39 and the one before at middle - 6.
  const std::string line = std::string(38, 'x') + "\r\n";
  std::string text;
  while (text.size() < (size_t{4} << 20)) text += line;
  const uint64_t middle = text.size() / 2 / line.size() * line.size() + 5;  // inside a line
  SeekServices services;
  const struct {
    bool forward;
    uint32_t count;
    uint64_t offset;
    uint64_t most_read;
  } cases[] = {
      {true, 1, middle - 5 + 39, SeekServices::kFirstRead},
      {false, 1, middle - 6, SeekServices::kFirstRead},
      // Twice the bytes the search needs at most (reads double up to the block).
      {false, 10000, middle - 6 - 9999 * line.size(), 2 * 10000 * line.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.forward ? "forward " : "backward ") << c.count);
    // A new file for each case starts its byte total at 0.
    CountingFile file(text);
    SeekResult r = services.SearchByte(file, middle, '\n', c.count, c.forward);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.offset, c.offset);
    // The far search needs just under 400,000 bytes. Six reads doubling from 4 KiB to 128 KiB give
    // 252 KiB, and two more of 128 KiB bring it to 508 KiB or 520,192 bytes, within the limit of
    // 800,000.
    EXPECT_LE(file.read, c.most_read);
  }
}

// Separated("222", ',') gives 3 '2' '2' '2' 0 ',' 0. The first 0 marks separated fields; the
// parser does not read the last one.
std::string Separated(std::string key, char separator) {
  return std::string(1, static_cast<char>(key.size())) + key + std::string(1, '\0') + separator + std::string(1, '\0');
}

// Fixed("Pe", {4, 6, 3}) gives 2 'P' 'e' 4 6 3 0. A width must not be 0, as that would end the
// list or, in first place, turn the pattern into a separated one.
std::string Fixed(std::string key, std::initializer_list<uint8_t> widths) {
  std::string pattern = std::string(1, static_cast<char>(key.size())) + key;
  for (uint8_t width : widths) pattern.push_back(static_cast<char>(width));
  return pattern + std::string(1, '\0');
}

// One field search and its answer. The offset is that of the field in the file, not of its line:
// "12" in field 3 is expected at 24, although its line starts at 13.
struct FieldCase {
  std::string pattern;
  uint8_t field;
  bool forward;
  uint64_t position;
  long offset;  // -1: not found
};

// Runs each case with each block size on one file, which is possible because searches do not
// write.
void RunFieldCases(const std::string& text, const std::vector<FieldCase>& cases) {
  for (size_t block : kBlockSizes) {
    SeekServices services(block);
    StringFile file(text);
    for (const FieldCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "block " << block << " field " << int{c.field} << " key length "
                                      << int(c.pattern[0]) << " from " << c.position
                                      << (c.forward ? " forward" : " backward"));
      std::span<const uint8_t> pattern(reinterpret_cast<const uint8_t*>(c.pattern.data()), c.pattern.size());
      SeekResult r = services.SearchField(file, c.position, pattern, c.field, 3, c.forward);
      EXPECT_EQ(r.ok, c.offset >= 0);
      if (c.offset >= 0) {
        EXPECT_EQ(r.offset, static_cast<uint32_t>(c.offset));
        EXPECT_EQ(r.position, r.offset);
      } else {
        // A failed search leaves the position at the end going forward, or where it was if that is
        // further on, and at 0 going backward.
        EXPECT_EQ(r.position, c.forward ? std::max<uint64_t>(c.position, text.size()) : 0u);
      }
    }
  }
}

// Most cases come in pairs around an edge: a start on a line's first byte and one byte later, a
// key that is a prefix and one that carries the CR to demand the whole last field, a separator
// that fits and one that does not. The text is 64 bytes long, so position 64 is its end and 65
// lies beyond.
TEST(SearchField, SeparatedFieldsByDirectionAndMatch) {
  const std::string text =
      "111,Apple,5\r\n"     // 0
      "222,Banana,12\r\n"   // 13, field 2 at 17, field 3 at 24
      "333,Cherry,123\r\n"  // 28, field 3 at 39
      "222,Date,7\r\n"      // 44
      "44,Egg,9";           // 56, no line end; field 3 at 63
  RunFieldCases(text, {
      {Separated("222", ','), 1, true, 0, 13},
      {Separated("222", ','), 1, true, 13, 13},   // a line that starts at the position takes part
      {Separated("222", ','), 1, true, 14, 44},   // the line around the position does not
      {Separated("222", ','), 1, false, 64, 44},
      {Separated("222", ','), 1, false, 44, 13},  // a line that ends at the position takes part
      {Separated("222", ','), 1, false, 50, 13},
      {Separated("222", ','), 1, false, 13, -1},
      {Separated("12", ','), 3, true, 0, 24},     // prefix
      {Separated("12\r", ','), 3, true, 0, 24},   // whole last field: CR ends it
      {Separated("12\r", ','), 3, true, 25, -1},  // 123 is not 12
      {Separated("123\r", ','), 3, false, 64, 39},
      {Separated("Ba", ','), 2, true, 0, 17},
      {Separated("Banana,", ','), 2, true, 0, 17},
      {Separated("Ban,", ','), 2, true, 0, -1},
      {Separated("44", ','), 1, true, 0, 56},     // the last line without a line end
      {Separated("9", ','), 3, false, 64, 63},
      {Separated("5", ','), 4, true, 0, -1},      // no such field
      {Separated("", ','), 2, true, 1, 17},       // an empty key matches the next line
      {Separated("Apple", ';'), 2, true, 0, -1},  // another separator
      {Separated("Egg", ','), 2, true, 0, 59},
      {Separated("Egg", ','), 2, true, 65, -1},   // beyond the end
  });
}

// The first field's search finds the same line as a walk through the lines,
// on texts where the key also stands inside lines and across block ends,
// from any position and with any block size.
TEST(SearchField, FirstFieldAgreesWithALineByLineWalk) {
  // The alphabet is small so that line feeds, separators and chance matches of a key of one to
  // three characters are frequent.
  std::mt19937 random(7);
  const std::string alphabet = "ab,\r\n";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t size = random() % 120;
    for (size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    std::string key;
    for (size_t i = 0, n = 1 + random() % 3; i < n; ++i) key += "ab,"[random() % 3];
    // Reaches one byte past the end of the text, so starts at the end and beyond it are tried as
    // well.
    uint64_t position = text.empty() ? 0 : random() % (text.size() + 2);
    // The walk: the first line that starts at or after the position and
    // begins with the key.
    long expected = -1;
    size_t line = 0;
    if (position > 0) {
      // Looks from one byte before the position, so that a line starting exactly there counts.
      size_t lf = text.find('\n', position - 1);
      line = lf == std::string::npos ? text.size() : lf + 1;
    }
    while (line < text.size()) {
      size_t end = text.find('\n', line);
      // Without a line feed the content runs to the end of the text; npos is passed on as it is,
      // because npos - line would be a different length.
      std::string_view content = std::string_view(text).substr(line, end == std::string::npos ? end : end - line);
      if (content.substr(0, key.size()) == key) {
        expected = static_cast<long>(line);
        break;
      }
      if (end == std::string::npos) break;
      line = end + 1;
    }
    // Field 1 is found without looking for the separator, so a key that holds a ',' itself is
    // compared like any other.
    std::string pattern = Separated(key, ',');
    for (size_t block : {size_t{7}, size_t{16}, size_t{64}, SeekServices::kDefaultBlockSize}) {
      SCOPED_TRACE(testing::Message() << "text \"" << text << "\" key \"" << key << "\" from " << position
                                      << " block " << block);
      SeekServices services(block);
      StringFile file(text);
      SeekResult r = services.SearchField(
          file, position, {reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()}, 1, 3, true);
      EXPECT_EQ(r.ok ? static_cast<long>(r.offset) : -1, expected);
    }
  }
}

// The fields of the second line start at 15, 15 + 4 = 19 and 19 + 6 = 25. Padding belongs to a
// field, so a key may stop before, within or after it. The last case starts at 1, past the start
// of the only line with "Apple", and so finds nothing.
TEST(SearchField, FixedWidthFields) {
  const std::string text =
      "AB  Apple 5  \r\n"  // 0, widths 4, 6, 3
      "CD  Pear  12 \r\n"; // 15, field 2 at 19, field 3 at 25
  RunFieldCases(text, {
      {Fixed("Pear  ", {4, 6, 3}), 2, true, 0, 19},
      {Fixed("Pe", {4, 6, 3}), 2, true, 0, 19},
      {Fixed("Pear ", {4, 6, 3}), 2, true, 0, 19},
      {Fixed("12 ", {4, 6, 3}), 3, false, 30, 25},
      {Fixed("AB  ", {4, 6, 3}), 1, false, 30, 0},
      {Fixed("Apple", {4, 6, 3}), 2, true, 1, -1},
  });
}

TEST(SearchField, MalformedPatternsFail) {
  StringFile file("a,b\r\n");
  SeekServices services;
  // The three patterns are empty, promise 5 key bytes but hold 2, and mark separated fields
  // without naming the separator. The explicit lengths keep the 0 byte, and the split literals
  // keep the key letters from being read as part of the hex escape.
  for (std::string pattern : {std::string(), std::string("\x05" "ab", 3), std::string("\x01" "a\0", 3)}) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size());
    EXPECT_FALSE(services.SearchField(file, 0, bytes, 1, 2, true).ok);
  }
  std::string good = Separated("a", ',');
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(good.data()), good.size());
  EXPECT_FALSE(services.SearchField(file, 0, bytes, 0, 2, true).ok);  // field 0
  std::string fixed = Fixed("a", {2, 2});
  std::span<const uint8_t> fixed_bytes(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
  SeekResult beyond = services.SearchField(file, 1, fixed_bytes, 3, 2, true);  // beyond the widths
  EXPECT_FALSE(beyond.ok);
  // A search that ran and found nothing would have left the position at 5, the end of the file.
  EXPECT_EQ(beyond.position, 1u);  // a refused pattern leaves the position alone
  // The same pattern succeeds with field 1, so the refusal above was due to the field number.
  EXPECT_TRUE(services.SearchField(file, 0, bytes, 1, 2, true).ok);
}

// Delete takes the bytes before the position, so position 2 with count 3 is refused while position
// 8 with count 8 empties the file. Insert is refused only beyond the end; at 8, the end itself, it
// appends the gap.
TEST(InsertAndDelete, MoveTheRestAndLeaveThePosition) {
  struct Case {
    bool insert;
    uint64_t position;
    uint32_t count;
    bool ok;
    std::string after;  // '.' stands for a byte of the gap
    uint32_t position_after;
  } cases[] = {
      {true, 4, 3, true, "abcd...efgh", 4},   {true, 0, 2, true, "..abcdefgh", 0},
      {true, 8, 2, true, "abcdefgh..", 8},    {true, 3, 0, true, "abcdefgh", 3},
      {true, 9, 1, false, "abcdefgh", 9},     {false, 4, 2, true, "abefgh", 2},
      {false, 8, 8, true, "", 0},             {false, 8, 1, true, "abcdefg", 7},
      {false, 2, 3, false, "abcdefgh", 2},    {false, 9, 1, false, "abcdefgh", 9},
      {false, 5, 0, true, "abcdefgh", 5},
  };
  for (size_t block : kBlockSizes) {
    SeekServices services(block);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "block " << block << (c.insert ? " insert " : " delete ") << c.count
                                      << " at " << c.position);
      // Each case changes the file and so needs its own.
      StringFile file("abcdefgh");
      SeekResult r = c.insert ? services.Insert(file, c.position, c.count) : services.Delete(file, c.position, c.count);
      EXPECT_EQ(r.ok, c.ok);
      EXPECT_EQ(r.position, c.position_after);
      // Stops the test on a wrong size, since the loop below indexes the file by the expected
      // length.
      ASSERT_EQ(file.bytes().size(), c.after.size());
      for (size_t i = 0; i < c.after.size(); ++i) {
        // Insert does not clear the gap, so its bytes are not compared.
        if (c.after[i] != '.') {
          EXPECT_EQ(file.bytes()[i], c.after[i]) << "byte " << i;
        }
      }
    }
  }
}

// The shift of 123 is larger than the 64-byte block, so no write touches the block it came from,
// and the rest of the file takes many blocks to move. Deleting 123 bytes before 1123 removes
// exactly the gap opened at 1000, which has to give back the original text.
TEST(InsertAndDelete, LargeShiftsRoundTrip) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919) + ",";
  StringFile file(text);
  SeekServices services(64);
  ASSERT_TRUE(services.Insert(file, 1000, 123).ok);
  EXPECT_EQ(file.bytes().substr(1123), text.substr(1000));
  ASSERT_TRUE(services.Delete(file, 1123, 123).ok);
  EXPECT_EQ(file.bytes(), text);
}

TEST(CountByte, MatchesAPlainCount) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i % 37 == 0 ? '\n' : 'a' + i % 26));
  // Lengths just below, at and above one group of 16 bytes, plus nothing at all and longer runs
  // with and without a full last group.
  for (size_t length : {size_t{0}, size_t{15}, size_t{16}, size_t{17}, size_t{999}, text.size()}) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), length);
    EXPECT_EQ(CountByte(bytes, '\n'), static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(length), '\n')));
  }
}

// Random texts of every density, lengths around the 64-byte groups and the
// 4 KiB pieces the count steps by, against a plain walk from either end.
TEST(FindNthByte, AgreesWithAPlainWalkFromEitherEnd) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    // The first 20 rounds go through the lengths 0, 7, 14 up to 133, around one and two groups of
    // 64; later ones reach several pieces of 4096.
    const size_t length = round < 20 ? static_cast<size_t>(round * 7) : random() % 20000;
    const unsigned every = 1u + random() % 200;  // about one line feed in `every` bytes
    std::string text(length, 'x');
    for (char& ch : text) ch = random() % every == 0 ? '\n' : static_cast<char>('a' + random() % 26);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') at.push_back(i);
    }
    // The step limits a text to about 50 values of n. With fewer than 50 line feeds it is 1, so
    // the n one past the last match is tried too.
    for (size_t n = 1; n <= at.size() + 1; n += 1 + at.size() / 50) {
      SCOPED_TRACE("length " + std::to_string(length) + ", n " + std::to_string(n));
      // Starts with a leftover value, so the checks also show that the functions set it
      // themselves.
      size_t counted = 99;
      size_t index = FindNthByte(bytes, '\n', n, counted);
      EXPECT_EQ(index, n <= at.size() ? at[n - 1] : text.size());
      EXPECT_EQ(counted, std::min(n, at.size()));
      index = FindNthByteFromEnd(bytes, '\n', n, counted);
      // With 10 matches, n = 1 from the end is at[9] and n = 10 is at[0].
      EXPECT_EQ(index, n <= at.size() ? at[at.size() - n] : text.size());
      EXPECT_EQ(counted, std::min(n, at.size()));
    }
  }
}

// Byte searches on random texts from random positions with random counts and
// block sizes find what a plain walk of the text finds.
TEST(SearchByte, AgreesWithAPlainWalkOnRandomTexts) {
  std::mt19937 random(29);
  for (int round = 0; round < 40; ++round) {
    std::string text(random() % 30000, 'x');
    const unsigned every = 1u + random() % 100;
    for (char& ch : text) ch = random() % every == 0 ? '\n' : 'y';
    StringFile file(text);
    // Block sizes from 16 to 9015 lie on both sides of the first read of 4096, so some searches
    // read whole blocks at once and others start smaller and grow.
    SeekServices services(16 + random() % 9000);
    for (int probe = 0; probe < 20; ++probe) {
      const uint64_t position = random() % (text.size() + 1);
      const uint32_t count = 1 + random() % 400;
      const bool forward = probe % 2 == 0;
      SCOPED_TRACE("size " + std::to_string(text.size()) + " position " + std::to_string(position) + " count " +
                   std::to_string(count) + (forward ? " forward" : " backward"));
      uint32_t found = 0;
      long expected = -1;
      if (forward) {
        for (size_t i = position; i < text.size() && expected < 0; ++i) {
          if (text[i] == '\n' && ++found == count) expected = static_cast<long>(i);
        }
      } else {
        // Looks at i - 1, so the byte at the position itself does not take part, and position 0
        // finds nothing.
        for (size_t i = position; i > 0 && expected < 0; --i) {
          if (text[i - 1] == '\n' && ++found == count) expected = static_cast<long>(i - 1);
        }
      }
      SeekResult r = services.SearchByte(file, position, '\n', count, forward);
      EXPECT_EQ(r.ok, expected >= 0);
      EXPECT_EQ(r.count, found);
      if (expected >= 0) {
        EXPECT_EQ(r.offset, static_cast<uint64_t>(expected));
        // Going forward the position ends just after the hit, going backward on it.
        EXPECT_EQ(r.position, static_cast<uint64_t>(forward ? expected + 1 : expected));
      } else {
        EXPECT_EQ(r.position, forward ? text.size() : 0u);
      }
    }
  }
}

}  // namespace
}  // namespace terminal
