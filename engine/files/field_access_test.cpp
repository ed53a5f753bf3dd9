/*
 * Tests field reading, replacing and searching on small files written by each test. The table
 * tests run the public calls against the file system and compare results and file contents, while
 * the pattern test checks the exact bytes without a file. Expected byte offsets count the CR and
 * LF that end each line.
 */
#include "engine/files/field_access.h"

#include <gtest/gtest.h>

#include "engine/files/data_file.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

constexpr uint16_t kForward = kSearchForward;
// Backward has no flag of its own; it is the absence of the forward flag.
constexpr uint16_t kBackward = 0;
constexpr uint16_t kWhole = kSearchWholeField;

class FieldAccessTest : public RecordJobTest {
 protected:
  // The job supplies the record definitions that the calls by name look up, such as FRAMED with
  // its file Framed.txt and its brackets.
  void SetUp() override { LoadStandardJob(); }
};

TEST_F(FieldAccessTest, ReadField) {
  WriteFile("ORDER.txt", Lines({"1,,5", "9,3"}));
  // A field that is empty, missing or numbered 0 and a record that is 0 or past the end must all
  // read as the same empty text.
  struct Case {
    uint32_t n;
    int field;
    const char* text;
  } cases[] = {{1, 1, "1"}, {1, 2, ""}, {1, 3, "5"}, {1, 4, ""}, {2, 2, "3"}, {3, 1, ""}, {1, 0, ""}, {0, 1, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Text(ReadField(engine_, "ORDER.txt", c.n, c.field, ',')), c.text) << c.n << "," << c.field;
  }
  WriteFile("Framed.txt", Lines({"[a,b]"}));
  // The expected "b" without its bracket shows that the frame is removed before the fields are
  // split.
  EXPECT_EQ(Text(ReadFieldByName(engine_, "FRAMED", 1, 2, ',')), "b");
}

TEST_F(FieldAccessTest, ReplaceFieldRewritesOneRecord) {
  const std::string before = Lines({"1,,5", "9,3", "7,8"});
  struct Case {
    uint32_t n;
    int field;
    std::string text;
    int result;
    std::string after;  // when the result is not 0
  } cases[] = {
      {2, 2, "12", 2, Lines({"1,,5", "9,12", "7,8"})},
      {2, 1, "x", 1, Lines({"1,,5", "x,3", "7,8"})},
      {3, 2, "", 0, ""},               // no new text
      {1, 2, "4", 0, ""},              // an empty field cannot be replaced
      {2, 3, "4", 0, ""},              // a field the record lacks
      {4, 1, "4", 0, ""},              // a record the file lacks
      {2, 2, "a\nb", 0, ""},           // would make two records
      {2, 2, std::string(1023, 'x'), 0, ""},  // past the record's limit
  };
  for (const Case& c : cases) {
    // Written afresh for each case, so a replacement in one case cannot affect the next.
    WriteFile("ORDER.txt", before);
    EXPECT_EQ(ReplaceField(engine_, "ORDER.txt", c.n, c.field, ',', c.text), c.result) << c.n << "," << c.field;
    // A result of 0 promises an unchanged file, so the whole content is compared, not only the
    // record.
    EXPECT_EQ(File("ORDER.txt"), c.result == 0 ? before : c.after) << c.n << "," << c.field;
  }
  WriteFile("Framed.txt", Lines({"[a,b]"}));
  EXPECT_EQ(ReplaceFieldByName(engine_, "FRAMED", 1, 1, ',', "cc"), 2);
  EXPECT_EQ(File("Framed.txt"), Lines({"[cc,b]"}));
}

TEST_F(FieldAccessTest, FindRecord) {
  // Key 20 stands in records 2 and 4, so direction and start decide which one is found. In field
  // 2, "12" is a prefix of 123 in record 5 but the whole field only in record 6. A whole "2" in
  // field 1 finds nothing, because 20 goes on after the 2 and the 2 in record 2 is in its second
  // field.
  WriteFile("ORDER.txt", Lines({"10,1", "20,2", "30,3", "20,4", "50,123", "60,12", "70,7"}));
  struct Case {
    const char* what;
    std::string key;
    int field;
    uint32_t first;
    uint16_t flags;
    uint16_t record;
  } cases[] = {
      {"forward from 0", "20", 1, 0, kForward, 2},
      {"forward from 3", "20", 1, 3, kForward, 4},
      {"forward from 5", "20", 1, 5, kForward, 0},
      {"backward from the last", "20", 1, 7, kBackward, 4},
      {"backward includes first", "20", 1, 4, kBackward, 4},
      {"backward from 3", "20", 1, 3, kBackward, 2},
      {"backward from 1", "20", 1, 1, kBackward, 0},
      {"key 7 in record 7", "7", 2, 0, kForward, 7},
      {"prefix", "12", 2, 0, kForward, 5},
      {"whole last field with CR", "12", 2, 0, kForward | kWhole, 6},
      {"whole first field", "2", 1, 0, kForward | kWhole, 0},
      {"field 0 is field 1", "30", 0, 0, kForward, 3},
      {"empty key", "", 1, 0, kForward, 0},
      {"key of 33", std::string(33, '1'), 1, 0, kForward, 0},
      {"past the records", "10", 1, 9, kForward, 0},
  };
  for (const Case& c : cases) {
    // The 2 is the number of fields per record; a whole-field search needs it to know that field 2
    // ends with CR and not with a comma.
    EXPECT_EQ(FindRecord(engine_, "ORDER.txt", c.key, c.field, 2, ',', c.first, c.flags), c.record) << c.what;
  }
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "10", 1, 0, ',', 1, kForward), 0);  // no fields
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "10", 1, 2, 0, 1, kForward), 0);    // no separator
}

TEST_F(FieldAccessTest, FindRecordTextFillsTheBuffer) {
  WriteFile("ORDER.txt", Lines({"a,1", "b,2", std::string(200, 'c') + ",3"}));
  // An old value shows that the call replaces the text instead of adding to it.
  std::string text = "old";
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "b", 1, 2, ',', 1, kForward, &text), 2);
  // The line end reaches the caller as a single line feed and counts toward the 126 characters.
  EXPECT_EQ(text, "b,2\n");
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "3", 2, 2, ',', 1, kForward, &text), 3);
  // The match lies behind 200 letters and a comma, yet the text starts at the beginning of the
  // record, so the cut at 126 leaves only letters.
  EXPECT_EQ(text, std::string(126, 'c'));
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "z", 1, 2, ',', 1, kForward, &text), 0);
  EXPECT_EQ(text, "");
}

TEST_F(FieldAccessTest, MatchBeyondTheLastNumberIsNotFound) {
  std::string lines;
  for (int i = 0; i < 65535; ++i) lines += "r,1\r\n";
  WriteFile("ORDER.txt", lines + Lines({"k,1", "m,2"}));
  // Record 65535 has 65534 line feeds before it, the highest count that still gives a number.
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "r", 1, 2, ',', 65535, kForward), 65535);
  std::string text = "old";
  // The key stands in record 65536, so the search itself succeeds but the number does not fit;
  // both the result and the text must look like a miss.
  EXPECT_EQ(FindRecord(engine_, "ORDER.txt", "k", 1, 2, ',', 1, kForward, &text), 0);
  EXPECT_EQ(text, "");
}

TEST_F(FieldAccessTest, SearchPatterns) {
  using Bytes = std::vector<uint8_t>;
  // The length byte counts the key alone here; in the whole-field patterns below it is 3, as the
  // terminator belongs to the key.
  EXPECT_EQ(BuildSeparatedPattern("12", false, 2, 2, ','), (Bytes{2, '1', '2', 0, ',', 0}));
  EXPECT_EQ(BuildSeparatedPattern("12", true, 1, 2, ','), (Bytes{3, '1', '2', ',', 0, ',', 0}));
  EXPECT_EQ(BuildSeparatedPattern("12", true, 2, 2, ','), (Bytes{3, '1', '2', '\r', 0, ',', 0}));
  EXPECT_EQ(BuildSeparatedPattern("12", false, 1, 2, 0), std::nullopt);
  EXPECT_EQ(BuildSeparatedPattern(std::string(33, 'x'), false, 1, 2, ','), std::nullopt);

  const Bytes widths = {3, 4};
  EXPECT_EQ(BuildFixedPattern("ab", false, 2, widths), (Bytes{2, 'a', 'b', 3, 4, 0}));
  // Field 2 is 4 wide, so the key gains two spaces and the length byte says 4.
  EXPECT_EQ(BuildFixedPattern("ab", true, 2, widths), (Bytes{4, 'a', 'b', ' ', ' ', 3, 4, 0}));
  EXPECT_EQ(BuildFixedPattern("ab", true, 3, widths), std::nullopt);
  // 17 widths are one more than a pattern may hold.
  EXPECT_EQ(BuildFixedPattern("ab", true, 1, Bytes(17, 2)), std::nullopt);
}

TEST_F(FieldAccessTest, SearchFixedFieldInAFixedFile) {
  // Each line is 8 characters plus CR and LF, so records start at 0, 10 and 20 and their second
  // fields at 4, 14 and 24.
  WriteFile("Fixed.txt", Lines({"111 22  ", "222 123 ", "333 12  "}));
  uint16_t stream = OpenDataFile(engine_, "Fixed.txt", "rt", true);
  ASSERT_NE(stream, 0);
  StreamCloser closer(engine_, stream);
  const std::vector<uint8_t> widths = {4, 4};
  // As a prefix, "12" already matches "123 " at 14.
  EXPECT_EQ(SearchFixedField(engine_, stream, "12", kForward, 2, widths), 14);
  // The search left the stream on its match. Going back to the start puts record 2 in range again,
  // so the next search has to pass over it.
  EXPECT_EQ(SeekFile(engine_, stream, 0, 0), 0);
  // Padded to "12  ", the key no longer fits "123 " and first matches at 24.
  EXPECT_EQ(SearchFixedField(engine_, stream, "12", kForward | kWhole, 2, widths), 24);
  // Starts from the match at 24 and runs back to the first record.
  EXPECT_EQ(SearchFixedField(engine_, stream, "111", kBackward, 1, widths), 0);
  EXPECT_EQ(SearchFixedField(engine_, stream, "999", kBackward, 1, widths), -1);
}

}  // namespace
}  // namespace engine::testing
