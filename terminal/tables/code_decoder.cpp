/*
 * Turns job code bytes into Instruction records, and those back into Intel syntax.
 * DecodeInstruction finds the form by its first two bytes in kFormDecoder, then takes length and
 * operand shape from that form's FormInfo; DecodeJobCode repeats this, each instruction's end
 * being the next one's start. FormatInstruction walks the text of the same FormInfo and swaps the
 * operand names for the decoded values, so operand shape and text must agree in the form table.
 */
#include "terminal/tables/code_decoder.h"

#include <cstdio>
#include <string_view>

#include "terminal/tables/form_decoder.h"

namespace terminal {
namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Writes the plus sign too, because the result replaces "+d8" with its sign: -4 turns "[bp+d8]"
// into "[bp-4]".
std::string Signed(int value) {
  std::string text(value < 0 ? "-" : "+");
  text += std::to_string(value < 0 ? -value : value);
  return text;
}

}  // namespace

std::optional<Instruction> DecodeInstruction(std::span<const uint8_t> code, uint16_t at) {
  if (at >= code.size()) return std::nullopt;
  // A missing second byte selects no two-byte form: none has 0 there.
  uint8_t second = at + 1u < code.size() ? code[at + 1u] : 0;
  // The first byte is the low half of the index: FF 36 looks up 0x36FF.
  Form form = kFormDecoder[code[at] | second << 8];
  if (form == kInvalidForm) return std::nullopt;
  const FormInfo& info = GetForm(form);
  Instruction instruction;
  instruction.offset = at;
  instruction.form = form;
  instruction.length = static_cast<uint8_t>(InstructionLength(form));
  // A form can be found though its operands are cut off: B8 01 selects a form of 3 bytes. This
  // check has to come before byte() and word(), which read without one.
  if (at + size_t{instruction.length} > code.size()) return std::nullopt;
  size_t p = at + size_t{info.opcode_length};
  auto byte = [&](size_t i) { return code[p + i]; };
  auto word = [&](size_t i) { return static_cast<uint16_t>(code[p + i] | code[p + i + 1] << 8); };
  // Jump distances count from the end of the instruction: 74 FE at offset 0 gives 2 - 2 = 0.
  uint32_t next = static_cast<uint32_t>(at + instruction.length);
  switch (info.operands) {
    case Operands::kNone: break;
    case Operands::kA16: instruction.address = word(0); break;
    case Operands::kD8: instruction.displacement = static_cast<int8_t>(byte(0)); break;
    case Operands::kI8: instruction.immediate = static_cast<int8_t>(byte(0)); break;
    case Operands::kI16: instruction.immediate = word(0); break;
    case Operands::kA16I16:
      instruction.address = word(0);
      instruction.immediate = word(2);
      break;
    case Operands::kD8I16:
      instruction.displacement = static_cast<int8_t>(byte(0));
      instruction.immediate = word(1);
      break;
    case Operands::kA16I8:
      instruction.address = word(0);
      instruction.immediate = static_cast<int8_t>(byte(2));
      break;
    case Operands::kRel8: instruction.target = static_cast<uint16_t>(next + static_cast<int8_t>(byte(0))); break;
    // The unsigned word serves backward jumps as well, since the sum is cut to 16 bits: 3 + 0xFFFD
    // gives 0.
    case Operands::kRel16: instruction.target = static_cast<uint16_t>(next + word(0)); break;
  }
  return instruction;
}

DecodedCode DecodeJobCode(std::span<const uint8_t> code, uint16_t from) {
  DecodedCode decoded;
  // Wider than an offset, so that code of exactly 65536 bytes ends the loop instead of wrapping to
  // 0.
  size_t at = from;
  while (at < code.size()) {
    std::optional<Instruction> instruction = DecodeInstruction(code, static_cast<uint16_t>(at));
    if (!instruction) {
      // The instructions decoded before this offset stay in the result.
      decoded.bad_offset = static_cast<uint16_t>(at);
      return decoded;
    }
    decoded.instructions.push_back(*instruction);
    at += instruction->length;
  }
  return decoded;
}

std::string FormatInstruction(const Instruction& instruction) { return FormatInstruction(instruction, {}); }

std::string FormatInstruction(const Instruction& instruction, const OperandNames& names) {
  const FormInfo& info = GetForm(instruction.form);
  std::string_view text = info.text;
  std::string out;
  // Replace the operand names of the form's text by the values.
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("+d8")) {
      out += Signed(instruction.displacement);
      i += 3;
    } else if (rest.starts_with("a16")) {
      out += names.address ? names.address(instruction.address) : Hex(instruction.address);
      i += 3;
    } else if (rest.starts_with("i16")) {
      out += Hex(static_cast<uint32_t>(instruction.immediate));
      i += 3;
    } else if (rest.starts_with("i8")) {
      out += std::to_string(instruction.immediate);
      i += 2;
    } else if (rest.starts_with("rel16") || rest.starts_with("rel8")) {
      out += names.target ? names.target(instruction.target) : Hex(instruction.target);
      i += rest.starts_with("rel16") ? 5 : 4;
    } else if (names.interrupt_as_number && (rest == "60h" || rest == "61h" || rest == "62h")) {
      out += "0x" + std::string(rest.substr(0, 2));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace terminal
