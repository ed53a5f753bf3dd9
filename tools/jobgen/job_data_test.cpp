/*
 * Checks the job data block that JobDataBuilder produces by building small jobs, finishing them
 * and reading the bytes back through data-segment addresses. A test adds nodes, links, properties
 * or raw data, calls Finish and follows the pointers in the struct at the end of the block to the
 * messages and tables. The builder hands out addresses before Finish, so the tests also check that
 * these hold in the finished block. The last test covers input that is refused, either when it is
 * added or when the block is finished.
 */
#include "tools/jobgen/job_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jobgen {
namespace {

// Reads a finished block by data-segment address.
class Block {
 public:
  // Keeps a reference, so the JobData must outlive the Block.
  explicit Block(const JobData& data) : data_(data) {}

  // at() throws for an address past the block, and one below kJobDataBase becomes a huge index
  // that throws too, so a wrong pointer fails the test instead of reading stray memory.
  uint8_t Byte(uint16_t address) const { return data_.bytes.at(address - kJobDataBase); }
  uint16_t Word(uint16_t address) const { return static_cast<uint16_t>(Byte(address) | Byte(address + 1) << 8); }
  uint16_t StructWord(uint16_t offset) const { return Word(data_.struct_address + offset); }
  uint8_t StructByte(uint16_t offset) const { return Byte(data_.struct_address + offset); }
  std::string Text(uint16_t address) const {
    std::string text;
    while (Byte(address) != 0) text += static_cast<char>(Byte(address++));
    return text;
  }
  std::vector<uint8_t> Bytes(uint16_t address, size_t size) const {
    auto start = data_.bytes.begin() + (address - kJobDataBase);
    return std::vector<uint8_t>(start, start + static_cast<std::ptrdiff_t>(size));
  }

 private:
  const JobData& data_;
};

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failure
// the caller gets an empty block, on which Block::Byte throws.
JobData FinishOrFail(const JobDataBuilder& builder) {
  std::string err;
  std::optional<JobData> data = builder.Finish(&err);
  EXPECT_TRUE(data.has_value()) << err;
  return data.value_or(JobData{});
}

TEST(JobDataMessages, LieFirstInReverseSlotOrder) {
  JobData data = FinishOrFail(JobDataBuilder());
  Block block(data);
  EXPECT_EQ(block.StructWord(kStructMessages + 2 * 22), kJobDataBase);
  EXPECT_EQ(block.Text(kJobDataBase), "Write record error!");
  // "Write record error!" has 19 characters and a NUL, so slot 21 starts 20 bytes into the block.
  EXPECT_EQ(block.StructWord(kStructMessages + 2 * 21), kJobDataBase + 20);
  EXPECT_EQ(block.Text(block.StructWord(kStructMessages)), "Exit (1-Y/0-N)?");
  uint16_t expected = kJobDataBase;
  // Walks from the last slot down and predicts each address from the text before it, which shows
  // that the messages follow one another without gaps.
  for (int slot = kMessageCount - 1; slot >= 0; --slot) {
    SCOPED_TRACE(slot);
    uint16_t address = block.StructWord(kStructMessages + 2 * slot);
    EXPECT_EQ(address, expected);
    EXPECT_EQ(block.Text(address), DefaultMessages()[slot]);
    expected = static_cast<uint16_t>(address + DefaultMessages()[slot].size() + 1);
  }
}

TEST(JobDataMessages, CallerTextsReplaceTheDefaults) {
  std::array<std::string, kMessageCount> messages;
  for (int slot = 0; slot < kMessageCount; ++slot) messages[slot] = std::string(DefaultMessages()[slot]);
  messages[0] = "Quit?";
  JobDataBuilder builder(messages);
  // Slot 0 lies last among the messages, so its shorter text moves no other message. Message
  // addresses can be asked for before Finish.
  EXPECT_EQ(builder.MessageAddress(22), kJobDataBase);
  JobData data = FinishOrFail(builder);
  EXPECT_EQ(Block(data).Text(Block(data).StructWord(kStructMessages)), "Quit?");
}

TEST(JobDataStruct, HoldsTheJobFileDefaults) {
  JobDataBuilder builder;
  JobData data = FinishOrFail(builder);
  Block block(data);
  EXPECT_EQ(data.struct_address + kStructSize, kJobDataBase + data.bytes.size());  // the struct comes last
  EXPECT_EQ(block.Text(data.struct_address + kStructModelText), "RQ-400");
  // The 6 characters and these 27 zeros make a field of 33 bytes: up to 32 characters and a NUL.
  EXPECT_EQ(block.Bytes(data.struct_address + kStructModelText + 6, 27), std::vector<uint8_t>(27, 0));
  EXPECT_EQ(block.StructByte(kStructProjectPath), 0);
  EXPECT_EQ(block.StructByte(kStructFontFile), 0);
  const struct {
    uint16_t offset;
    uint8_t value;
  } bytes[] = {
      {kStructByte175, 1},       {kStructLanguage, 0},    {kStructFont, 1},         {kStructBeeper, 1},
      {kStructByte189, 1},       {kStructScannerMode, 2}, {kStructColumns, 20},     {kStructRows, 8},
      {kStructSmallColumns, 20}, {kStructSmallRows, 8},   {kStructLargeColumns, 16}, {kStructLargeRows, 4},
      {kStructDecimals, 2},      {kStructFlags, 0},       {kStructByte201, 0},
  };
  for (const auto& field : bytes) EXPECT_EQ(block.StructByte(field.offset), field.value) << field.offset;
  EXPECT_EQ(block.StructWord(kStructCheckWord), 0x3ABC);
  EXPECT_EQ(block.StructWord(kStructNodeCount), 0);
  EXPECT_EQ(block.StructWord(kStructLinkCount), 0);
  EXPECT_EQ(block.StructWord(kStructEventProcedure), 0);
  // Empty tables still end properly.
  EXPECT_EQ(block.Bytes(block.StructWord(kStructNodeTypeTable), 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(block.Byte(block.StructWord(kStructNodeList)), 0);
  EXPECT_EQ(block.Byte(block.StructWord(kStructLinkTable)), 0);
  EXPECT_EQ(block.Word(block.StructWord(kStructPropertyTable)), 0);
}

TEST(JobDataStruct, CountsAndFieldsFollowWhatWasAdded) {
  JobDataBuilder builder;
  builder.AddNode(14, NodeType::kCollect, "Collect");
  builder.AddNode(1, NodeType::kMenu, "MainMenu");
  builder.AddLink({1, 1, 14, 0, 0x01, 0});
  builder.AddLink({2, 14, 1, 3, 0x81, 1});
  builder.AddListedNode(14);
  builder.Struct().flags = kJobFlagLog;
  builder.Struct().event_procedure = 0x0123;
  builder.Struct().language = 5;
  JobData data = FinishOrFail(builder);
  Block block(data);
  EXPECT_EQ(block.StructWord(kStructNodeCount), 14);  // the highest id, not the number of nodes
  EXPECT_EQ(block.StructWord(kStructLinkCount), 2);
  EXPECT_EQ(block.StructWord(kStructStartNode), 14);  // the first node added
  EXPECT_EQ(block.StructByte(kStructFlags), kJobFlagLog);
  EXPECT_EQ(block.StructByte(kStructLanguage), 5);
  EXPECT_EQ(block.StructWord(kStructEventProcedure), 0x0123);
  // Entries are an id byte and a type byte in the order of adding, closed by a zero pair.
  EXPECT_EQ(block.Bytes(block.StructWord(kStructNodeTypeTable), 6), (std::vector<uint8_t>{14, 2, 1, 1, 0, 0}));
  EXPECT_EQ(block.Bytes(block.StructWord(kStructNodeList), 2), (std::vector<uint8_t>{14, 0}));
  // Two links of 6 bytes and a zero record of the same size make 18 bytes.
  EXPECT_EQ(block.Bytes(block.StructWord(kStructLinkTable), 18),
            (std::vector<uint8_t>{1, 1, 14, 0, 0x01, 0, 2, 14, 1, 3, 0x81, 1, 0, 0, 0, 0, 0, 0}));

  // Finish leaves the builder usable, so the same job can be finished again. The values set here
  // replace the computed node count and the start node taken from the first node added.
  builder.Struct().node_count = 40;
  builder.Struct().start_node = 1;
  builder.Struct().check_word = 0x1234;
  JobData overridden = FinishOrFail(builder);
  EXPECT_EQ(Block(overridden).StructWord(kStructNodeCount), 40);
  EXPECT_EQ(Block(overridden).StructWord(kStructStartNode), 1);
  EXPECT_EQ(Block(overridden).StructWord(kStructCheckWord), 0x1234);
}

TEST(JobDataTables, NodeNamesFormOneTextAtProperty10_0_1) {
  JobDataBuilder builder;
  builder.AddNode(1, NodeType::kMenu, "MainMenu");
  builder.AddNode(14, NodeType::kCollect, "Collect");
  builder.AddNode(20, NodeType::kMath, "");  // no name entry
  builder.AddNode(23, NodeType::kMenu, "Order");
  JobData data = FinishOrFail(builder);
  Block block(data);
  uint16_t table = block.StructWord(kStructPropertyTable);
  EXPECT_EQ(block.Word(table), MakePropertyKey(10, 0, 1));
  // An entry is the name, a tab, the id byte and a byte 1, which is the same for menu and collect
  // nodes. The literal is split because the C of "Collect" would otherwise be read as one more hex
  // digit of \x01.
  EXPECT_EQ(block.Text(block.Word(table + 2)), "MainMenu\t\x01\x01" "Collect\t\x0E\x01" "Order\t\x17\x01");
}

TEST(JobDataTables, PropertiesKeepInsertionOrderAndEndWithKey0) {
  JobDataBuilder builder;
  uint16_t text = builder.AddText("some text");
  uint16_t word = builder.AddWord(0xBEEF);
  uint16_t bytes = builder.AddBytes(std::vector<uint8_t>{1, 2, 3});
  uint16_t zeros = builder.AddZeros(4);
  // The text takes 9 characters and a NUL, the word 2 bytes and the array 3. Nothing is padded for
  // alignment, so the addresses follow directly.
  EXPECT_EQ(word, text + 10);
  EXPECT_EQ(bytes, word + 2);
  EXPECT_EQ(zeros, bytes + 3);
  EXPECT_EQ(builder.Here(), zeros + 4);
  builder.AddNode(1, NodeType::kMenu, "MainMenu");
  builder.AddProperty(9, 9, 3, text);
  builder.AddProperty(1, 1, 1, word);
  builder.AddProperty(6, 5, 1, 0x0058);  // a code offset
  JobData data = FinishOrFail(builder);
  Block block(data);
  EXPECT_EQ(block.Text(text), "some text");
  EXPECT_EQ(block.Word(word), 0xBEEF);
  uint16_t table = block.StructWord(kStructPropertyTable);
  // The keys match first * 4000 + second * 12 + third: 9/9/3 gives 36000 + 108 + 3 = 36111. The
  // node name entry, 40001, comes after the added properties although the node was added before
  // them.
  const uint16_t expected[] = {36111, text, 4013, word, 24061, 0x0058, 40001, 0, 0, 0};
  for (size_t i = 0; i < std::size(expected); ++i) {
    if (i == 7) continue;  // the node name table's address
    EXPECT_EQ(block.Word(static_cast<uint16_t>(table + 2 * i)), expected[i]) << "word " << i;
  }
}

TEST(JobDataTables, WithoutNamedNodesThePropertyTableMayBeEmpty) {
  JobDataBuilder builder;
  // A node without a name adds no name entry. With no entries at all the name property is left
  // out, so the table starts with its end key.
  builder.AddNode(3, NodeType::kMath, "");
  JobData data = FinishOrFail(builder);
  EXPECT_EQ(Block(data).Word(Block(data).StructWord(kStructPropertyTable)), 0);
}

TEST(JobDataTables, CollidingKeysAreReportedAndKept) {
  JobDataBuilder builder;
  std::string err;
  // Both keys come to 48132: 12 * 4000 + 132 here, and 12 * 4000 + 11 * 12 below.
  EXPECT_TRUE(builder.AddProperty(12, 0, 132, 0x3000, &err));
  // False is a warning here: the property is stored all the same and Finish still succeeds.
  EXPECT_FALSE(builder.AddProperty(12, 11, 0, 0x3002, &err));
  EXPECT_EQ(err, "property 12/11/0 has the key 48132 of property 12/0/132");
  JobData data = FinishOrFail(builder);
  Block block(data);
  uint16_t table = block.StructWord(kStructPropertyTable);
  EXPECT_EQ(block.Word(table + 4), 48132);  // the duplicate follows the first
  EXPECT_EQ(block.Word(table + 6), 0x3002);
}

TEST(JobDataErrors, RefusesWhatWouldBreakTheBlock) {
  std::string err;
  JobDataBuilder nodes;
  // Id 0 would read as the end of the node tables.
  EXPECT_FALSE(nodes.AddNode(0, NodeType::kMenu, "Zero", &err));
  EXPECT_NE(err.find("node id 0"), std::string::npos) << err;
  EXPECT_TRUE(nodes.AddNode(5, NodeType::kMenu, "Five", &err));
  EXPECT_FALSE(nodes.AddNode(5, NodeType::kCollect, "Again", &err));
  EXPECT_NE(err.find("node 5 added twice"), std::string::npos) << err;

  struct Case {
    const char* what;
    void (*change)(JobDataBuilder&);
    const char* message;
  };
  // Finish reports these, so the lambdas drop what the adding calls return. The zeros alone would
  // fill the segment from kJobDataBase to its end, and the messages already take room before them.
  // The name table's key is refused even with no node added.
  const Case cases[] = {
      {"model of 33", [](JobDataBuilder& b) { b.Struct().model = std::string(33, 'M'); }, "longer than 32"},
      {"path of 129", [](JobDataBuilder& b) { b.Struct().project_path = std::string(129, 'P'); }, "longer than 128"},
      {"font of 13", [](JobDataBuilder& b) { b.Struct().font_file = "ABCDEFGH.FONT"; }, "longer than 12"},
      {"key of the name table", [](JobDataBuilder& b) { b.AddProperty(10, 0, 1, 0); }, "node name table"},
      {"past the segment", [](JobDataBuilder& b) { b.AddZeros(0x10000 - kJobDataBase); }, "end of the data segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobDataBuilder builder;
    c.change(builder);
    EXPECT_FALSE(builder.Finish(&err).has_value());
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  JobDataBuilder fits;
  fits.Struct().model = std::string(32, 'M');
  EXPECT_TRUE(fits.Finish(&err).has_value()) << err;
}

}  // namespace
}  // namespace jobgen
