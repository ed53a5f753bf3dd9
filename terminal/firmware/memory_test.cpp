/*
 * Checks how segment and offset pairs map to bytes, and which writes are reported. The first tests
 * cover wrapping: offsets stay within their 64 KiB segment, linear addresses within one mebibyte,
 * while texts end at the segment's end. The observer tests then record what each kind of write
 * reports, and check that observed ranges and code marks, though set on the same bytes, are kept
 * apart.
 */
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
  // The low word fills 0xFFFE and 0xFFFF, and the high word 0x4433 goes on at offset 0 of the same
  // segment.
  memory.SetDword(0x1000, 0xFFFE, 0x44332211);
  EXPECT_EQ(memory.Word(0x1000, 0x0000), 0x4433);
}

TEST(Memory, LinearAddressesWrapAtOneMebibyte) {
  // 0xFFFF0 + 0x10 is 0x100000, one past the last address, and so becomes 0.
  EXPECT_EQ(Memory::Linear(0xFFFF, 0x0010), 0u);
  EXPECT_EQ(Memory::Linear(0x1234, 0x0005), 0x12345u);
  Memory memory;
  memory.SetByte(0xFFFF, 0x0011, 7);
  EXPECT_EQ(memory.Byte(0x0000, 0x0001), 7);
}

TEST(Memory, BlocksWrapInsideTheSegment) {
  Memory memory;
  std::vector<uint8_t> data = {1, 2, 3, 4};
  // 1 and 2 take the last two offsets, 3 and 4 land at 0 and 1.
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
  // The text needs four bytes with its zero, but only 0xFFFD to 0xFFFF are left. The 'x' from the
  // fill shows that a refused text writes nothing, not even the part that fits.
  EXPECT_FALSE(memory.WriteText(0x1000, 0xFFFD, "abc"));  // no room for the zero byte
  EXPECT_EQ(memory.Byte(0x1000, 0xFFFD), 'x');
}


// Records the writes told to it.
class Recorder : public Memory::WriteObserver {
 public:
  struct Seen {
    uint32_t linear, count;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  void Written(uint32_t linear, uint32_t count) override { seen.push_back({linear, count}); }
  std::vector<Seen> seen;
};

// Reports carry the whole extent of a write, not just its observed part: the 16-byte block begins
// at 0x200F8, before the range. A dword arrives as two words, and a text as its characters
// followed by its zero byte.
TEST(MemoryWriteObserver, EveryAccessorTellsWritesToObservedGranules) {
  struct Case {
    const char* what;
    void (*write)(Memory&);
    std::vector<Recorder::Seen> seen;
  };
  // Observed: 0x20100..0x20103 (granules 0x2010 and, for the byte before, 0x200F).
  const Case cases[] = {
      {"a byte inside", [](Memory& m) { m.SetByte(0x2000, 0x0102, 1); }, {{0x20102, 1}}},
      {"a word across the start", [](Memory& m) { m.SetWord(0x2000, 0x00FF, 1); }, {{0x200FF, 2}}},
      {"a dword", [](Memory& m) { m.SetDword(0x2000, 0x0100, 1); }, {{0x20100, 2}, {0x20102, 2}}},
      {"a block over it", [](Memory& m) { m.Write(0x2000, 0x00F8, std::vector<uint8_t>(16, 1)); },
       {{0x200F8, 16}}},
      {"a fill", [](Memory& m) { m.Fill(0x2000, 0x0100, 0, 3); }, {{0x20100, 3}}},
      {"a text", [](Memory& m) { m.WriteText(0x2000, 0x0100, "ab"); }, {{0x20100, 2}, {0x20102, 1}}},
      {"a byte in another granule", [](Memory& m) { m.SetByte(0x2000, 0x0120, 1); }, {}},
      {"a block beside it", [](Memory& m) { m.Write(0x2000, 0x0200, std::vector<uint8_t>(64, 1)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so that no marks or reports carry over.
    Memory memory;
    Recorder recorder;
    memory.SetWriteObserver(&recorder);
    memory.ObserveWrites(0x20100, 4);
    c.write(memory);
    EXPECT_EQ(recorder.seen, c.seen);
    EXPECT_FALSE(memory.code_written());  // observed bytes are not code
  }
}

TEST(MemoryWriteObserver, ObservedAndCodeMarksComeAndGoApart) {
  Memory memory;
  Recorder recorder;
  memory.SetWriteObserver(&recorder);
  memory.ObserveWrites(0x20100, 16);
  memory.MarkCode(0x20100, 16);
  // Taking the code mark off must leave the observation in place, so the next write is still
  // reported but doesn't count as code.
  memory.UnmarkCode(0x20100, 16);
  memory.SetByte(0x2000, 0x0105, 1);
  EXPECT_EQ(recorder.seen.size(), 1u);
  EXPECT_FALSE(memory.code_written());

  memory.MarkCode(0x20100, 16);
  memory.UnobserveWrites(0x20100, 16);
  memory.SetByte(0x2000, 0x0105, 1);
  // Still the one report from before: the second write was not observed, yet it hit marked code.
  EXPECT_EQ(recorder.seen.size(), 1u);
  EXPECT_TRUE(memory.code_written());
  // 0x2000:0105 is linear 0x20105, the byte written and not the start of the marked range. The
  // flag must be down again before the last write, or the check after it would see this one.
  EXPECT_EQ(memory.TakeCodeWrites().first, 0x20105u);

  memory.UnmarkCode(0x20100, 16);
  memory.SetByte(0x2000, 0x0105, 1);
  EXPECT_FALSE(memory.code_written());
  EXPECT_FALSE(memory.MayHoldCode(0x20105));
}

}  // namespace
}  // namespace terminal
