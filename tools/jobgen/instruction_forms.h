// The instruction forms that job code is made of, as one table: the opcode
// bytes that start each form and the operands that follow them. The
// assembler emits from this table; a decoder of job code reads it the other
// way round.
#pragma once

#include <cstdint>
#include <span>

namespace jobgen {

// In table order; a16 is a data-segment offset, d8 a signed displacement,
// i8/i16 immediates, rel8/rel16 jump displacements.
enum class Form : uint8_t {
  kPushAx, kPushCx, kPushDx, kPushBx, kPushBp,
  kPopBp,
  kPushWordA16, kPushWordBpD8, kPushWordSiD8, kPushWordSi,
  kMovAxI16, kMovCxI16, kMovDxI16, kMovBxI16,
  kMovAxA16, kMovDxA16,
  kMovA16Ax, kMovA16Dx,
  kMovWordA16I16, kMovWordBpD8I16,
  kMovAxBpD8, kMovDxBpD8,
  kMovBpD8Ax, kMovBpD8Dx,
  kMovBpSp, kMovSpBp, kMovSiAx,
  kLeaAxA16, kLeaBxA16,
  kAddSpI8, kSubSpI8,
  kAddAxBpD8, kAdcDxBpD8,
  kCwd,
  kCmpAlI8, kCmpAxI16,
  kCmpWordA16I8, kCmpWordBpD8I16,
  kJeRel8, kJneRel8, kJmpRel16,
  kCallRel16, kRet, kRetf,
  kInt60, kInt61, kInt62,
  kNop,
};
inline constexpr int kFormCount = 48;

// What follows the opcode bytes, in this order.
enum class Operands : uint8_t {
  kNone,
  kA16,     // 2 bytes
  kD8,      // 1 byte
  kI8,      // 1 byte
  kI16,     // 2 bytes
  kA16I16,  // 4 bytes
  kD8I16,   // 3 bytes
  kA16I8,   // 3 bytes
  kRel8,    // 1 byte
  kRel16,   // 2 bytes
};

struct FormInfo {
  Form form;
  uint8_t opcode_length;  // 1 or 2
  uint8_t opcode[2];
  Operands operands;
  const char* text;  // Intel syntax, operands named as above
};

// All forms, indexed by Form.
std::span<const FormInfo> AllForms();
const FormInfo& GetForm(Form form);
// Bytes of the operands.
int OperandLength(Operands operands);
// Opcode and operand bytes of one instruction of the form.
int InstructionLength(Form form);

}  // namespace jobgen
