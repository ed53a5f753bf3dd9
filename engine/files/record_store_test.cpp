/*
 * Checks the record store against real files in the emulated terminal's directory: what an
 * operation returns, what the file holds afterwards and, for some, what it logs or shows on the
 * screen. Most tests load the standard job, write a file, run one operation and compare. The
 * tables write the file afresh for each case, so no case depends on the one before. Log, screen
 * output and queued keys belong to the fixture and build up within a test, which is why some tests
 * clear the log between cases.
 */
#include "engine/files/record_store.h"

#include <gtest/gtest.h>

#include "engine/files/data_file.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

// Each record ends in CR LF, so the three take 5, 7 and 5 bytes and start at offsets 0, 5 and 12;
// the file is 17 bytes long.
const std::string kThree = Lines({"a,1", "bb,22", "c,3"});

class RecordStoreTest : public RecordJobTest {
 protected:
  void SetUp() override { LoadStandardJob(); }
};

// A last line without a line feed is no record, so "tail" adds nothing. The carriage return is not
// needed: "\n\n" counts as 2.
TEST_F(RecordStoreTest, CountRecordsCountsLineFeeds) {
  struct Case {
    std::string content;
    uint16_t count;
  } cases[] = {
      {"", 0}, {Lines({"a"}), 1}, {kThree, 3}, {Lines({"a", "b"}) + "tail", 2}, {"\n\n", 2},
  };
  for (const Case& c : cases) {
    WriteFile("ORDER.txt", c.content);
    EXPECT_EQ(CountRecords(engine_, "ORDER.txt"), c.count) << c.content;
  }
}

TEST_F(RecordStoreTest, MissingFileShowsTheMessageAndWaits) {
  // The message waits for a key. The empty queue checked below shows that the wait took this one.
  terminal_.keys.push_back('x');
  EXPECT_EQ(CountRecords(engine_, "Order.txt"), 0);
  EXPECT_EQ(terminal_.output, "\nFile not found!\nOrder.txt\n");
  EXPECT_TRUE(terminal_.keys.empty());
  EXPECT_EQ(Log(), "open file [Order.txt], mode = [rt]\nfile exists = 0\nopen exist, file not found\n");
  // The "rt" open must not leave an empty file behind.
  EXPECT_FALSE(terminal_.dir().Exists("Order.txt"));

  // Each failing call waits for a key of its own, so one is queued before every call.
  terminal_.keys.push_back('x');
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 1, false), 0);
  terminal_.keys.push_back('x');
  EXPECT_EQ(DeleteRecord(engine_, "ORDER.txt", 1), 0);
  terminal_.keys.push_back('x');
  EXPECT_EQ(DeleteLastRecord(engine_, "ORDER.txt"), 0);
  EXPECT_TRUE(terminal_.keys.empty());
}

// SEL.txt is the file of the standard job's default record, as the log shows.
TEST_F(RecordStoreTest, EmptyNameTakesTheDefaultRecordsFile) {
  WriteFile("SEL.txt", kThree);
  EXPECT_EQ(CountRecords(engine_, ""), 3);
  EXPECT_EQ(Log(), "open file [SEL.txt], mode = [rt]\nfile exists = 1\n");
}

using RecordStoreWithoutDefaultTest = RecordJobTest;

// Uses a job without a default record, so it runs on the fixture that does not load the standard
// job in SetUp. The empty log shows that the refusal comes before the open is logged.
TEST_F(RecordStoreWithoutDefaultTest, EmptyNameFails) {
  FixtureJob job = StandardJob(std::nullopt);
  Load(job);
  EXPECT_EQ(OpenDataFile(engine_, "", "rt", true), 0);
  EXPECT_EQ(terminal_.output, "\ndefault record not defined");
  EXPECT_EQ(AppendRecord(engine_, "", "x"), 0);
  EXPECT_EQ(Log(), "");
}

// Record n starts after line feed n - 1. In 17 bytes, record 4 is the end of the file, a valid
// place to append, while 5 would need a fourth line feed and gives -1.
TEST_F(RecordStoreTest, SeekRecordGivesTheOffsetAfterLineFeeds) {
  WriteFile("ORDER.txt", kThree);
  uint16_t stream = OpenDataFile(engine_, "ORDER.txt", "rt", true);
  ASSERT_NE(stream, 0);
  StreamCloser closer(engine_, stream);
  struct Case {
    uint32_t n;
    long offset;
  } cases[] = {{0, 0}, {1, 0}, {2, 5}, {3, 12}, {4, 17}, {5, -1}, {65535, -1}};
  for (const Case& c : cases) EXPECT_EQ(SeekRecord(engine_, stream, c.n), c.offset) << c.n;
}

// The CR LF on the disk reads back as a single "\n". Record 4 is the tail without a line feed,
// which does not read although its text is there.
TEST_F(RecordStoreTest, ReadRecordByNumber) {
  WriteFile("ORDER.txt", kThree + "tail");
  struct Case {
    uint32_t n;
    const char* text;  // null: the read fails
  } cases[] = {{0, nullptr}, {1, "a,1\n"}, {2, "bb,22\n"}, {3, "c,3\n"}, {4, nullptr}, {5, nullptr}};
  for (const Case& c : cases) {
    uint16_t result = ReadRecord(engine_, "ORDER.txt", c.n, false);
    if (c.text == nullptr) {
      EXPECT_EQ(result, 0) << c.n;
    } else {
      EXPECT_EQ(result, kRecordBuffer) << c.n;
      EXPECT_EQ(RecordBuffer(), c.text) << c.n;
    }
  }
}

TEST_F(RecordStoreTest, LongestLineThatReadsBack) {
  // 1023 characters and "\n" fill the read; 1024 and "\n" do not fit it.
  EXPECT_EQ(AppendRecord(engine_, "ORDER.txt", std::string(1023, 'x')), 1025);
  // An append may write a line one character too long to read back: 1024 characters and CR LF make
  // 1026. One character more is refused, and the count of 2 below shows that nothing of it was
  // written.
  EXPECT_EQ(AppendRecord(engine_, "ORDER.txt", std::string(1024, 'y')), 1026);
  EXPECT_EQ(AppendRecord(engine_, "ORDER.txt", std::string(1025, 'z')), 0);
  EXPECT_EQ(CountRecords(engine_, "ORDER.txt"), 2);
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 1, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), std::string(1023, 'x') + "\n");
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 2, false), 0);
}

// The result is the number of bytes written with CR LF: "x,9" gives 3 + 2 = 5.
struct WriteCase {
  const char* what;
  uint32_t n;
  std::string text;
  int result;             // 0: refused, the file unchanged
  std::string file;       // the file afterwards when not refused
};

// Record 2 takes 7 bytes, so the shorter text pulls record 3 back by 2 bytes, the longer one
// pushes it on by 2 and the equal one leaves it in place. A line feed at the end of the text is
// not doubled, but one inside it is refused, as it would make two records.
TEST_F(RecordStoreTest, ReplaceRecordKeepsTheOtherRecords) {
  const WriteCase cases[] = {
      {"shorter", 2, "x,9", 5, Lines({"a,1", "x,9", "c,3"})},
      {"equal", 2, "yy,88", 7, Lines({"a,1", "yy,88", "c,3"})},
      {"longer", 2, "zzz,777", 9, Lines({"a,1", "zzz,777", "c,3"})},
      {"first", 1, "first", 7, Lines({"first", "bb,22", "c,3"})},
      {"last", 3, "l", 3, Lines({"a,1", "bb,22", "l"})},
      {"own line feed", 2, "x,9\n", 5, Lines({"a,1", "x,9", "c,3"})},
      {"record 0", 0, "x", 0, ""},
      {"record k + 1", 4, "x", 0, ""},
      {"beyond k + 1", 5, "x", 0, ""},
      {"empty text", 2, "", 0, ""},
      {"text of 1025", 2, std::string(1025, 'x'), 0, ""},
      {"two lines", 2, "x\ny", 0, ""},
  };
  for (const WriteCase& c : cases) {
    WriteFile("ORDER.txt", kThree);
    EXPECT_EQ(ReplaceRecord(engine_, "ORDER.txt", c.n, c.text), c.result) << c.what;
    EXPECT_EQ(File("ORDER.txt"), c.result == 0 ? kThree : c.file) << c.what;
  }
}

// Number 4, one past the last record, is refused by a replace but accepted here, where it means
// the end of the file.
TEST_F(RecordStoreTest, InsertRecordBeforeRecordN) {
  const WriteCase cases[] = {
      {"first", 1, "n", 3, Lines({"n", "a,1", "bb,22", "c,3"})},
      {"middle", 3, "n,5", 5, Lines({"a,1", "bb,22", "n,5", "c,3"})},
      {"k + 1 appends", 4, "n", 3, Lines({"a,1", "bb,22", "c,3", "n"})},
      {"record 0", 0, "n", 0, ""},
      {"beyond k + 1", 5, "n", 0, ""},
      {"two lines", 1, "n\nm", 0, ""},
  };
  for (const WriteCase& c : cases) {
    WriteFile("ORDER.txt", kThree);
    EXPECT_EQ(InsertRecord(engine_, "ORDER.txt", c.n, c.text), c.result) << c.what;
    EXPECT_EQ(File("ORDER.txt"), c.result == 0 ? kThree : c.file) << c.what;
  }
}

// An insert into a missing file works for record 1, which is k + 1 of an empty file. A replace
// finds no record 1 there and gives 0.
TEST_F(RecordStoreTest, WritesToAMissingFile) {
  EXPECT_EQ(ReplaceRecord(engine_, "ORDER.txt", 1, "x"), 0);
  EXPECT_EQ(File("ORDER.txt"), "");  // the update created it
  // The failed replace left an empty file; it has to go so that the insert starts without one too.
  std::filesystem::remove(terminal_.dir().path() / "ORDER.txt");
  EXPECT_EQ(InsertRecord(engine_, "ORDER.txt", 1, "x"), 3);
  EXPECT_EQ(File("ORDER.txt"), Lines({"x"}));
  EXPECT_EQ(AppendRecord(engine_, "New.txt", "y"), 3);
  EXPECT_EQ(File("New.txt"), Lines({"y"}));
}

// The unfinished last line gets its CR LF first, or "b" would join "tail". The result of 3 counts
// only "b" and its line end.
TEST_F(RecordStoreTest, AppendKeepsTheLastLineWhole) {
  WriteFile("ORDER.txt", "a\r\ntail");
  EXPECT_EQ(AppendRecord(engine_, "ORDER.txt", "b"), 3);
  EXPECT_EQ(File("ORDER.txt"), Lines({"a", "tail", "b"}));
}

// In plain C, "w+" empties an existing file; OpenDataFile must not. The name is found in another
// case, and the log keeps the caller's spelling.
TEST_F(RecordStoreTest, UpdateModeKeepsAnExistingFile) {
  WriteFile("ORDER.txt", kThree);
  uint16_t stream = OpenDataFile(engine_, "order.TXT", "w+t", false);
  ASSERT_NE(stream, 0);
  StreamCloser(engine_, stream).Close();
  EXPECT_EQ(File("ORDER.txt"), kThree);
  EXPECT_EQ(Log(), "open file [order.TXT], mode = [w+t]\nfile exists = 1\n");
}

// Deleting from k + 1 cuts nothing but still succeeds and is logged. The refused numbers change
// nothing and log nothing after the open.
TEST_F(RecordStoreTest, DeleteRecordAndDeleteFrom) {
  struct Case {
    const char* what;
    int (*operation)(Engine&, std::string_view, uint32_t);
    uint32_t n;
    int result;
    std::string file;
    const char* log;
  } cases[] = {
      {"delete first", DeleteRecord, 1, 1, Lines({"bb,22", "c,3"}), "delete record 1\n"},
      {"delete middle", DeleteRecord, 2, 1, Lines({"a,1", "c,3"}), "delete record 2\n"},
      {"delete last", DeleteRecord, 3, 1, Lines({"a,1", "bb,22"}), "delete record 3\n"},
      {"delete 0", DeleteRecord, 0, 0, kThree, ""},
      {"delete k + 1", DeleteRecord, 4, 0, kThree, ""},
      {"from 2", DeleteRecordsFrom, 2, 1, Lines({"a,1"}), "delete from record 2 to end\n"},
      {"from 1", DeleteRecordsFrom, 1, 1, "", "delete from record 1 to end\n"},
      {"from k + 1", DeleteRecordsFrom, 4, 1, kThree, "delete from record 4 to end\n"},
      {"from k + 2", DeleteRecordsFrom, 5, 0, kThree, ""},
      {"from 0", DeleteRecordsFrom, 0, 0, kThree, ""},
  };
  for (const Case& c : cases) {
    WriteFile("ORDER.txt", kThree);
    EXPECT_EQ(c.operation(engine_, "ORDER.txt", c.n), c.result) << c.what;
    EXPECT_EQ(File("ORDER.txt"), c.file) << c.what;
    std::string log = Log();
    // Skips the lines the open logs: 16 is the length of the searched text with its line feed. The
    // min keeps the start inside the log, as substr throws beyond its end.
    EXPECT_EQ(log.substr(std::min(log.size(), log.find("file exists = 1\n") + 16)), c.log) << c.what;
    // Without this the search above would stop at the first case's open line.
    ClearLog();
  }
}

// The result is 1 even when there is no whole record to delete; only the missing log line tells
// the difference. A tail after the last record goes with it.
TEST_F(RecordStoreTest, DeleteLastRecord) {
  struct Case {
    std::string before;
    std::string after;
    bool logs;
  } cases[] = {
      {"", "", false},
      {"no line feed", "no line feed", false},
      {Lines({"a"}), "", true},
      {Lines({"a", "b"}), Lines({"a"}), true},
      {Lines({"a", "b"}) + "tail", Lines({"a"}), true},
  };
  for (const Case& c : cases) {
    WriteFile("ORDER.txt", c.before);
    ClearLog();
    EXPECT_EQ(DeleteLastRecord(engine_, "ORDER.txt"), 1) << c.before;
    EXPECT_EQ(File("ORDER.txt"), c.after) << c.before;
    EXPECT_EQ(Log().ends_with("delete last record\n"), c.logs) << c.before;
  }
}

// The length limit holds for the framed text. 1023 characters pass unframed, but the two brackets
// make them 1025, one too many.
TEST_F(RecordStoreTest, RefusalsLeaveTheFileAsItWas) {
  const std::string before = Lines({"[a]", "[b]"}) + "tail";
  WriteFile("Framed.txt", before);
  const std::string framed_too_long(1023, 'x');  // with "\n" and the brackets: 1026
  EXPECT_EQ(ReplaceRecordByName(engine_, "FRAMED", 1, framed_too_long), 0);
  EXPECT_EQ(InsertRecordByName(engine_, "FRAMED", 1, framed_too_long), 0);
  EXPECT_EQ(AppendRecordByName(engine_, "FRAMED", framed_too_long), 0);
  EXPECT_EQ(ReplaceRecordByName(engine_, "FRAMED", 3, "c"), 0);  // the tail is no record
  EXPECT_EQ(DeleteRecord(engine_, "Framed.txt", 3), 0);
  EXPECT_EQ(File("Framed.txt"), before);
  EXPECT_EQ(ReadRecord(engine_, "Framed.txt", 3, false), 0);
}

TEST_F(RecordStoreTest, LineWithANulDoesNotRead) {
  // The length of 8 is given because the text would otherwise end at the NUL.
  WriteFile("ORDER.txt", std::string("a\0b\r\nc\r\n", 8));
  // The line with the NUL fails to read but still counts as a record, so "c" stays number 2.
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 1, false), 0);
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 2, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "c\n");
}

// Two records lie beyond the highest number. The count stops at 65535, and record 65535 can still
// be read and replaced with a longer text: "last" and CR LF make 6 bytes.
TEST_F(RecordStoreTest, NumbersStopAt65535) {
  std::string lines;
  for (int i = 0; i < 65537; ++i) lines += "r\r\n";
  WriteFile("ORDER.txt", lines);
  EXPECT_EQ(CountRecords(engine_, "ORDER.txt"), 65535);
  EXPECT_EQ(ReadRecord(engine_, "ORDER.txt", 65535, false), kRecordBuffer);
  EXPECT_EQ(ReplaceRecord(engine_, "ORDER.txt", 65535, "last"), 6);
}

TEST_F(RecordStoreTest, ByNameVariantsUseTheRecordsFileAndFrame) {
  // Three characters, two brackets and CR LF make 7. The read below takes the brackets off again.
  EXPECT_EQ(AppendRecordByName(engine_, "FRAMED", "A,B"), 7);
  EXPECT_EQ(File("Framed.txt"), Lines({"[A,B]"}));
  EXPECT_EQ(ReadRecordByName(engine_, "FRAMED", 1, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "A,B\n");
  EXPECT_EQ(ReplaceRecordByName(engine_, "FRAMED", 1, "C"), 5);
  EXPECT_EQ(InsertRecordByName(engine_, "FRAMED", 1, "D"), 5);
  EXPECT_EQ(File("Framed.txt"), Lines({"[D]", "[C]"}));

  // The file variant finds the frame through the file name, exactly as the
  // index spells it.
  EXPECT_EQ(ReadRecord(engine_, "Framed.txt", 2, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "C\n");
  EXPECT_EQ(ReadRecord(engine_, "FRAMED.TXT", 2, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "[C]\n");

  // An unknown record name: the default record definition's file, no frame.
  WriteFile("SEL.txt", Lines({"[s]"}));
  EXPECT_EQ(ReadRecordByName(engine_, "NOSUCH", 1, false), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "[s]\n");
}

}  // namespace
}  // namespace engine::testing
