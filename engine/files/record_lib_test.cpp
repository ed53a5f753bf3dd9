// The lib functions of the record store, fields and node values as job code
// calls them: arguments from the stack, results in AX or DX:AX, results
// through pointers.
#include <gtest/gtest.h>

#include "engine/files/node_values.h"
#include "engine/files/record_defs.h"
#include "testing/lib_test_support.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

// Texts for the calls, high in the heap where nothing else lives.
constexpr uint16_t kNameAt = 0xF000;
// Only 64 bytes lie between the name and the mode, and again between the mode and the text, so a
// longer string here would be overwritten by the next Put.
constexpr uint16_t kMode = 0xF040;
constexpr uint16_t kText = 0xF080;
// The word through which calls return a length, a count or a record definition, and from which
// SearchByte also takes its count.
constexpr uint16_t kWord = 0xF7F0;
constexpr uint16_t kBuffer = 0xF800;

// The failure value of calls that answer with a file offset in DX:AX. Calls that answer in AX
// alone give 0xFFFF instead.
constexpr uint32_t kNotFound = 0xFFFFFFFF;

class RecordLibTest : public RecordJobTest {
 protected:
  void SetUp() override { LoadStandardJob(); }
  // Returns the offset so that a call's argument list can write the text and pass it at once. The
  // text stays there until the next Put to the same place, and later calls often reuse it by
  // offset alone.
  uint16_t Put(uint16_t at, std::string_view text) {
    engine_.ds().WriteText(at, text);
    return at;
  }
  // Overwrites the name, the mode and kWord, so a test must read kWord before it opens another
  // file.
  uint16_t Open(std::string_view name, std::string_view mode) {
    return static_cast<uint16_t>(CallLib(engine_, "OpenDataFile", {Put(kNameAt, name), Put(kMode, mode), 1, kWord}));
  }
};

TEST_F(RecordLibTest, OpenDataFileForJobCode) {
  WriteFile("ORDER.txt", Lines({"a,1", "b,2"}));
  uint16_t stream = Open("ORDER.txt", "rt");
  ASSERT_NE(stream, 0);
  EXPECT_EQ(engine_.ds().Word(kWord), 4);  // the record definition of the file
  // "a,1" takes 5 bytes with its CR LF, so record 2 starts at offset 5.
  EXPECT_EQ(CallLib(engine_, "SeekRecord", {stream, 2}), 5u);
  EXPECT_EQ(CallLib(engine_, "fgets", {kBuffer, 64, stream}), kBuffer);
  EXPECT_EQ(Text(kBuffer), "b,2\n");
  // With two records, 3 would still be the end of the file; 4 is beyond it.
  EXPECT_EQ(CallLib(engine_, "SeekRecord", {stream, 4}), kNotFound);

  // SearchByte reads from this word which match is wanted and writes back how many it found. The
  // line feeds are at offsets 4 and 9, so the second one forward is at 9.
  engine_.ds().SetWord(kWord, 2);
  EXPECT_EQ(CallLib(engine_, "SeekFile", {stream, Low(0), High(0), 0}), 0u);
  EXPECT_EQ(CallLib(engine_, "SearchByte", {stream, '\n', kWord, 1}), 9u);
  EXPECT_EQ(engine_.ds().Word(kWord), 2);
  EXPECT_EQ(CallLib(engine_, "fgets", {kBuffer, 64, stream}), 0u);  // the stream stands after the match
  EXPECT_EQ(CallLib(engine_, "SeekFile", {stream, Low(0), High(0), 2}), 10u);
  // Backward from the end there are only two line feeds, so asking for three fails and the word
  // reports 2.
  engine_.ds().SetWord(kWord, 3);
  EXPECT_EQ(CallLib(engine_, "SearchByte", {stream, '\n', kWord, 0}), kNotFound);
  EXPECT_EQ(engine_.ds().Word(kWord), 2);
  EXPECT_EQ(CallLib(engine_, "fclose", {stream}), 0u);

  // Answers the "File not found!" screen, which waits for a key.
  terminal_.keys.push_back('x');
  EXPECT_EQ(Open("Missing.txt", "rt"), 0);
  // A failed open clears the word, which still held 2 from the search.
  EXPECT_EQ(engine_.ds().Word(kWord), 0);
}

TEST_F(RecordLibTest, ResizeAndTruncateThroughAStream) {
  WriteFile("ORDER.txt", "abcdef");
  uint16_t stream = Open("ORDER.txt", "r+b");
  ASSERT_NE(stream, 0);
  EXPECT_EQ(CallLib(engine_, "SeekFile", {stream, Low(4), High(4), 0}), 4u);
  // Deleting takes the bytes in front of the stream's position: from 4, the bytes at 2 and 3 go
  // and "abef" remains.
  EXPECT_EQ(CallLib(engine_, "ResizeFileAt", {stream, 2, 0}), 2u);  // delete "cd"
  // More bytes than stand before the position are refused, and the file keeps its size.
  EXPECT_EQ(CallLib(engine_, "ResizeFileAt", {stream, 9, 0}), kNotFound);
  EXPECT_EQ(CallLib(engine_, "TruncateFile", {stream, Low(3), High(3)}), 0u);
  EXPECT_EQ(CallLib(engine_, "fclose", {stream}), 0u);
  EXPECT_EQ(File("ORDER.txt"), "abe");
  EXPECT_EQ(CallLib(engine_, "ResizeFileAt", {stream, 1, 1}), kNotFound);  // closed
  uint32_t space = CallLib(engine_, "GetFreeSpace", {});
  // The result is two separate words, not one 32-bit number. Their values depend on the disk, so
  // only their relation is checked.
  EXPECT_LE(space & 0xFFFF, space >> 16);
}

TEST_F(RecordLibTest, RecordFunctions) {
  // The definition's frame adds brackets: "[A,B]" and CR LF make 7 bytes.
  EXPECT_EQ(CallLib(engine_, "AppendRecordByName", {Put(kNameAt, "FRAMED"), Put(kText, "A,B")}), 7u);
  EXPECT_EQ(CallLib(engine_, "CountRecords", {Put(kNameAt, "Framed.txt")}), 1u);
  EXPECT_EQ(CallLib(engine_, "ReadRecord", {kNameAt, 1, 0}), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "A,B\n");
  // The text passed is the record buffer itself, which the operation also rewrites with the framed
  // text. The result is again 7 because reading had taken the frame off.
  EXPECT_EQ(CallLib(engine_, "ReplaceRecord", {kNameAt, 1, kRecordBuffer}), 7u);
  EXPECT_EQ(CallLib(engine_, "InsertRecord", {kNameAt, 1, Put(kText, "C")}), 5u);
  EXPECT_EQ(CallLib(engine_, "ReplaceRecord", {kNameAt, 1, 0}), 0u);  // a null text
  EXPECT_EQ(File("Framed.txt"), Lines({"[C]", "[A,B]"}));
  // The last argument 1 also stores the fields in their nodes; BuildRecord below relies on the "A"
  // this leaves in the barcode node.
  EXPECT_EQ(CallLib(engine_, "ReadRecordByName", {Put(kNameAt, "FRAMED"), 2, 1}), kRecordBuffer);
  EXPECT_EQ(GetNodeValueText(engine_, kBarcode), "A");
  EXPECT_EQ(CallLib(engine_, "DeleteRecord", {Put(kNameAt, "Framed.txt"), 1}), 1u);
  EXPECT_EQ(CallLib(engine_, "DeleteLastRecord", {kNameAt}), 1u);
  // The file is empty by now, and record 1 is one past its last record, which is still a valid
  // place to cut.
  EXPECT_EQ(CallLib(engine_, "DeleteRecordsFrom", {kNameAt, 1}), 1u);
  EXPECT_EQ(File("Framed.txt"), "");

  SetNodeValueFromText(engine_, kQuantity, "12");
  EXPECT_EQ(CallLib(engine_, "BuildRecord", {4}), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "A,12\n");
  EXPECT_EQ(CallLib(engine_, "AddRecordFrame", {Put(kText, "x\n"), 2}), kText);
  EXPECT_EQ(Text(kText), "[x]\n");
  EXPECT_EQ(CallLib(engine_, "StripRecordFrame", {kText, 2}), kText);
  EXPECT_EQ(Text(kText), "x\n");
  // 1024 characters and two brackets make 1026, one more than a record may have, so the text in
  // memory stays untouched.
  EXPECT_EQ(CallLib(engine_, "AddRecordFrame", {Put(kText, std::string(1024, 'y')), 2}), 0u);
  EXPECT_EQ(Text(kText), std::string(1024, 'y'));

  CallLib(engine_, "DisableRecordWriteByName", {Put(kNameAt, "ORDER1"), 1});
  EXPECT_TRUE(IsRecordWriteDisabled(engine_, 4));
  // The record name ORDER1 and the file name ORDER.txt lead to the same definition, 4, so one call
  // undoes the other.
  CallLib(engine_, "DisableRecordWrite", {Put(kNameAt, "ORDER.txt"), 0});
  EXPECT_FALSE(IsRecordWriteDisabled(engine_, 4));
}

TEST_F(RecordLibTest, FieldFunctions) {
  EXPECT_EQ(CallLib(engine_, "FindField", {Put(kText, "1;2 3"), 3, 0, 0, kWord}), 4u);
  EXPECT_EQ(engine_.ds().Word(kWord), 1);
  // A missing field also sets the length word to 0, so no old length remains in it.
  EXPECT_EQ(CallLib(engine_, "FindField", {kText, 4, 0, 0, kWord}), 0xFFFFu);
  EXPECT_EQ(engine_.ds().Word(kWord), 0);
  // The separators are passed as pointers to texts, 0 being null. With ";" given, the comma is
  // ordinary text and field 2 is "b,c".
  EXPECT_EQ(CallLib(engine_, "FindField", {Put(kText, "a;b,c"), 2, Put(kMode, ";"), 0, kWord}), 2u);
  EXPECT_EQ(engine_.ds().Word(kWord), 3);

  // Job code passes a field list as node numbers in bytes, ended by a zero byte.
  const char list[] = {char{kBarcode}, char{kQuantity}, 0};
  EXPECT_EQ(CallLib(engine_, "FindFixedField", {Put(kNameAt, list), 2, kWord}), 14u);
  EXPECT_EQ(engine_.ds().Word(kWord), 6);
  EXPECT_EQ(CallLib(engine_, "GetFieldWidth", {kQuantity}), 6u);
  // Pads in place, so the caller's memory needs room for the full width and the NUL.
  EXPECT_EQ(CallLib(engine_, "PadField", {kQuantity, Put(kText, "7")}), kText);
  EXPECT_EQ(Text(kText), "7     ");
  EXPECT_EQ(CallLib(engine_, "CopyField", {Put(kText, "a,b"), 2, ',', kBuffer}), kBuffer);
  EXPECT_EQ(Text(kBuffer), "b");
  // The buffer is emptied on failure too; only the result 0 tells a missing field from an empty
  // one.
  EXPECT_EQ(CallLib(engine_, "CopyField", {kText, 3, ',', kBuffer}), 0u);
  EXPECT_EQ(Text(kBuffer), "");

  // -70000 does not fit in 16 bits, so this shows that the value keeps its upper word.
  EXPECT_EQ(CallLib(engine_, "SetNodeValueFromText", {kTotal, Put(kText, "-70000"), 0}), 1u);
  EXPECT_EQ(CallLib(engine_, "GetNodeValueText", {kTotal, kBuffer, 0}), kBuffer);
  EXPECT_EQ(Text(kBuffer), "-70000");
  EXPECT_EQ(CallLib(engine_, "SetNodeValueFromText", {kMenu, kText, 0}), 0u);
  CallLib(engine_, "SetNodeValueByName", {Put(kNameAt, "Name"), Put(kText, "Bob")});
  EXPECT_EQ(GetNodeValueText(engine_, kName), "Bob");
  // A null text leaves the node's value alone.
  CallLib(engine_, "SetNodeValueByName", {kNameAt, 0});
  EXPECT_EQ(GetNodeValueText(engine_, kName), "Bob");
}

TEST_F(RecordLibTest, FieldsInDataFiles) {
  WriteFile("ORDER.txt", Lines({"9,3", "5,12", "6,123"}));
  Put(kNameAt, "ORDER.txt");
  EXPECT_EQ(Text(static_cast<uint16_t>(CallLib(engine_, "ReadField", {kNameAt, 1, 2, ','}))), "3");
  // The result is the length of the new field text. The record grows by one byte, which moves the
  // records after it.
  EXPECT_EQ(CallLib(engine_, "ReplaceField", {kNameAt, 1, 2, ',', Put(kText, "12")}), 2u);
  // Records 1 and 2 both hold "12" in field 2 by now; starting at record 2 finds the second,
  // starting at record 1 below finds the first.
  EXPECT_EQ(CallLib(engine_, "FindRecord", {kNameAt, Put(kText, "12"), 2, 2, ',', 2, 3}), 2u);
  EXPECT_EQ(CallLib(engine_, "FindRecordText", {kNameAt, kText, 2, 2, ',', 1, 3, kBuffer}), 1u);
  EXPECT_EQ(Text(kBuffer), "9,12\n");
  Put(kNameAt, "ORDER1");
  EXPECT_EQ(Text(static_cast<uint16_t>(CallLib(engine_, "ReadFieldByName", {kNameAt, 3, 2, ','}))), "123");
  EXPECT_EQ(CallLib(engine_, "ReplaceFieldByName", {kNameAt, 3, 1, ',', Put(kText, "7")}), 1u);
  EXPECT_EQ(File("ORDER.txt"), Lines({"9,12", "5,12", "7,123"}));

  uint16_t stream = Open("ORDER.txt", "rt");
  ASSERT_NE(stream, 0);
  // The offset of the field in the file, not of its record: two lines of 6 bytes, then "7," gives
  // 14.
  EXPECT_EQ(CallLib(engine_, "SearchField", {stream, Put(kText, "123"), 3, 2, 2, ','}), 14u);
  EXPECT_EQ(CallLib(engine_, "SearchField", {stream, kText, 1, 2, 2, 0}), kNotFound);
  WriteFile("Fixed.txt", Lines({"ab  12 ", "cd  34 "}));
  uint16_t fixed = Open("Fixed.txt", "rt");
  ASSERT_NE(fixed, 0);
  // Each line is 7 characters and CR LF, so record 2 starts at 9 and its field at column 4 is at
  // 13.
  EXPECT_EQ(CallLib(engine_, "SearchFixedField", {fixed, Put(kText, "34"), 3, 2, 2, 4, 3}), 13u);
  EXPECT_EQ(CallLib(engine_, "SearchFixedField", {fixed, kText, 3, 2, 17, 4, 3}), kNotFound);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// A name longer than the disk opens is refused as a name that cannot be
// opened, never written to under its first characters.
TEST_F(RecordLibTest, NamesTooLongAreRefusedNotShortened) {
  const std::string longest(terminal::kLongestDosName - 4, 'L');
  // The name is put at kBuffer because it would run over the mode and the text from kNameAt. Its
  // first characters are those of the longest valid name, so a shortened copy would create a file
  // that the loop below finds.
  const uint16_t name = Put(kBuffer, longest + std::string(300 - longest.size(), 'L') + ".txt");
  EXPECT_EQ(CallLib(engine_, "AppendRecord", {name, Put(kText, "a,1")}), 0u);
  EXPECT_EQ(CallLib(engine_, "InsertRecord", {name, 1, kText}), 0u);
  terminal_.keys.push_back('x');  // the "File not found!" screen of a file that must exist
  EXPECT_EQ(CallLib(engine_, "CountRecords", {name}), 0u);
  EXPECT_EQ(CallLib(engine_, "fopen", {name, Put(kMode, "w")}), 0u);
  for (const auto& entry : std::filesystem::directory_iterator(terminal_.dir().path())) {
    EXPECT_NE(entry.path().filename().string()[0], 'L') << entry.path();
  }
  // The longest name that opens works as any other.
  const uint16_t fits = Put(kBuffer, longest + ".txt");
  EXPECT_EQ(CallLib(engine_, "AppendRecord", {fits, kText}), 5u);
  EXPECT_EQ(File(longest + ".txt"), Lines({"a,1"}));
}

}  // namespace
}  // namespace engine::testing
