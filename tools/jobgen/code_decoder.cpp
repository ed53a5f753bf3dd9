/*
 * Turns raw job code into instruction records, and those records into text. Decoding walks the
 * bytes from a start offset, matches each position against the table of forms, reads the operands
 * the form names and steps on by the form's length. It stops at the end of the code or at the
 * first offset it cannot decode, which it reports along with the instructions before it.
 * Formatting uses the same table, putting the decoded values where a form's text names an operand.
 */
#include "tools/jobgen/code_decoder.h"

#include <cstdio>
#include <string_view>

namespace jobgen {
namespace {

// The form whose opcode bytes start code[at], preferring two-byte opcodes.
const FormInfo* MatchForm(std::span<const uint8_t> code, size_t at) {
  // A one-byte match is only remembered, because a form further down the table may share that
  // first byte and match the second too.
  const FormInfo* single = nullptr;
  for (const FormInfo& info : AllForms()) {
    if (code[at] != info.opcode[0]) continue;
    if (info.opcode_length == 1) {
      single = &info;
    } else if (at + 1 < code.size() && code[at + 1] == info.opcode[1]) {
      return &info;
    }
  }
  return single;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string Signed(int value) {
  std::string text(value < 0 ? "-" : "+");
  text += std::to_string(value < 0 ? -value : value);
  return text;
}

}  // namespace

DecodedCode DecodeJobCode(std::span<const uint8_t> code, uint16_t from) {
  DecodedCode decoded;
  size_t at = from;
  while (at < code.size()) {
    const FormInfo* info = MatchForm(code, at);
    if (info == nullptr) {
      decoded.bad_offset = static_cast<uint16_t>(at);
      return decoded;
    }
    Instruction instruction;
    instruction.offset = static_cast<uint16_t>(at);
    instruction.form = info->form;
    instruction.length = static_cast<uint8_t>(InstructionLength(info->form));
    // An instruction cut off by the end of the code counts as undecodable. This must come before
    // the operand reads, which index the span without a check of their own.
    if (at + instruction.length > code.size()) {
      decoded.bad_offset = static_cast<uint16_t>(at);
      return decoded;
    }
    size_t p = at + info->opcode_length;
    auto byte = [&](size_t i) { return code[p + i]; };
    auto word = [&](size_t i) { return static_cast<uint16_t>(code[p + i] | code[p + i + 1] << 8); };
    uint32_t next = static_cast<uint32_t>(at + instruction.length);
    switch (info->operands) {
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
      // Relative targets count from the next instruction and wrap at 16 bits: a two-byte jump at
      // 0x0058 with operand 0xFE goes to 0x005A - 2 = 0x0058.
      case Operands::kRel8: instruction.target = static_cast<uint16_t>(next + static_cast<int8_t>(byte(0))); break;
      case Operands::kRel16: instruction.target = static_cast<uint16_t>(next + word(0)); break;
    }
    decoded.instructions.push_back(instruction);
    at = next;
  }
  return decoded;
}

std::string FormatInstruction(const Instruction& instruction) {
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
      out += Hex(instruction.address);
      i += 3;
    } else if (rest.starts_with("i16")) {
      // The decoder stores a 16-bit immediate unsigned, so the cast adds no sign bits and 0xFFFF
      // prints as 0xFFFF.
      out += Hex(static_cast<uint32_t>(instruction.immediate));
      i += 3;
    } else if (rest.starts_with("i8")) {
      out += std::to_string(instruction.immediate);
      i += 2;
    } else if (rest.starts_with("rel16") || rest.starts_with("rel8")) {
      out += Hex(instruction.target);
      i += rest.starts_with("rel16") ? 5 : 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace jobgen
