// Emits job code: 16-bit real-mode x86 made of the instruction forms of
// instruction_forms.h and nothing else, one method per form.
//
// Addresses (a16) are data-segment offsets; code offsets count from the start
// of the job code block. A method given a register or a number that its form
// cannot hold emits nothing and keeps the error for Finish, so that a caller
// can emit a whole procedure and check once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/jobgen/instruction_forms.h"

namespace jobgen {

enum class Reg : uint8_t { kAX, kCX, kDX, kBX, kSP, kBP, kSI };

// A jump or call target. Made by one assembler and valid only there.
struct Label {
  int id = -1;
};

class Assembler {
 public:
  // `origin` is the code offset of the first byte emitted.
  explicit Assembler(uint16_t origin);

  // Code offset of the next byte.
  uint16_t Here() const;

  // A label to Bind later; references may come before or after the Bind.
  // `name` only serves the error messages.
  Label NewLabel(std::string name = "");
  // A label bound to a fixed code offset, such as code assembled elsewhere.
  Label LabelAt(uint16_t code_offset);
  // Binds `label` to Here(). Binding twice is an error.
  void Bind(Label label);

  void Push(Reg reg);               // AX, CX, DX, BX, BP
  void PopBp();
  void PushWord(uint16_t a16);      // push word [a16]
  void PushWordBp(int d8);          // push word [BP+d8]
  void PushWordSi(int d8);          // push word [SI+d8]
  void PushWordAtSi();              // push word [SI]
  void MovImm(Reg reg, uint16_t i16);     // AX, CX, DX, BX
  void MovRegMem(Reg reg, uint16_t a16);  // AX, DX: mov reg, [a16]
  void MovMemReg(uint16_t a16, Reg reg);  // AX, DX: mov [a16], reg
  void MovWordImm(uint16_t a16, uint16_t i16);  // mov word [a16], i16
  void MovWordBpImm(int d8, uint16_t i16);      // mov word [BP+d8], i16
  void MovRegBp(Reg reg, int d8);   // AX, DX: mov reg, [BP+d8]
  void MovBpReg(int d8, Reg reg);   // AX, DX: mov [BP+d8], reg
  void MovBpSp();
  void MovSpBp();
  void MovSiAx();
  void Lea(Reg reg, uint16_t a16);  // AX, BX: the address itself
  void AddSp(int i8);
  void SubSp(int i8);
  void AddAxBp(int d8);             // add AX, [BP+d8]
  void AdcDxBp(int d8);             // adc DX, [BP+d8]
  void Cwd();
  void CmpAl(int i8);               // -128..255
  void CmpAx(uint16_t i16);
  void CmpWordImm8(uint16_t a16, int i8);  // compares with i8 sign-extended
  void CmpWordBpImm(int d8, uint16_t i16);
  void Je(Label target);
  void Jne(Label target);
  void Jmp(Label target);
  void Call(Label target);
  void Ret();
  void Retf();
  void Int(int vector);             // 0x60, 0x61 or 0x62
  void Nop();

  // The code, with every reference resolved. Fails with the first error: a
  // form that was misused, a label that was never bound or bound twice, a
  // je/jne target out of rel8 range, code past offset 0xFFFF.
  std::optional<std::vector<uint8_t>> Finish(std::string* err) const;

 private:
  struct Fixup {
    uint32_t position;  // of the displacement in code_
    int label;
    bool rel8;
  };

  void Emit(Form form);
  void EmitByte(uint8_t value);
  void EmitWord(uint16_t value);
  // False (and the error kept) when `value` is outside [low, high].
  bool CheckRange(const char* what, int value, int low, int high);
  void Fail(const std::string& message);
  void Reference(Form form, Label target);

  struct LabelSlot {
    std::optional<uint32_t> offset;  // set once bound
    std::string name;
  };
  std::string LabelName(int label) const;

  uint16_t origin_;
  std::vector<uint8_t> code_;
  std::vector<LabelSlot> labels_;
  std::vector<Fixup> fixups_;
  std::string error_;  // the first error, empty while there is none
};

}  // namespace jobgen
