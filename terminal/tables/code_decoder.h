// Decodes job code by the instruction form table, the way jobgen's
// assembler encodes it and the CPU reads it; anything that is no job code
// form stops the decoding. jobgen's checker and listing and the debuggers
// share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal/tables/instruction_forms.h"

namespace terminal {

struct Instruction {
  uint16_t offset = 0;  // code offset
  Form form = Form::kNop;
  uint8_t length = 0;
  uint16_t address = 0;  // a16
  int displacement = 0;  // d8
  int immediate = 0;     // i8 (sign-extended) or i16 (unsigned)
  uint16_t target = 0;   // jump or call target, as a code offset
};

struct DecodedCode {
  std::vector<Instruction> instructions;
  // The first offset at which no form starts, or where the last
  // instruction runs past the end.
  std::optional<uint16_t> bad_offset;
};

// The instruction at code[at], nullopt when no form starts there or the
// instruction runs past the end of `code`.
std::optional<Instruction> DecodeInstruction(std::span<const uint8_t> code, uint16_t at);

// Decodes code[from...] to its end.
DecodedCode DecodeJobCode(std::span<const uint8_t> code, uint16_t from);

// Intel syntax with hexadecimal numbers: "mov ax, 0x111C", "je 0x0071".
std::string FormatInstruction(const Instruction& instruction);

// How FormatInstruction writes data addresses (a16), jump and call targets
// and the interrupt of a lib call; empty functions write numbers.
struct OperandNames {
  std::function<std::string(uint16_t address)> address;
  std::function<std::string(uint16_t target)> target;
  bool interrupt_as_number = false;  // "int 0x62" rather than "int 62h"
};
std::string FormatInstruction(const Instruction& instruction, const OperandNames& names);

}  // namespace terminal
