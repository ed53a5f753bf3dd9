/*
 * Turns parsed assembly lines into job code by matching each instruction against the list of
 * permitted forms and calling the emitter for the form found. Assemble takes the lines in order:
 * labels are bound, lib calls become two instructions, and the rest go to Instruction, which
 * resolves the operands before it emits. The label table outlives a single Assemble, so one
 * routine can jump to a label that a later one binds; CheckLabels therefore belongs after the last
 * routine. The first error stops the work and carries a source offset.
 */
#include "tools/jobgen/asm_compiler.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/core/lib_catalogue.h"
#include "tools/jobgen/name_suggestion.h"

namespace jobgen {
namespace {

// The immediate that stands for the job struct's address.
constexpr std::string_view kStructSymbol = "job_struct";

bool IsTableTag(std::string_view name) {
  return std::find(std::begin(kTableTags), std::end(kTableTags), name) != std::end(kTableTags);
}

// The mnemonic and the operand patterns of a form, from its text:
// "mov word [a16], i16" gives "mov" and {"word [a16]", "i16"}.
struct FormPattern {
  // Views into the form's own text, so they hold only as long as that text does.
  std::string_view mnemonic;
  std::array<std::string_view, 2> operands{};
  size_t count = 0;
};

// A form without a space, such as "ret", is all mnemonic and has no operands.
FormPattern PatternOf(const FormInfo& info) {
  std::string_view text = info.text;
  FormPattern pattern;
  size_t space = text.find(' ');
  pattern.mnemonic = text.substr(0, space);
  if (space == std::string_view::npos) return pattern;
  std::string_view rest = text.substr(space + 1);
  while (!rest.empty() && pattern.count < 2) {
    // Operands are split at a comma followed by a space; the last one takes the rest of the text.
    size_t comma = rest.find(", ");
    pattern.operands[pattern.count++] = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  return pattern;
}

// Tests the kind of an operand, not its range: an i8 pattern accepts 300 here, and Instruction
// refuses it later with a message that gives the limits.
bool Matches(std::string_view pattern, const AsmOperand& operand) {
  using Kind = AsmOperand::Kind;
  // The size word is dropped from the pattern before comparing, so it plays no part in the choice
  // of form.
  if (pattern.starts_with("word ")) pattern.remove_prefix(5);
  if (pattern == "i8" || pattern == "i16") {
    // The struct's address is a 16-bit value, so its symbol can stand for an i16 but not for an
    // i8.
    return operand.kind == Kind::kNumber || (pattern == "i16" && operand.kind == Kind::kLabel && operand.name == kStructSymbol);
  }
  if (pattern == "rel8" || pattern == "rel16") return operand.kind == Kind::kLabel;
  if (pattern == "[a16]") return operand.kind == Kind::kMemory && operand.base.empty();
  // A plain [bp] matches as well, since bp has no pattern without a displacement here; si has one
  // for each case.
  if (pattern == "[bp+d8]") return operand.kind == Kind::kMemory && operand.base == "bp";
  if (pattern == "[si+d8]") return operand.kind == Kind::kMemory && operand.base == "si" && operand.has_displacement;
  if (pattern == "[si]") return operand.kind == Kind::kMemory && operand.base == "si" && !operand.has_displacement;
  if (pattern == "60h" || pattern == "61h" || pattern == "62h") {
    // The interrupt number is part of the form, so the value itself must agree: 0x61 matches only
    // "61h".
    return operand.kind == Kind::kNumber && operand.number == (pattern[1] == '0' ? 0x60 : pattern[1] == '1' ? 0x61 : 0x62);
  }
  // Whatever is left is taken as a register name and must match exactly.
  return operand.kind == Kind::kRegister && operand.name == pattern;
}

// The first form that fits wins, so the order of AllForms decides where an operand suits several
// patterns. Null when none fits.
const FormInfo* FindForm(const AsmLine& line) {
  for (const FormInfo& info : AllForms()) {
    FormPattern pattern = PatternOf(info);
    if (pattern.mnemonic != line.name || pattern.count != line.operands.size()) continue;
    bool all = true;
    for (size_t i = 0; i < pattern.count; ++i) all = all && Matches(pattern.operands[i], line.operands[i]);
    if (all) return &info;
  }
  return nullptr;
}

// Lets Instruction tell a misspelt mnemonic from a known one with unsuitable operands.
bool KnownMnemonic(std::string_view name) {
  for (const FormInfo& info : AllForms()) {
    if (PatternOf(info).mnemonic == name) return true;
  }
  return false;
}

}  // namespace

Label AsmCompiler::LabelOf(const std::string& name, size_t offset) {
  auto it = labels_.find(name);
  // The label is created once for each name, and the offset of this first use is kept for an
  // unknown-label error. Later uses leave both alone.
  if (it == labels_.end()) it = labels_.emplace(name, LabelInfo{code_.NewLabel(name), false, offset, 0}).first;
  return it->second.label;
}

std::optional<CompileError> AsmCompiler::Bind(const std::string& name, size_t offset) {
  Label label = LabelOf(name, offset);
  // LabelOf has just made sure of the entry, so at() finds it.
  LabelInfo& info = labels_.at(name);
  if (info.bound) {
    return CompileError{offset, "label '" + name + "' is bound twice (first on byte " + std::to_string(info.offset) +
                                    " of the source)"};
  }
  info.bound = true;
  // From here on the offset is that of the binding, which a second binding reports as the first
  // place.
  info.offset = offset;
  info.at = code_.Here();
  code_.Bind(label);
  return std::nullopt;
}

std::optional<uint16_t> AsmCompiler::BoundAt(const std::string& name) const {
  auto it = labels_.find(name);
  if (it == labels_.end() || !it->second.bound) return std::nullopt;
  return it->second.at;
}

// Reports the unbound label that comes first by name, not by place in the source, at the offset
// where it was first used.
std::optional<CompileError> AsmCompiler::CheckLabels() const {
  for (const auto& [name, info] : labels_) {
    if (!info.bound) {
      std::vector<std::string> known;
      for (const auto& [other, other_info] : labels_) {
        // Only bound labels are suggested, as another unbound one would not help.
        if (other_info.bound) known.push_back(other);
      }
      return CompileError{info.offset, "unknown label '" + name + "'" + SuggestName(name, known)};
    }
  }
  return std::nullopt;
}

std::optional<CompileError> AsmCompiler::Assemble(const std::vector<AsmLine>& lines) {
  // The layout describes one routine and starts afresh with each call, while labels_ is kept.
  // After an error the layout is incomplete.
  layout_ = RoutineLayout{};
  layout_.framed = false;
  layout_.entry = code_.Here();
  for (const AsmLine& line : lines) {
    // The mark is taken before the line emits anything, so it holds the address of the line's
    // first byte. A label emits no code and gets no mark.
    if (line.kind != AsmLine::Kind::kLabel) layout_.marks.push_back({code_.Here(), line.offset});
    if (line.kind == AsmLine::Kind::kLabel) {
      if (auto error = Bind(line.name, line.offset)) return error;
    } else if (line.kind == AsmLine::Kind::kLib) {
      int index = engine::FindLibFunction(line.name);
      if (index < 0) {
        std::vector<std::string> known;
        for (const engine::LibFunction& function : engine::LibCatalogue()) known.emplace_back(function.name);
        return CompileError{line.offset, "unknown lib function '" + line.name + "'" + SuggestName(line.name, known)};
      }
      const engine::LibFunction& function = engine::LibCatalogue()[static_cast<size_t>(index)];
      // The function number has to be in ax before the interrupt is raised, so what ax held before
      // a lib line is lost.
      code_.MovImm(Reg::kAX, function.number);
      code_.Int(static_cast<int>(function.interrupt));
    } else if (auto error = Instruction(line)) {
      return error;
    }
  }
  // No closing code is added after the lines, so the epilogue and the end are the same address;
  // the source must write its own return.
  layout_.end = layout_.epilogue = code_.Here();
  return std::nullopt;
}

std::optional<CompileError> AsmCompiler::Instruction(const AsmLine& line) {
  // Choosing the form first means that the operand kinds already suit it when their values are
  // gathered below.
  const FormInfo* info = FindForm(line);
  if (info == nullptr) {
    if (!KnownMnemonic(line.name)) return CompileError{line.offset, "unknown instruction '" + line.name + "'"};
    return CompileError{line.offset, "'" + line.name + "' with these operands is no job code form"};
  }
  // The values of the operands, by their part in the form.
  uint16_t address = 0, immediate = 0;
  // `small` keeps the sign and size of a number for the range checks, which `immediate`, cut to 16
  // bits, would lose.
  int displacement = 0, small = 0;
  Label target{};
  for (const AsmOperand& operand : line.operands) {
    switch (operand.kind) {
      case AsmOperand::Kind::kRegister: break;
      case AsmOperand::Kind::kLabel:
        // In a call or jump job_struct is an ordinary label; in the other forms it is the address
        // of the struct.
        if (operand.name == kStructSymbol && info->form != Form::kCallRel16 && info->form != Form::kJmpRel16 &&
            info->form != Form::kJeRel8 && info->form != Form::kJneRel8) {
          if (!context_.struct_address) {
            return CompileError{operand.offset, "job_struct stands for the struct's address only in a job with a layout block"};
          }
          immediate = *context_.struct_address;
          break;
        }
        // The label need not be bound yet, so forward jumps work.
        target = LabelOf(operand.name, operand.offset);
        break;
      case AsmOperand::Kind::kNumber:
        // Wraps to 16 bits: -1 becomes 0xFFFF.
        immediate = static_cast<uint16_t>(operand.number);
        small = static_cast<int>(operand.number);
        break;
      case AsmOperand::Kind::kMemory:
        if (!operand.base.empty()) {
          displacement = static_cast<int>(operand.number);
          // The displacement is encoded as one signed byte, so [bp-128] passes and [bp+128] is
          // refused.
          if (operand.has_displacement && (displacement < -128 || displacement > 127)) {
            return CompileError{operand.offset, "the displacement " + std::to_string(displacement) +
                                                    " does not fit a signed byte"};
          }
        } else if (operand.text) {
          // A text operand stands for the address that add_text returns for it.
          address = context_.add_text(*operand.text);
        } else if (!operand.piece.empty() ||
                   (!context_.variables.count(operand.name) && IsTableTag(operand.name))) {
          // Tables lose to variables of the same name.
          if (!context_.piece_address) {
            return CompileError{operand.offset, "a piece of the job data is named only in a job with a layout block"};
          }
          const std::string& tag = operand.piece.empty() ? operand.name : operand.piece;
          std::optional<uint16_t> piece = context_.piece_address(tag);
          if (!piece) return CompileError{operand.offset, "the job data holds no " + tag};
          // The number is an offset into the piece: a piece at 0x0200 with 6 gives 0x0206. The sum
          // wraps at 16 bits.
          address = static_cast<uint16_t>(*piece + operand.number);
        } else if (!operand.name.empty()) {
          // Variables are looked up first, so one named long_scratch hides the address that the
          // layout gives to that name.
          auto it = context_.variables.find(operand.name);
          uint16_t base = 0;
          if (it != context_.variables.end()) {
            base = it->second.address;
          } else if (operand.name == "long_scratch" && context_.long_scratch) {
            base = *context_.long_scratch;
          } else if (operand.name == "long_scratch") {
            return CompileError{operand.offset, "this job's layout places no long_scratch"};
          } else {
            std::vector<std::string> known;
            for (const auto& [name, variable] : context_.variables) known.push_back(name);
            return CompileError{operand.offset, "unknown variable '" + operand.name + "'" + SuggestName(operand.name, known)};
          }
          address = static_cast<uint16_t>(base + operand.number);
        } else {
          // With no name at all, the number is itself the address.
          address = static_cast<uint16_t>(operand.number);
        }
        break;
    }
  }
  // Tests the number operand against the limits of a form with an 8-bit immediate, before anything
  // is emitted for the line.
  auto fits = [&](int low, int high) -> std::optional<CompileError> {
    if (small >= low && small <= high) return std::nullopt;
    return CompileError{line.offset, "the immediate " + std::to_string(small) + " does not fit this form (" +
                                         std::to_string(low) + " to " + std::to_string(high) + ")"};
  };
  // Each case uses just the values its form has; the others still hold their initial zeros.
  switch (info->form) {
    case Form::kPushAx: code_.Push(Reg::kAX); break;
    case Form::kPushCx: code_.Push(Reg::kCX); break;
    case Form::kPushDx: code_.Push(Reg::kDX); break;
    case Form::kPushBx: code_.Push(Reg::kBX); break;
    case Form::kPushBp: code_.Push(Reg::kBP); break;
    case Form::kPopBp: code_.PopBp(); break;
    case Form::kPushWordA16: code_.PushWord(address); break;
    case Form::kPushWordBpD8: code_.PushWordBp(displacement); break;
    case Form::kPushWordSiD8: code_.PushWordSi(displacement); break;
    case Form::kPushWordSi: code_.PushWordAtSi(); break;
    case Form::kMovAxI16: code_.MovImm(Reg::kAX, immediate); break;
    case Form::kMovCxI16: code_.MovImm(Reg::kCX, immediate); break;
    case Form::kMovDxI16: code_.MovImm(Reg::kDX, immediate); break;
    case Form::kMovBxI16: code_.MovImm(Reg::kBX, immediate); break;
    case Form::kMovAxA16: code_.MovRegMem(Reg::kAX, address); break;
    case Form::kMovDxA16: code_.MovRegMem(Reg::kDX, address); break;
    case Form::kMovA16Ax: code_.MovMemReg(address, Reg::kAX); break;
    case Form::kMovA16Dx: code_.MovMemReg(address, Reg::kDX); break;
    case Form::kMovWordA16I16: code_.MovWordImm(address, immediate); break;
    case Form::kMovWordBpD8I16: code_.MovWordBpImm(displacement, immediate); break;
    case Form::kMovAxBpD8: code_.MovRegBp(Reg::kAX, displacement); break;
    case Form::kMovDxBpD8: code_.MovRegBp(Reg::kDX, displacement); break;
    case Form::kMovBpD8Ax: code_.MovBpReg(displacement, Reg::kAX); break;
    case Form::kMovBpD8Dx: code_.MovBpReg(displacement, Reg::kDX); break;
    case Form::kMovBpSp: code_.MovBpSp(); break;
    case Form::kMovSpBp: code_.MovSpBp(); break;
    case Form::kMovSiAx: code_.MovSiAx(); break;
    case Form::kLeaAxA16: code_.Lea(Reg::kAX, address); break;
    case Form::kLeaBxA16: code_.Lea(Reg::kBX, address); break;
    case Form::kAddSpI8:
      // The processor sign-extends this byte, so 200 would act as -56; it is refused instead.
      if (auto error = fits(-128, 127)) return error;
      code_.AddSp(small);
      break;
    case Form::kSubSpI8:
      if (auto error = fits(-128, 127)) return error;
      code_.SubSp(small);
      break;
    case Form::kAddAxBpD8: code_.AddAxBp(displacement); break;
    case Form::kAdcDxBpD8: code_.AdcDxBp(displacement); break;
    case Form::kCwd: code_.Cwd(); break;
    case Form::kCmpAlI8:
      // The comparison is between bytes, so signed and unsigned spellings are both accepted: -1
      // and 255 are the same byte.
      if (auto error = fits(-128, 255)) return error;
      code_.CmpAl(small);
      break;
    case Form::kCmpAxI16: code_.CmpAx(immediate); break;
    case Form::kCmpWordA16I8:
      // Here the byte is sign-extended to a word, so the limit is 127 and not 255: 200 would be
      // compared as 0xFF38.
      if (auto error = fits(-128, 127)) return error;
      code_.CmpWordImm8(address, small);
      break;
    case Form::kCmpWordBpD8I16: code_.CmpWordBpImm(displacement, immediate); break;
    case Form::kJeRel8: code_.Je(target); break;
    case Form::kJneRel8: code_.Jne(target); break;
    case Form::kJmpRel16: code_.Jmp(target); break;
    case Form::kCallRel16: code_.Call(target); break;
    case Form::kRet: code_.Ret(); break;
    case Form::kRetf: code_.Retf(); break;
    // The form fixes the interrupt number, which Matches has already compared with the operand.
    case Form::kInt60: code_.Int(0x60); break;
    case Form::kInt61: code_.Int(0x61); break;
    case Form::kInt62: code_.Int(0x62); break;
    case Form::kNop: code_.Nop(); break;
  }
  return std::nullopt;
}

}  // namespace jobgen
