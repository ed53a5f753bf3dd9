// Building records from node values, giving them back, and record frames.
#include <gtest/gtest.h>

#include "engine/files/node_values.h"
#include "engine/files/record_store.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

// Ids of the record definitions used here; kLong is the one this fixture adds itself.
constexpr int kSel = 3, kOrder = 4, kFramed = 2, kFixed = 5, kNoFields = 6, kLong = 7;

class RecordBuildTest : public RecordJobTest {
 protected:
  // The extra definition has to be in the job before Load, since the engine reads definitions from
  // the loaded job.
  void SetUp() override {
    FixtureJob job = StandardJob();
    // 80 barcodes and their commas pass the record buffer.
    AddRecordDef(job, {.id = kLong, .name = "LONG", .file = "Long.txt", .fields = std::string(80, char{kBarcode})});
    Load(job);
  }
  // Goes through the text conversion, so "0" resets the quantity and an empty text resets the
  // barcode.
  void SetValues(std::string_view barcode, std::string_view quantity) {
    SetNodeValueFromText(engine_, kBarcode, barcode);
    SetNodeValueFromText(engine_, kQuantity, quantity);
  }
};

// Follows a record all the way round: node values to buffer, buffer to data file, and from the
// file back to the nodes.
TEST_F(RecordBuildTest, OrderRecordFromTheScanAndTheQuantity) {
  SetValues("4006381333931", "12");
  EXPECT_EQ(BuildRecord(engine_, kOrder), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "4006381333931,12\n");
  EXPECT_EQ(AppendRecordByName(engine_, "ORDER1", RecordBuffer()), 18);
  EXPECT_EQ(File("ORDER.txt"), Lines({"4006381333931,12"}));

  // The nodes are changed first, so the checks below pass only if reading the record has restored
  // them.
  SetValues("", "0");
  EXPECT_EQ(ReadRecordByName(engine_, "ORDER1", 1, true), kRecordBuffer);
  EXPECT_EQ(GetNodeValueText(engine_, kBarcode), "4006381333931");
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "12");
}

TEST_F(RecordBuildTest, FixedLayoutPadsEachFieldToItsWidth) {
  SetValues("4006381333931", "12");
  EXPECT_EQ(BuildRecord(engine_, kFixed), kRecordBuffer);
  // The barcode's 13 digits are padded to a width of 14 and the quantity to 6, with no separator
  // between them: 14 + 6 + 1 for the line end makes 21 characters.
  EXPECT_EQ(RecordBuffer(), "4006381333931 12    \n");
  EXPECT_EQ(Text(kInputBuffer), "12    ");  // each field is built in the input buffer

  SetValues("", "0");
  StoreRecordFields(engine_, kFixed);
  EXPECT_EQ(GetNodeValueText(engine_, kBarcode), "4006381333931");
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "12");

  // A short line: the missing field is empty, the line end is no part of it.
  engine_.ds().WriteText(kRecordBuffer, "123\n");
  // The record has 4 characters and the quantity starts at offset 14, so it gets an empty text,
  // which an integer stores as 0.
  StoreRecordFields(engine_, kFixed);
  EXPECT_EQ(GetNodeValueText(engine_, kBarcode), "123");
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "0");
}

// Each case starts from "old" and 99 to show that a missing field overwrites its node too. In the
// last case the second field is "x", which has no leading digits and gives 0.
TEST_F(RecordBuildTest, SeparatedFieldsGoBackToTheirNodes) {
  struct Case {
    const char* record;
    const char* barcode;
    const char* quantity;
  } cases[] = {
      {"111,22\n", "111", "22"},
      {"111\n", "111", "0"},          // a missing field is empty
      {",7\n", "", "7"},
      {"1;2,x\n", "1;2", "0"},        // only the separator ends a field
  };
  for (const Case& c : cases) {
    SetValues("old", "99");
    engine_.ds().WriteText(kRecordBuffer, c.record);
    StoreRecordFields(engine_, kOrder);
    EXPECT_EQ(GetNodeValueText(engine_, kBarcode), c.barcode) << c.record;
    EXPECT_EQ(GetNodeValueText(engine_, kQuantity), c.quantity) << c.record;
  }
  // An empty record buffer stores nothing.
  SetValues("old", "99");
  engine_.ds().WriteText(kRecordBuffer, "");
  StoreRecordFields(engine_, kOrder);
  EXPECT_EQ(GetNodeValueText(engine_, kQuantity), "99");
}

// Tells an empty field list from a missing one: both return the buffer, but only the first writes
// the record separator.
TEST_F(RecordBuildTest, RecordsWithoutFields) {
  EXPECT_EQ(BuildRecord(engine_, kNoFields), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "\n");  // an empty field list: the separator alone
  EXPECT_EQ(BuildRecord(engine_, 0), kRecordBuffer);
  EXPECT_EQ(RecordBuffer(), "");  // no field list at all
}

// A barcode and its comma take 14 characters, so 73 barcodes make 73 * 14 - 1 = 1021 characters
// and 74 make 1035. The frame test accepts a total of 1025 and refuses 1026, so building stops at
// the 74th field.
TEST_F(RecordBuildTest, RecordPastTheBufferIsRefused) {
  SetValues("4006381333931", "1");
  EXPECT_EQ(BuildRecord(engine_, kLong), 0);
  EXPECT_EQ(RecordBuffer(), "");
  // The refused record left the buffer empty, and appending that empty text neither succeeds nor
  // creates the file.
  EXPECT_EQ(AppendRecordByName(engine_, "LONG", RecordBuffer()), 0);
  EXPECT_FALSE(terminal_.dir().Exists("Long.txt"));
}

// The two long cases lie on either side of the limit: 1023 + 2 brackets is 1025 and passes, 1024 +
// 2 is 1026 and is refused. The accepted text does not end in a line end, so its last x gives way
// to the bracket and the separator.
TEST_F(RecordBuildTest, FrameOfBrackets) {
  struct Case {
    int id;
    std::string text;
    std::optional<std::string> framed;
  } add_cases[] = {
      {kFramed, "A,B\n", "[A,B]\n"},
      {kSel, "A,B\n", "A,B\n"},  // no frame
      {0, "A,B\n", "A,B\n"},
      {kFramed, std::string(1023, 'x'), std::string("[") + std::string(1022, 'x') + "]\n"},
      {kFramed, std::string(1024, 'x'), std::nullopt},
  };
  for (const Case& c : add_cases) {
    EXPECT_EQ(AddRecordFrame(engine_, c.text, c.id), c.framed) << c.id << " " << c.text.size();
  }
  // Half frames lose the half they have. In "A]B\n" the suffix is looked for at 4 - 2 = 2, where
  // the B stands, so the bracket inside stays. "\n" is shorter than suffix and separator together
  // and is left alone.
  struct StripCase {
    std::string text;
    std::string stripped;
  } strip_cases[] = {
      {"[A,B]\n", "A,B\n"}, {"A,B]\n", "A,B\n"}, {"[A,B\n", "A,B\n"}, {"A]B\n", "A]B\n"}, {"]\n", "\n"}, {"\n", "\n"},
  };
  for (const StripCase& c : strip_cases) EXPECT_EQ(StripRecordFrame(engine_, c.text, kFramed), c.stripped) << c.text;
  // Id 0 has no frame, so brackets in the text count as data.
  EXPECT_EQ(StripRecordFrame(engine_, "[A]\n", 0), "[A]\n");
}

}  // namespace
}  // namespace engine::testing
