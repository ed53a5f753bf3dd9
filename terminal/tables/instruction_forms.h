// The instruction forms that job code is made of, as one table: the opcode
// bytes that start each form and the operands that follow them. The CPU
// decodes job code by this table, jobgen's assembler emits from it and its
// checker decodes by it again.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace terminal {

// In table order; a16 is a data-segment offset, d8 a signed displacement,
// i8/i16 immediates, rel8/rel16 jump displacements.
enum class Form : uint8_t {
  // The values count up from 0 and index kForms, so a new form goes to the same place in both
  // lists. 0xFF has to stay free, as kInvalidForm uses it.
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
  // Stays last: the assertions below derive the count from it, so a new form goes before it.
  kNop,
};
// Also the size of kForms. Set too high, it leaves zeroed rows at the end, whose form 0 fails the
// order check.
inline constexpr int kFormCount = 48;

// What follows the opcode bytes, in this order.
enum class Operands : uint8_t {
  // A memory operand may still be there: "push word [si]" has it in the second opcode byte.
  kNone,
  kA16,     // 2 bytes
  kD8,      // 1 byte
  // DecodeInstruction extends the sign, so FF stands for -1, even where the form compares a whole
  // word.
  kI8,      // 1 byte
  kI16,     // 2 bytes
  // The address comes first: after C7 06, the bytes F0 2A 01 00 are address 0x2AF0 and immediate
  // 1.
  kA16I16,  // 4 bytes
  kD8I16,   // 3 bytes
  kA16I8,   // 3 bytes
  // Signed and counted from the next instruction, so it reaches from 128 bytes before that point
  // to 127 after it.
  kRel8,    // 1 byte
  kRel16,   // 2 bytes
};

// Decoding goes by the opcode and operands, formatting by the text. A row with kA16I8 therefore
// needs both "a16" and "i8" in its text, or a decoded value would not be printed.
struct FormInfo {
  Form form;
  uint8_t opcode_length;  // 1 or 2
  // Rows with a one-byte opcode leave the second byte zero; it takes no part in matching, so check
  // opcode_length before using it.
  uint8_t opcode[2];
  Operands operands;
  const char* text;  // Intel syntax, operands named as above
};

namespace forms_detail {
using enum Operands;
// The second byte can be all that tells two rows apart: 8B 46 loads ax and 8B 56 loads dx. No
// row's opcode may begin another's, because BuildFormDecoder lets a later row overwrite the
// entries of an earlier one.
inline constexpr std::array<FormInfo, kFormCount> kForms = {{
    /*00*/ {Form::kPushAx, 1, {0x50}, kNone, "push ax"},
    /*01*/ {Form::kPushCx, 1, {0x51}, kNone, "push cx"},
    /*02*/ {Form::kPushDx, 1, {0x52}, kNone, "push dx"},
    /*03*/ {Form::kPushBx, 1, {0x53}, kNone, "push bx"},
    /*04*/ {Form::kPushBp, 1, {0x55}, kNone, "push bp"},
    /*05*/ {Form::kPopBp, 1, {0x5D}, kNone, "pop bp"},
    /*06*/ {Form::kPushWordA16, 2, {0xFF, 0x36}, kA16, "push word [a16]"},
    /*07*/ {Form::kPushWordBpD8, 2, {0xFF, 0x76}, kD8, "push word [bp+d8]"},
    /*08*/ {Form::kPushWordSiD8, 2, {0xFF, 0x74}, kD8, "push word [si+d8]"},
    /*09*/ {Form::kPushWordSi, 2, {0xFF, 0x34}, kNone, "push word [si]"},
    /*10*/ {Form::kMovAxI16, 1, {0xB8}, kI16, "mov ax, i16"},
    /*11*/ {Form::kMovCxI16, 1, {0xB9}, kI16, "mov cx, i16"},
    /*12*/ {Form::kMovDxI16, 1, {0xBA}, kI16, "mov dx, i16"},
    /*13*/ {Form::kMovBxI16, 1, {0xBB}, kI16, "mov bx, i16"},
    /*14*/ {Form::kMovAxA16, 1, {0xA1}, kA16, "mov ax, [a16]"},
    /*15*/ {Form::kMovDxA16, 2, {0x8B, 0x16}, kA16, "mov dx, [a16]"},
    /*16*/ {Form::kMovA16Ax, 1, {0xA3}, kA16, "mov [a16], ax"},
    /*17*/ {Form::kMovA16Dx, 2, {0x89, 0x16}, kA16, "mov [a16], dx"},
    /*18*/ {Form::kMovWordA16I16, 2, {0xC7, 0x06}, kA16I16, "mov word [a16], i16"},
    /*19*/ {Form::kMovWordBpD8I16, 2, {0xC7, 0x46}, kD8I16, "mov word [bp+d8], i16"},
    /*20*/ {Form::kMovAxBpD8, 2, {0x8B, 0x46}, kD8, "mov ax, [bp+d8]"},
    /*21*/ {Form::kMovDxBpD8, 2, {0x8B, 0x56}, kD8, "mov dx, [bp+d8]"},
    /*22*/ {Form::kMovBpD8Ax, 2, {0x89, 0x46}, kD8, "mov [bp+d8], ax"},
    /*23*/ {Form::kMovBpD8Dx, 2, {0x89, 0x56}, kD8, "mov [bp+d8], dx"},
    /*24*/ {Form::kMovBpSp, 2, {0x89, 0xE5}, kNone, "mov bp, sp"},
    /*25*/ {Form::kMovSpBp, 2, {0x89, 0xEC}, kNone, "mov sp, bp"},
    /*26*/ {Form::kMovSiAx, 2, {0x89, 0xC6}, kNone, "mov si, ax"},
    /*27*/ {Form::kLeaAxA16, 2, {0x8D, 0x06}, kA16, "lea ax, [a16]"},
    /*28*/ {Form::kLeaBxA16, 2, {0x8D, 0x1E}, kA16, "lea bx, [a16]"},
    /*29*/ {Form::kAddSpI8, 2, {0x83, 0xC4}, kI8, "add sp, i8"},
    /*30*/ {Form::kSubSpI8, 2, {0x83, 0xEC}, kI8, "sub sp, i8"},
    /*31*/ {Form::kAddAxBpD8, 2, {0x03, 0x46}, kD8, "add ax, [bp+d8]"},
    /*32*/ {Form::kAdcDxBpD8, 2, {0x13, 0x56}, kD8, "adc dx, [bp+d8]"},
    /*33*/ {Form::kCwd, 1, {0x99}, kNone, "cwd"},
    /*34*/ {Form::kCmpAlI8, 1, {0x3C}, kI8, "cmp al, i8"},
    /*35*/ {Form::kCmpAxI16, 1, {0x3D}, kI16, "cmp ax, i16"},
    /*36*/ {Form::kCmpWordA16I8, 2, {0x83, 0x3E}, kA16I8, "cmp word [a16], i8"},
    /*37*/ {Form::kCmpWordBpD8I16, 2, {0x81, 0x7E}, kD8I16, "cmp word [bp+d8], i16"},
    /*38*/ {Form::kJeRel8, 1, {0x74}, kRel8, "je rel8"},
    /*39*/ {Form::kJneRel8, 1, {0x75}, kRel8, "jne rel8"},
    /*40*/ {Form::kJmpRel16, 1, {0xE9}, kRel16, "jmp rel16"},
    /*41*/ {Form::kCallRel16, 1, {0xE8}, kRel16, "call rel16"},
    /*42*/ {Form::kRet, 1, {0xC3}, kNone, "ret"},
    /*43*/ {Form::kRetf, 1, {0xCB}, kNone, "retf"},
    /*44*/ {Form::kInt60, 2, {0xCD, 0x60}, kNone, "int 60h"},
    /*45*/ {Form::kInt61, 2, {0xCD, 0x61}, kNone, "int 61h"},
    /*46*/ {Form::kInt62, 2, {0xCD, 0x62}, kNone, "int 62h"},
    /*47*/ {Form::kNop, 1, {0x90}, kNone, "nop"},
}};

// Runs at compile time, so a row out of place stops the build before GetForm could return the
// wrong one.
constexpr bool InFormOrder() {
  for (int i = 0; i < kFormCount; ++i) {
    if (static_cast<int>(kForms[i].form) != i) return false;
  }
  return true;
}
static_assert(InFormOrder(), "kForms must be indexed by Form");
// kNop is 47, which makes 48 forms.
static_assert(static_cast<int>(Form::kNop) + 1 == kFormCount);

}  // namespace forms_detail

// All forms, indexed by Form.
inline constexpr std::span<const FormInfo> AllForms() { return forms_detail::kForms; }
// Does not check the range: kInvalidForm would index row 255 of 48, so callers must rule it out
// first, as DecodeInstruction does.
constexpr const FormInfo& GetForm(Form form) { return forms_detail::kForms[static_cast<size_t>(form)]; }

// Bytes of the operands.
constexpr int OperandLength(Operands operands) {
  // Has no default, which lets a compiler warn when a new operand kind is not handled here.
  switch (operands) {
    case Operands::kNone: return 0;
    case Operands::kD8:
    case Operands::kI8:
    case Operands::kRel8: return 1;
    case Operands::kA16:
    case Operands::kI16:
    case Operands::kRel16: return 2;
    case Operands::kD8I16:
    case Operands::kA16I8: return 3;
    case Operands::kA16I16: return 4;
  }
  // Reached just by a value that is none of the enumerators.
  return 0;
}

// Opcode and operand bytes of one instruction of the form.
constexpr int InstructionLength(Form form) {
  // Ranges from 1 for "push ax" to 2 + 4 = 6 for "mov word [a16], i16", which kMaxFormLength has
  // to match.
  const FormInfo& info = GetForm(form);
  return info.opcode_length + OperandLength(info.operands);
}

// Repeats the order check through AllForms, the view that other code iterates over.
constexpr bool FormsInOrder() {
  for (int i = 0; i < kFormCount; ++i) {
    if (static_cast<int>(AllForms()[static_cast<size_t>(i)].form) != i) return false;
  }
  return true;
}
static_assert(FormsInOrder(), "the table is indexed by Form");
static_assert(static_cast<int>(Form::kNop) + 1 == kFormCount);

}  // namespace terminal
