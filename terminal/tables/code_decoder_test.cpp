#include "terminal/tables/code_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace terminal {
namespace {

struct Case {
  std::vector<uint8_t> bytes;
  const char* text;  // what the decoder makes of them
};

TEST(CodeDecoder, DecodesEachOperandShape) {
  const Case cases[] = {
      {{0x55}, "push bp"},
      {{0xFF, 0x36, 0x34, 0x12}, "push word [0x1234]"},
      {{0xFF, 0x76, 0xFC}, "push word [bp-4]"},
      {{0xB8, 0x1C, 0x11}, "mov ax, 0x111C"},
      {{0xC7, 0x06, 0xF0, 0x2A, 0x01, 0x00}, "mov word [0x2AF0], 0x0001"},
      {{0xC7, 0x46, 0x06, 0xFF, 0xFF}, "mov word [bp+6], 0xFFFF"},
      {{0x83, 0xC4, 0x04}, "add sp, 4"},
      {{0x83, 0x3E, 0x00, 0x30, 0xFF}, "cmp word [0x3000], -1"},
      {{0x74, 0xFE}, "je 0x0000"},
      {{0xE9, 0x00, 0x01}, "jmp 0x0103"},
      {{0xCD, 0x62}, "int 62h"},
  };
  for (const Case& c : cases) {
    std::optional<Instruction> in = DecodeInstruction(c.bytes, 0);
    ASSERT_TRUE(in) << c.text;
    EXPECT_EQ(in->length, c.bytes.size()) << c.text;
    EXPECT_EQ(FormatInstruction(*in), c.text);
  }
}

// Every form decodes from its own opcode bytes, whatever its operands hold.
TEST(CodeDecoder, EveryFormDecodesFromItsOpcode) {
  for (const FormInfo& info : AllForms()) {
    std::vector<uint8_t> bytes(info.opcode, info.opcode + info.opcode_length);
    bytes.resize(static_cast<size_t>(InstructionLength(info.form)), 0xA5);
    std::optional<Instruction> in = DecodeInstruction(bytes, 0);
    ASSERT_TRUE(in) << info.text;
    EXPECT_EQ(in->form, info.form) << info.text;
  }
}

TEST(CodeDecoder, StopsAtWhatIsNoForm) {
  const struct {
    std::vector<uint8_t> bytes;
    std::optional<uint16_t> bad_offset;
  } cases[] = {
      {{0x55, 0x89, 0xE5, 0x5D, 0xC3}, std::nullopt},
      {{0x55, 0x0F, 0xC3}, 1},        // 0F starts no form
      {{0x55, 0xCD, 0x21}, 1},        // only INT 60h to 62h
      {{0x90, 0xB8, 0x01}, 1},        // mov ax cut short by the end
      {{0x90, 0xCD}, 1},              // the selecting byte is missing
  };
  for (const auto& c : cases) {
    DecodedCode decoded = DecodeJobCode(c.bytes, 0);
    EXPECT_EQ(decoded.bad_offset, c.bad_offset);
  }
}

}  // namespace
}  // namespace terminal
