/*
 * Builds job code in a byte buffer, one instruction form per method call. Jumps and calls leave
 * zero bytes and a fixup behind, and Finish fills in the distances once the labels are known.
 * Errors do not interrupt the caller: the first one is kept in error_ and makes Finish fail. Code
 * offsets are kept in 32 bits inside, so that code ending exactly at the segment's end can be told
 * from code at offset 0.
 */
#include "tools/jobgen/assembler.h"

#include <cstdio>
#include <utility>

namespace jobgen {
namespace {

// Serves the error messages only; the last return covers a value outside the enum.
const char* RegName(Reg reg) {
  switch (reg) {
    case Reg::kAX: return "AX";
    case Reg::kCX: return "CX";
    case Reg::kDX: return "DX";
    case Reg::kBX: return "BX";
    case Reg::kSP: return "SP";
    case Reg::kBP: return "BP";
    case Reg::kSI: return "SI";
  }
  return "?";
}

// Four digits are the least, not the most: 0x21 gives 0x0021, while 0x10000 keeps its five.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// One past the last 16-bit offset, which is why it needs the wider type.
constexpr uint32_t kCodeEnd = 0x10000;

}  // namespace

Assembler::Assembler(uint16_t origin) : origin_(origin) {}

// Wraps to 0 when the code ends exactly at 0x10000; Bind and Finish compute in 32 bits instead.
uint16_t Assembler::Here() const { return static_cast<uint16_t>(origin_ + code_.size()); }

// The id is the label's index in labels_. Entries are never removed, so ids stay valid while more
// labels are made.
Label Assembler::NewLabel(std::string name) {
  labels_.push_back({std::nullopt, std::move(name)});
  return Label{static_cast<int>(labels_.size()) - 1};
}

// The offset is set from the start, so a Bind of this label fails as bound twice. It has no name,
// and messages call it by its number.
Label Assembler::LabelAt(uint16_t code_offset) {
  labels_.push_back({code_offset, ""});
  return Label{static_cast<int>(labels_.size()) - 1};
}

void Assembler::Bind(Label label) {
  // Must come before the lookup: a default Label has id -1, which is no index.
  if (label.id < 0 || label.id >= static_cast<int>(labels_.size())) {
    Fail("bind of a label that this assembler did not make");
    return;
  }
  if (labels_[label.id].offset.has_value()) {
    Fail(LabelName(label.id) + " bound twice");
    return;
  }
  // Kept in 32 bits, so a label after the last byte of a full segment stays at 0x10000.
  labels_[label.id].offset = origin_ + static_cast<uint32_t>(code_.size());
}

void Assembler::Push(Reg reg) {
  switch (reg) {
    case Reg::kAX: return Emit(Form::kPushAx);
    case Reg::kCX: return Emit(Form::kPushCx);
    case Reg::kDX: return Emit(Form::kPushDx);
    case Reg::kBX: return Emit(Form::kPushBx);
    case Reg::kBP: return Emit(Form::kPushBp);
    default: return Fail(std::string("push ") + RegName(reg) + " is not a job code form");
  }
}

void Assembler::PopBp() { Emit(Form::kPopBp); }

void Assembler::PushWord(uint16_t a16) {
  Emit(Form::kPushWordA16);
  EmitWord(a16);
}

void Assembler::PushWordBp(int d8) {
  // Checked before Emit, as in the other methods with a d8 or i8, so that a refused value leaves
  // no half instruction behind.
  if (!CheckRange("push word [BP+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kPushWordBpD8);
  // The cast keeps the two's complement byte: -2 becomes 0xFE.
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::PushWordSi(int d8) {
  if (!CheckRange("push word [SI+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kPushWordSiD8);
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::PushWordAtSi() { Emit(Form::kPushWordSi); }

void Assembler::MovImm(Reg reg, uint16_t i16) {
  switch (reg) {
    case Reg::kAX: Emit(Form::kMovAxI16); break;
    case Reg::kCX: Emit(Form::kMovCxI16); break;
    case Reg::kDX: Emit(Form::kMovDxI16); break;
    case Reg::kBX: Emit(Form::kMovBxI16); break;
    // Must return, not break: the word below would otherwise be emitted without an opcode.
    default: return Fail(std::string("mov ") + RegName(reg) + ", i16 is not a job code form");
  }
  EmitWord(i16);
}

void Assembler::MovRegMem(Reg reg, uint16_t a16) {
  switch (reg) {
    case Reg::kAX: Emit(Form::kMovAxA16); break;
    case Reg::kDX: Emit(Form::kMovDxA16); break;
    default: return Fail(std::string("mov ") + RegName(reg) + ", [a16] is not a job code form");
  }
  EmitWord(a16);
}

void Assembler::MovMemReg(uint16_t a16, Reg reg) {
  switch (reg) {
    case Reg::kAX: Emit(Form::kMovA16Ax); break;
    case Reg::kDX: Emit(Form::kMovA16Dx); break;
    default: return Fail(std::string("mov [a16], ") + RegName(reg) + " is not a job code form");
  }
  EmitWord(a16);
}

void Assembler::MovWordImm(uint16_t a16, uint16_t i16) {
  Emit(Form::kMovWordA16I16);
  EmitWord(a16);
  EmitWord(i16);
}

void Assembler::MovWordBpImm(int d8, uint16_t i16) {
  if (!CheckRange("mov word [BP+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kMovWordBpD8I16);
  // The displacement precedes the immediate in the encoding: mov word [BP-2], 0x1234 ends in FE 34
  // 12.
  EmitByte(static_cast<uint8_t>(d8));
  EmitWord(i16);
}

void Assembler::MovRegBp(Reg reg, int d8) {
  // The register is checked before the displacement, so when both are wrong the error names the
  // register.
  if (reg != Reg::kAX && reg != Reg::kDX) {
    return Fail(std::string("mov ") + RegName(reg) + ", [BP+d8] is not a job code form");
  }
  if (!CheckRange("mov reg, [BP+d8] displacement", d8, -128, 127)) return;
  Emit(reg == Reg::kAX ? Form::kMovAxBpD8 : Form::kMovDxBpD8);
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::MovBpReg(int d8, Reg reg) {
  if (reg != Reg::kAX && reg != Reg::kDX) {
    return Fail(std::string("mov [BP+d8], ") + RegName(reg) + " is not a job code form");
  }
  if (!CheckRange("mov [BP+d8], reg displacement", d8, -128, 127)) return;
  Emit(reg == Reg::kAX ? Form::kMovBpD8Ax : Form::kMovBpD8Dx);
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::MovBpSp() { Emit(Form::kMovBpSp); }
void Assembler::MovSpBp() { Emit(Form::kMovSpBp); }
void Assembler::MovSiAx() { Emit(Form::kMovSiAx); }

void Assembler::Lea(Reg reg, uint16_t a16) {
  switch (reg) {
    case Reg::kAX: Emit(Form::kLeaAxA16); break;
    case Reg::kBX: Emit(Form::kLeaBxA16); break;
    default: return Fail(std::string("lea ") + RegName(reg) + ", [a16] is not a job code form");
  }
  EmitWord(a16);
}

void Assembler::AddSp(int i8) {
  // The processor sign-extends this byte, so 200 has no encoding here: its byte, 0xC8, would add
  // -56.
  if (!CheckRange("add SP immediate", i8, -128, 127)) return;
  Emit(Form::kAddSpI8);
  EmitByte(static_cast<uint8_t>(i8));
}

void Assembler::SubSp(int i8) {
  if (!CheckRange("sub SP immediate", i8, -128, 127)) return;
  Emit(Form::kSubSpI8);
  EmitByte(static_cast<uint8_t>(i8));
}

void Assembler::AddAxBp(int d8) {
  if (!CheckRange("add AX, [BP+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kAddAxBpD8);
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::AdcDxBp(int d8) {
  if (!CheckRange("adc DX, [BP+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kAdcDxBpD8);
  EmitByte(static_cast<uint8_t>(d8));
}

void Assembler::Cwd() { Emit(Form::kCwd); }

void Assembler::CmpAl(int i8) {
  // Wider than the other byte ranges because AL itself has 8 bits and nothing is extended: -56 and
  // 200 both give the byte 0xC8.
  if (!CheckRange("cmp AL immediate", i8, -128, 255)) return;
  Emit(Form::kCmpAlI8);
  EmitByte(static_cast<uint8_t>(i8));
}

void Assembler::CmpAx(uint16_t i16) {
  Emit(Form::kCmpAxI16);
  EmitWord(i16);
}

void Assembler::CmpWordImm8(uint16_t a16, int i8) {
  // The byte is sign-extended to a word before the comparison: -1 compares with 0xFFFF, and 128 to
  // 255 cannot be expressed.
  if (!CheckRange("cmp word [a16] immediate", i8, -128, 127)) return;
  Emit(Form::kCmpWordA16I8);
  EmitWord(a16);
  EmitByte(static_cast<uint8_t>(i8));
}

void Assembler::CmpWordBpImm(int d8, uint16_t i16) {
  if (!CheckRange("cmp word [BP+d8] displacement", d8, -128, 127)) return;
  Emit(Form::kCmpWordBpD8I16);
  EmitByte(static_cast<uint8_t>(d8));
  EmitWord(i16);
}

// je and jne have only a one-byte distance, while jmp and call have a full word. A target too far
// for the short forms shows up in Finish, and no longer sequence is substituted.
void Assembler::Je(Label target) { Reference(Form::kJeRel8, target); }
void Assembler::Jne(Label target) { Reference(Form::kJneRel8, target); }
void Assembler::Jmp(Label target) { Reference(Form::kJmpRel16, target); }
void Assembler::Call(Label target) { Reference(Form::kCallRel16, target); }
void Assembler::Ret() { Emit(Form::kRet); }
void Assembler::Retf() { Emit(Form::kRetf); }

void Assembler::Int(int vector) {
  switch (vector) {
    case 0x60: return Emit(Form::kInt60);
    case 0x61: return Emit(Form::kInt61);
    case 0x62: return Emit(Form::kInt62);
    // The mask keeps the message to four digits for a negative vector too.
    default: return Fail("int " + Hex(static_cast<uint32_t>(vector) & 0xFFFF) + " is not a lib function interrupt");
  }
}

void Assembler::Nop() { Emit(Form::kNop); }

// Works on a copy of the code and changes no member, so it can be called again, also after more
// code was emitted. A null `err` is accepted.
std::optional<std::vector<uint8_t>> Assembler::Finish(std::string* err) const {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  if (!error_.empty()) {
    *err = error_;
    return std::nullopt;
  }
  // Code that fills the segment passes: 0xFFF0 plus 16 bytes is exactly 0x10000, and a 17th byte
  // fails.
  if (origin_ + code_.size() > kCodeEnd) {
    *err = "code runs past offset 0xFFFF (" + std::to_string(code_.size()) + " bytes from " + Hex(origin_) + ")";
    return std::nullopt;
  }
  std::vector<uint8_t> code = code_;
  for (const Fixup& fixup : fixups_) {
    const std::optional<uint32_t>& target = labels_[fixup.label].offset;
    // The code offset of the displacement. The forms that refer to labels have one opcode byte, so
    // at - 1 in the messages is the start of the instruction.
    uint32_t at = origin_ + fixup.position;
    if (!target.has_value()) {
      *err = LabelName(fixup.label) + " used at " + Hex(at - 1) + " is never bound";
      return std::nullopt;
    }
    // Displacements count from the end of the instruction.
    uint32_t next = at + (fixup.rel8 ? 1 : 2);
    // A je at 0x59 has its displacement at 0x5A and ends at 0x5B, so a target at 0x63 gives 8.
    // Signed, since a backward target gives a negative distance.
    int distance = static_cast<int>(*target) - static_cast<int>(next);
    if (fixup.rel8) {
      if (distance < -128 || distance > 127) {
        *err = "conditional jump at " + Hex(at - 1) + " to " + Hex(*target) + " is out of rel8 range (" +
               std::to_string(distance) + " bytes)";
        return std::nullopt;
      }
      code[fixup.position] = static_cast<uint8_t>(distance);
    } else {
      // Near jumps and calls wrap inside the segment, so every target is reachable.
      uint16_t rel16 = static_cast<uint16_t>(distance);
      // Low byte first: a jmp at 0x5B to 0x58 has the distance -6, or 0xFFFA, stored as FA FF.
      code[fixup.position] = static_cast<uint8_t>(rel16);
      code[fixup.position + 1] = static_cast<uint8_t>(rel16 >> 8);
    }
  }
  return code;
}

std::string Assembler::LabelName(int label) const {
  const std::string& name = labels_[label].name;
  return name.empty() ? "label " + std::to_string(label) : "label '" + name + "'";
}

// Writes the fixed bytes of the form only, including a ModRM byte where it has one. The caller
// must follow with the operands in encoding order.
void Assembler::Emit(Form form) {
  const FormInfo& info = GetForm(form);
  code_.insert(code_.end(), info.opcode, info.opcode + info.opcode_length);
}

void Assembler::EmitByte(uint8_t value) { code_.push_back(value); }

void Assembler::EmitWord(uint16_t value) {
  code_.push_back(static_cast<uint8_t>(value));
  code_.push_back(static_cast<uint8_t>(value >> 8));
}

bool Assembler::CheckRange(const char* what, int value, int low, int high) {
  if (value >= low && value <= high) return true;
  Fail(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." +
       std::to_string(high));
  return false;
}

// Keeps only the first error, as later ones may merely follow from it. The offset is that of the
// next byte to emit, which is where the refused instruction would have started.
void Assembler::Fail(const std::string& message) {
  if (error_.empty()) error_ = "at code offset " + Hex(origin_ + static_cast<uint32_t>(code_.size())) + ": " + message;
}

void Assembler::Reference(Form form, Label target) {
  if (target.id < 0 || target.id >= static_cast<int>(labels_.size())) {
    return Fail(std::string(GetForm(form).text) + " to a label that this assembler did not make");
  }
  Emit(form);
  bool rel8 = GetForm(form).operands == Operands::kRel8;
  // Recorded after the opcode and before the placeholder, so that position is the displacement's
  // own index. The placeholder has the final size, which keeps the offsets of everything after it
  // right.
  fixups_.push_back({static_cast<uint32_t>(code_.size()), target.id, rel8});
  if (rel8) {
    EmitByte(0);
  } else {
    EmitWord(0);
  }
}

}  // namespace jobgen
