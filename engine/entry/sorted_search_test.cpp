/*
 * Tests the three binary searches against small files and tables whose answers can be worked out
 * by hand, and one large generated file. The fixture loads a job with an indexed lookup node and
 * writes the data file; the tests of the indexed search then write the index that they need and
 * search through it. Results are checked in three places: the returned position, the text left in
 * the caller's buffer and the messages printed on the terminal. The last tests reach the same
 * searches through a node's lookup check and through the job's library functions.
 */
#include "engine/entry/sorted_search.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/lookup_test_support.h"
#include "tools/lookup_index/lookup_index.h"
#include "tools/sample_data/product_file.h"

namespace engine::testing {
namespace {

constexpr uint16_t kBuffer = 0x3000;
constexpr uint8_t kAisle = 30;

// Line positions: "200..." at 0, "100..." at 16, "300..." at 33, "150..." at 49.
const std::string kMaster = Lines({"200,Beans,1.00", "100,Apples,2.50", "300,Cream,0.99", "150,Dates,3.00"});
// The positions in ascending order of their keys 100, 150, 200, 300. The halving compares keys in
// this order, while the lines themselves stand unsorted in the file.
const std::vector<int32_t> kSorted = {16, 49, 0, 33};

class SortedSearchTest : public LookupJobTest {
 protected:
  // Leaves Master.BLT unwritten, so each test that needs an index decides which one the search
  // sees.
  void SetUp() override {
    FixtureJob job;
    AddLookupNode(job, {.id = kAisle, .name = "Aisle", .flags = collect_settings::kLookupIndexed | collect_settings::kLookupFromFirstLine,
                        .file = "Master.csv", .index = "Master.BLT"});
    Load(job);
    WriteFile("Master.csv", kMaster);
  }
  // Searches column 1 for the key. The buffer is filled beforehand so that a failed search has to
  // empty it to pass, and the output is cleared so that it holds this search's messages alone.
  long Indexed(std::string_view key, int read_size = kLookupReadSize) {
    terminal_.output.clear();
    engine_.ds().WriteText(kBuffer, "stale");
    return SearchIndexedFile(engine_, "Master.csv", "Master.BLT", key, 1, ',', read_size, kBuffer);
  }
};

// The unreadable cases each expect one message, because a failed entry is probed once. With the
// entries 16 and 49 but a count of 3, key 200 first meets 150 at entry 1 and moves up; entry 2
// then lies past the index file, prints the message and counts as unequal. A header cut to 12
// bytes fails before any probe and so prints the open message instead.
TEST_F(SortedSearchTest, IndexedSearch) {
  struct Case {
    const char* what;
    std::string index;
    std::string key;
    long position;
    std::string line;
    std::string output = "";
  } cases[] = {
      {"lowest", IndexFile(kSorted), "100", 16, "100,Apples,2.50"},
      {"second", IndexFile(kSorted), "150", 49, "150,Dates,3.00"},
      {"third", IndexFile(kSorted), "200", 0, "200,Beans,1.00"},
      {"highest", IndexFile(kSorted), "300", 33, "300,Cream,0.99"},
      {"below all", IndexFile(kSorted), "050", -1, ""},
      {"between", IndexFile(kSorted), "160", -1, ""},
      {"above all", IndexFile(kSorted), "400", -1, ""},
      {"a beginning is not equal", IndexFile(kSorted), "10", -1, ""},
      {"one entry, equal", IndexFile({33}), "300", 33, "300,Cream,0.99"},
      {"one entry, unequal", IndexFile({33}), "100", -1, ""},
      {"zero entries reads none", IndexFile({}), "100", -1, ""},
      {"negative count", IndexFile(kSorted, -4), "100", -1, ""},
      {"entries after a gap", IndexFile(kSorted, std::nullopt, 32), "150", 49, "150,Dates,3.00"},
      {"an entry past the data", IndexFile({16, 9999}), "300", -1, "", "Read file error!\n"},
      {"entries past the index", IndexFile({16, 49}, 3), "200", -1, "", "Read file error!\n"},
      {"a negative entry", IndexFile({-5}), "100", -1, "", "Read file error!\n"},
      {"a short header", IndexFile({}).substr(0, 12), "100", -1, "", "Open file error!\n"},
  };
  // The index is rewritten under the same name while the engine and its block cache live on, so a
  // case passes only if its reads don't come from the index of an earlier case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("Master.BLT", c.index);
    EXPECT_EQ(Indexed(c.key), c.position);
    EXPECT_EQ(Text(kBuffer), c.line);
    EXPECT_EQ(terminal_.output, c.output);
  }
}

// Calls the search directly because Indexed fixes both file names and clears the output between
// calls; here the two messages must add up, one for the missing data file and one for the missing
// index.
TEST_F(SortedSearchTest, IndexedSearchWithoutItsFiles) {
  WriteFile("Master.BLT", IndexFile(kSorted));
  EXPECT_EQ(SearchIndexedFile(engine_, "Missing.csv", "Master.BLT", "100", 1, ',', 100, kBuffer), -1);
  EXPECT_EQ(SearchIndexedFile(engine_, "Master.csv", "Missing.BLT", "100", 1, ',', 100, kBuffer), -1);
  EXPECT_EQ(terminal_.output, "Open file error!\nOpen file error!\n");
  EXPECT_EQ(Text(kBuffer), "");
}

// The read size cuts the line before its key is compared. With 3 bytes the line is just "150",
// whose first column runs to the end and still matches; with 2 bytes it is "15", which sorts below
// the key and matches nothing.
TEST_F(SortedSearchTest, IndexedSearchReadsAtMostTheReadSize) {
  WriteFile("Master.BLT", IndexFile(kSorted));
  EXPECT_EQ(Indexed("150", 5), 49);
  EXPECT_EQ(Text(kBuffer), "150,D");
  EXPECT_EQ(Indexed("150", 3), 49);  // the key column ends with the bytes read
  EXPECT_EQ(Indexed("150", 2), -1);
}

// Both lines exceed the 128 bytes of the first short read and have no CR within it, so they must
// be read again at full size. The second line starts at 304: 2 + 300 characters and the line end
// of 2. Its key of 200 characters would be cut to 128 without the second read. The last search
// uses 199 characters, a beginning of that key, which is not equal to it.
TEST_F(SortedSearchTest, LongLinesAreReadWhole) {
  const std::string long_key(200, 'k'), long_name(300, 'n');
  WriteFile("Master.csv", Lines({"1," + long_name, long_key + ",2"}));
  WriteFile("Master.BLT", IndexFile({0, 304}));
  EXPECT_EQ(Indexed("1"), 0);
  EXPECT_EQ(Text(kBuffer), "1," + long_name);
  EXPECT_EQ(Indexed(long_key), 304);
  EXPECT_EQ(Text(kBuffer), long_key + ",2");
  EXPECT_EQ(Indexed(long_key.substr(1)), -1);
}

// Which of several equal keys is found depends on where the halving lands, so any of the three
// positions is accepted. With four entries the first probe is entry 1, at position 5.
TEST_F(SortedSearchTest, EqualKeysFindOneOfThem) {
  WriteFile("Master.csv", Lines({"7,a", "7,b", "7,c", "8,d"}));
  WriteFile("Master.BLT", IndexFile({0, 5, 10, 15}));
  long position = Indexed("7");
  EXPECT_TRUE(position == 0 || position == 5 || position == 10) << position;
  EXPECT_EQ(Indexed("8"), 15);
}

// Keys of a master file are found at their own lines through the index
// that the PC side builds, and keys that lie between them are not; the
// file is large enough for the halving to read entries one by one before
// it reads the last ones in a block.
TEST_F(SortedSearchTest, IndexOfTheIndexBuilder) {
  // With 20000 entries the search spans 19999, then about 10000, then about 5000, each too wide
  // for a block of 4096 entries, so three entries are read singly; at about 2500 the rest comes in
  // one block.
  std::string data;
  std::vector<std::pair<std::string, long>> keys;
  for (uint64_t i = 0; i < 20000; ++i) {
    std::string line = sample_data::MasterLine(i, 7);
    // The size of the data before the line is appended is the position at which the line will
    // start.
    keys.emplace_back(line.substr(0, line.find(',')), static_cast<long>(data.size()));
    data += line + "\r\n";
  }
  std::string error;
  std::optional<std::string> index = lookup_index::BuildIndex(data, {}, &error);
  ASSERT_TRUE(index) << error;
  WriteFile("Master.csv", data);
  WriteFile("Master.BLT", *index);
  // Every 13th key keeps the run short and still spreads the searches over the whole index.
  // Appending a 0 to a key gives a longer text that sorts just above it, so the search ends beside
  // the right entry and must still refuse it.
  for (size_t i = 0; i < keys.size(); i += 13) {
    const auto& [key, position] = keys[i];
    ASSERT_EQ(Indexed(key), position) << key;
    ASSERT_EQ(Indexed(key + "0"), -1) << key;
  }
  EXPECT_EQ(terminal_.output, "");
}

// The match is the position 49, which is the fourth line of the data file although it is the
// second entry of the index; the line number counts lines of the data. A failed check must drop
// the earlier match, or the lookup data would still come from the line of 150.
TEST_F(SortedSearchTest, IndexedLookupCheck) {
  WriteFile("Master.BLT", IndexFile(kSorted));
  EXPECT_EQ(Check(kAisle, "150"), 1);
  EXPECT_EQ(Match(kAisle), 49);
  EXPECT_EQ(engine_.ds().ReadText(kScratchBuffer), "150,Dates,3.00");
  EXPECT_EQ(GetLookupLineNumber(engine_, "Aisle"), 4);
  EXPECT_EQ(Text(GetLookupData(engine_, "Aisle", 2)), "Dates");
  EXPECT_EQ(Check(kAisle, "151"), 0);
  EXPECT_EQ(Match(kAisle), -1);
  EXPECT_EQ(Text(GetLookupData(engine_, "Aisle", 2)), "");
}

// The stride is 7 + 1 = 8, so record 1 is at 8 and record 2 at 16. The line feed is part of what
// is read and stays in the buffer, since the result is cut at a CR only. A count of 2 hides the
// last record, and a count of 4 sends key 0009 to position 24, the end of the file, where the read
// yields nothing and prints the message.
TEST_F(SortedSearchTest, SortedRecordFile) {
  // Records of 7 bytes and a line feed; the key is bytes 0 to 3.
  WriteFile("Sorted.dat", "0001Tea\n0003Jam\n0007Egg\n");
  struct Case {
    std::string key;
    int32_t count;
    long position;
    std::string record;
    std::string output = "";
  } cases[] = {
      {"0001", 3, 0, "0001Tea\n"},  {"0003", 3, 8, "0003Jam\n"}, {"0007", 3, 16, "0007Egg\n"},
      {"0002", 3, -1, ""},          {"0007", 2, -1, ""},         {"0001", 0, -1, ""},
      {"0009", 4, -1, "", "Read file error!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " of " + std::to_string(c.count));
    terminal_.output.clear();
    EXPECT_EQ(SearchSortedFile(engine_, "Sorted.dat", 0, 3, 7, c.count, c.key, kBuffer), c.position);
    EXPECT_EQ(Text(kBuffer), c.record);
    EXPECT_EQ(terminal_.output, c.output);
  }
  terminal_.output.clear();
  EXPECT_EQ(SearchSortedFile(engine_, "Missing.dat", 0, 3, 7, 3, "0001", kBuffer), -1);
  EXPECT_EQ(terminal_.output, "Open file error!\n");
}

// In the range 0 to 3 the first probe is index 1, so value 3 gives 1 and not 2. The ranges 1 to 2
// and 2 to 3 skip the halving and go straight to the two end checks, lower end first; 2 to 1 is
// empty.
TEST_F(SortedSearchTest, BinarySearchWords) {
  constexpr uint16_t kTable = 0x3100;
  const uint16_t words[] = {1, 3, 3, 7};
  for (int i = 0; i < 4; ++i) engine_.ds().SetWord(static_cast<uint16_t>(kTable + 2 * i), words[i]);
  struct Case {
    uint16_t first, last, value;
    int index;
  } cases[] = {
      {0, 3, 3, 1}, {0, 3, 1, 0}, {0, 3, 7, 3}, {0, 3, 4, -1}, {0, 3, 0, -1}, {0, 3, 9, -1},
      {2, 2, 3, 2}, {0, 0, 3, -1}, {2, 1, 3, -1}, {1, 2, 3, 1}, {2, 3, 7, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BinarySearchWords(engine_.ds(), kTable, c.first, c.last, c.value), c.index)
        << c.first << ".." << c.last << " " << c.value;
  }
}

// The library versions take the names and the key as data segment addresses. The 32-bit record
// count is passed as two words, low word first, and a result of -1 comes back as 0xFFFFFFFF.
TEST_F(SortedSearchTest, LibFunctions) {
  WriteFile("Master.BLT", IndexFile(kSorted));
  constexpr uint16_t kData = 0x3200, kIndex = 0x3220, kKey = 0x3240;
  engine_.ds().WriteText(kData, "Master.csv");
  engine_.ds().WriteText(kIndex, "Master.BLT");
  engine_.ds().WriteText(kKey, "300");
  EXPECT_EQ(CallLib(engine_, "SearchIndexedFile", {kData, kIndex, kKey, 1, ',', 100, kBuffer}), 33u);
  EXPECT_EQ(Text(kBuffer), "300,Cream,0.99");
  WriteFile("Sorted.dat", "0001Tea\n0003Jam\n");
  engine_.ds().WriteText(kData, "Sorted.dat");
  engine_.ds().WriteText(kKey, "0003");
  EXPECT_EQ(CallLib(engine_, "SearchSortedFile", {kData, 0, 3, 7, Low(2), High(2), kKey, kBuffer}), 8u);
  EXPECT_EQ(Text(kBuffer), "0003Jam\n");
  engine_.ds().WriteText(kKey, "0004");
  EXPECT_EQ(CallLib(engine_, "SearchSortedFile", {kData, 0, 3, 7, Low(2), High(2), kKey, kBuffer}), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace engine::testing
