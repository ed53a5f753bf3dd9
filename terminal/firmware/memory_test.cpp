#include "terminal/firmware/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace terminal {
namespace {

TEST(Memory, OffsetsWrapInsideTheirSegment) {
  Memory memory;
  memory.SetWord(0x1000, 0xFFFF, 0xBBAA);
  EXPECT_EQ(memory.Byte(0x1000, 0xFFFF), 0xAA);
  EXPECT_EQ(memory.Byte(0x1000, 0x0000), 0xBB);  // not 0x2000:0000
  EXPECT_EQ(memory.Byte(0x2000, 0x0000), 0x00);
  memory.SetDword(0x1000, 0xFFFE, 0x44332211);
  EXPECT_EQ(memory.Word(0x1000, 0x0000), 0x4433);
}

TEST(Memory, LinearAddressesWrapAtOneMebibyte) {
  EXPECT_EQ(Memory::Linear(0xFFFF, 0x0010), 0u);
  EXPECT_EQ(Memory::Linear(0x1234, 0x0005), 0x12345u);
  Memory memory;
  memory.SetByte(0xFFFF, 0x0011, 7);
  EXPECT_EQ(memory.Byte(0x0000, 0x0001), 7);
}

TEST(Memory, BlocksWrapInsideTheSegment) {
  Memory memory;
  std::vector<uint8_t> data = {1, 2, 3, 4};
  memory.Write(0x1000, 0xFFFE, data);
  EXPECT_EQ(memory.Byte(0x1000, 0x0001), 4);
  std::vector<uint8_t> back(4);
  memory.Read(0x1000, 0xFFFE, back);
  EXPECT_EQ(back, data);
  memory.Fill(0x1000, 0xFFFF, 9, 2);
  EXPECT_EQ(memory.Byte(0x1000, 0x0000), 9);
}

TEST(Memory, TextsStopAtTheSegmentEnd) {
  Memory memory;
  memory.Fill(0x1000, 0xFFF0, 'x', 16);  // no zero byte up to the end
  EXPECT_EQ(memory.TextLength(0x1000, 0xFFF0), -1);
  EXPECT_EQ(memory.ReadText(0x1000, 0xFFF0), std::string(16, 'x'));
  EXPECT_EQ(memory.ReadText(0x1000, 0xFFF0, 4), "xxxx");
  EXPECT_TRUE(memory.WriteText(0x1000, 0x0100, "abc"));
  EXPECT_EQ(memory.TextLength(0x1000, 0x0100), 3);
  EXPECT_FALSE(memory.WriteText(0x1000, 0xFFFD, "abc"));  // no room for the zero byte
  EXPECT_EQ(memory.Byte(0x1000, 0xFFFD), 'x');
}

}  // namespace
}  // namespace terminal
