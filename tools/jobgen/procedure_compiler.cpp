/*
 * Turns parsed procedures and the event block into 16-bit x86 code, written straight into an
 * Assembler in one pass. CompileProcedure and CompileEvent open a frame with Prologue, hand
 * statements to Body and close with Epilogue; StatementCode picks the generator for a statement
 * and goes back to Body for nested blocks. Call and PushArgument recurse into each other for
 * nested calls. The generators share error_, which holds the first failure and ends the walk
 * through false returns, return_, the label that return statements jump to, and layout_, which
 * collects code positions for the debug information.
 */
#include "tools/jobgen/procedure_compiler.h"

#include <string_view>

#include "engine/core/lib_catalogue.h"
#include "tools/jobgen/name_suggestion.h"

namespace jobgen {
namespace {

using Type = VariableDecl::Type;

constexpr char kUnknownEventFormat[] = "\n?unkwn eid:%d";
constexpr int kKeyParameter = 4;  // [bp+4]: above the saved BP and the return offset

// Forms that take two words, in DX:AX as a result and two pushes as an argument. 'D' is not among
// them: such a result is an address in AX, and PushArgument treats it separately.
bool IsWide(char form) { return form == 'l' || form == 'L' || form == 'f'; }
// Takes the signed and the unsigned 16-bit range together, so -1 and 65535 both pass and both
// become 0xFFFF through Low.
bool FitsWord(int64_t value) { return value >= -32768 && value <= 0xFFFF; }
uint16_t Low(int64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
// With Low this splits a number into its two words: 65538 gives High 1 and Low 2, and -1 gives
// 0xFFFF for both.
uint16_t High(int64_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFF); }

}  // namespace

// Keeps the first error and drops later ones, so the message names the place where compiling went
// wrong first. It returns false so that a generator can report and stop in one statement.
bool ProcedureCompiler::Fail(size_t offset, std::string message) {
  if (!error_) error_ = CompileError{offset, std::move(message)};
  return false;
}

std::string ProcedureCompiler::SuggestVariable(const std::string& name) const {
  std::vector<std::string> known;
  for (const auto& [known_name, info] : context_.variables) known.push_back(known_name);
  return SuggestName(name, known);
}

// A null result means that the error is already recorded, so callers just return false. The
// pointer leads into the context's map and holds only while that map is unchanged.
const VariableInfo* ProcedureCompiler::Variable(const Expr& expr) {
  auto it = context_.variables.find(expr.text);
  if (it == context_.variables.end()) {
    Fail(expr.offset, "unknown variable '" + expr.text + "'" + SuggestVariable(expr.text));
    return nullptr;
  }
  return &it->second;
}

void ProcedureCompiler::Nops() {
  code_.Nop();
  code_.Nop();
  code_.Nop();
}

void ProcedureCompiler::Prologue(size_t source) {
  // The layout of the previous routine is lost here, so a caller has to read layout() before it
  // compiles the next one.
  layout_ = RoutineLayout{};
  layout_.entry = code_.Here();
  Mark(source);
  // Return statements jump to this label before its place is known; Epilogue binds it. Each
  // routine needs a new one, or its returns would lead into another routine.
  return_ = code_.NewLabel("return");
  code_.Push(Reg::kBP);
  code_.MovBpSp();
}

void ProcedureCompiler::Epilogue(size_t source) {
  Mark(source);
  layout_.epilogue = code_.Here();
  // Bound ahead of mov sp, bp, so that jumps from return statements and the fall through from the
  // last statement both take down the frame.
  code_.Bind(return_);
  code_.MovSpBp();
  code_.PopBp();
  code_.Ret();
  layout_.end = code_.Here();
}

// Falling off the end of the body runs into the epilogue, with AX as the last statement left it.
// After an error the epilogue is not emitted and return_ stays unbound, while the code written so
// far remains in the assembler.
std::optional<CompileError> ProcedureCompiler::CompileProcedure(const ProcedureDecl& procedure, uint16_t* entry) {
  error_.reset();
  *entry = code_.Here();
  Prologue(procedure.offset);
  if (Body(procedure.body)) Epilogue(procedure.end_offset);
  return error_;
}

// Builds a chain of key tests, each with its body right behind it, and ends in the answer for
// unlisted keys. `keys` must have at least as many elements as `entries`. If a key occurs twice,
// the first entry answers it, because a body ends by leaving the routine. With no entries only the
// final answer is emitted.
std::optional<CompileError> ProcedureCompiler::CompileEvent(const std::vector<EventEntry>& entries,
                                                            const std::vector<uint16_t>& keys, uint16_t* entry,
                                                            size_t offset, size_t end_offset) {
  error_.reset();
  *entry = code_.Here();
  Prologue(offset);
  for (size_t i = 0; i < entries.size() && !error_; ++i) {
    Label body = code_.NewLabel("key body");
    Label next = code_.NewLabel("next key");
    Mark(offset);  // the key tests belong to the block, so that a break at an entry's line stops in its body
    code_.CmpWordBpImm(kKeyParameter, keys[i]);
    code_.Je(body);
    Nops();
    // The conditional jump only has to cross the nops and this jmp; the jmp covers the length of
    // the body, however long it is.
    code_.Jmp(next);
    code_.Bind(body);
    uint16_t first = code_.Here();
    if (!Body(entries[i].body)) break;
    Mark(entries[i].end_offset);
    // An entry that reaches its end without a return answers 0. The jump is needed because the
    // next key test follows directly.
    code_.MovImm(Reg::kAX, 0);
    code_.Jmp(return_);
    // The recorded range starts at the body and takes in the closing mov and jmp, but not the key
    // test before it.
    layout_.entries.emplace_back(first, code_.Here());
    code_.Bind(next);
  }
  if (error_) return error_;
  Mark(end_offset);
  // Any other key: printf("\n?unkwn eid:%d", key) and the answer 0.
  int printf_index = engine::FindLibFunction("printf");
  const engine::LibFunction& printf_function = engine::LibCatalogue()[static_cast<size_t>(printf_index)];
  // The key goes first because printf's arguments are pushed last to first, with the format's
  // address after it. These are two words, hence the 4 bytes removed after the call.
  code_.PushWordBp(kKeyParameter);
  code_.Lea(Reg::kAX, context_.add_text(kUnknownEventFormat));
  code_.Push(Reg::kAX);
  code_.MovImm(Reg::kAX, printf_function.number);
  code_.Int(static_cast<int>(printf_function.interrupt));
  code_.AddSp(4);
  code_.MovImm(Reg::kAX, 0);
  Epilogue(end_offset);
  return error_;
}

bool ProcedureCompiler::Body(const std::vector<Statement>& body) {
  for (const Statement& statement : body) {
    if (!StatementCode(statement)) return false;
  }
  return true;
}

// Marks the statement's code position before emitting anything, then generates the code. Unless it
// returns, each kind of statement leaves SP where it found it, which AssignSum depends on for its
// BP offsets.
bool ProcedureCompiler::StatementCode(const Statement& statement) {
  Mark(statement.offset);
  switch (statement.kind) {
    case Statement::Kind::kCall: {
      char result = 'v';
      // The call stands alone, so its result letter is ignored and whatever is in AX or DX:AX is
      // dropped.
      return Call(statement.value, &result);
    }
    case Statement::Kind::kAssign:
      return Assign(statement);
    case Statement::Kind::kReturn:
      return Return(statement);
    case Statement::Kind::kIf: {
      Label if_false = code_.NewLabel("else");
      if (!ConditionCode(statement.condition, if_false) || !Body(statement.body)) return false;
      // Without else statements the false branch lands right behind the body, and no jump over an
      // else part is needed. An empty else block is treated the same way.
      if (statement.else_body.empty()) {
        code_.Bind(if_false);
        return true;
      }
      Label end = code_.NewLabel("end if");
      code_.Jmp(end);
      code_.Bind(if_false);
      if (!Body(statement.else_body)) return false;
      code_.Bind(end);
      return true;
    }
    case Statement::Kind::kWhile: {
      Label top = code_.NewLabel("while");
      Label end = code_.NewLabel("end while");
      // Bound ahead of the condition, so that the jump back evaluates it again, including any call
      // in it.
      code_.Bind(top);
      if (!ConditionCode(statement.condition, end) || !Body(statement.body)) return false;
      code_.Jmp(top);
      code_.Bind(end);
      return true;
    }
  }
  return Fail(statement.offset, "unknown statement");
}

// Stores one value into a word or long variable and hands sums to AssignSum. Widening to a long
// depends on the source: a word variable and an 'i' result extend their sign, while addresses and
// other 16-bit results get a high word of 0.
bool ProcedureCompiler::Assign(const Statement& statement) {
  auto it = context_.variables.find(statement.target);
  if (it == context_.variables.end()) {
    return Fail(statement.offset, "unknown variable '" + statement.target + "'" + SuggestVariable(statement.target));
  }
  const VariableInfo& target = it->second;
  if (target.type == Type::kText) {
    return Fail(statement.offset, "text variable '" + statement.target + "' takes a text through strcpy");
  }
  if (!statement.addends.empty()) return AssignSum(statement, target);
  bool wide_target = target.type == Type::kLong;
  const Expr& value = statement.value;
  // `dx_set` tells whether DX holds the high word. If it does not, a long target gets 0 there
  // instead of whatever DX contains; for a word target only AX is stored.
  auto store = [&](bool dx_set) {
    code_.MovMemReg(target.address, Reg::kAX);
    if (wide_target && dx_set) code_.MovMemReg(static_cast<uint16_t>(target.address + 2), Reg::kDX);
    if (wide_target && !dx_set) code_.MovWordImm(static_cast<uint16_t>(target.address + 2), 0);
  };
  switch (value.kind) {
    case Expr::Kind::kNumber:
      if (!wide_target && !FitsWord(value.number)) {
        return Fail(value.offset, std::to_string(value.number) + " does not fit the 16-bit variable '" +
                                      statement.target + "'");
      }
      // Constants go straight to memory and leave the registers alone; a long takes two stores,
      // low word at the lower address.
      code_.MovWordImm(target.address, Low(value.number));
      if (wide_target) code_.MovWordImm(static_cast<uint16_t>(target.address + 2), High(value.number));
      return true;
    case Expr::Kind::kString:
      code_.Lea(Reg::kAX, context_.add_text(value.text));
      store(false);
      return true;
    case Expr::Kind::kAddress:
    case Expr::Kind::kVariable: {
      const VariableInfo* source = Variable(value);
      if (source == nullptr) return false;
      if (value.kind == Expr::Kind::kAddress || source->type == Type::kText) {
        code_.Lea(Reg::kAX, source->address);
        store(false);
      } else if (source->type == Type::kWord) {
        code_.MovRegMem(Reg::kAX, source->address);
        // Word variables count as signed here: 0xFFFF becomes 0xFFFFFFFF, so the long holds -1.
        if (wide_target) code_.Cwd();
        store(true);
      } else {
        if (!wide_target) {
          return Fail(value.offset, "32-bit variable '" + value.text + "' assigned to a 16-bit variable");
        }
        code_.MovRegMem(Reg::kAX, source->address);
        code_.MovRegMem(Reg::kDX, static_cast<uint16_t>(source->address + 2));
        store(true);
      }
      return true;
    }
    case Expr::Kind::kCall: {
      char result = 'v';
      if (!Call(value, &result)) return false;
      if (result == 'v') return Fail(value.offset, value.text + " has no result to assign");
      if (IsWide(result)) {
        if (!wide_target) return Fail(value.offset, value.text + " gives a 32-bit result; assign it to a long variable");
        // Both words are stored as they came. For an 'f' result this keeps the float's bits in the
        // long variable, without conversion to an integer.
        store(true);
      } else {
        if (wide_target) {
          // AX = 0xFFFF becomes -1 in a long for an 'i' result, but 65535 for a 'u' result, whose
          // high word must be 0.
          if (result == 'i') {
            code_.Cwd();
          } else {
            code_.MovImm(Reg::kDX, 0);
          }
        }
        store(true);
      }
      return true;
    }
  }
  return Fail(value.offset, "unknown value");
}

// Brings one term of a sum to 32 bits. A call term removes its own arguments before its result is
// used, so terms pushed earlier stay at the offsets AssignSum computes.
bool ProcedureCompiler::LoadLong(const Expr& value) {
  switch (value.kind) {
    case Expr::Kind::kNumber:
      code_.MovImm(Reg::kAX, Low(value.number));
      code_.MovImm(Reg::kDX, High(value.number));
      return true;
    case Expr::Kind::kVariable: {
      const VariableInfo* source = Variable(value);
      if (source == nullptr) return false;
      if (source->type == Type::kText) return Fail(value.offset, "text variable '" + value.text + "' cannot be added");
      code_.MovRegMem(Reg::kAX, source->address);
      if (source->type == Type::kLong) {
        code_.MovRegMem(Reg::kDX, static_cast<uint16_t>(source->address + 2));
      } else {
        code_.Cwd();
      }
      return true;
    }
    case Expr::Kind::kCall: {
      char result = 'v';
      if (!Call(value, &result)) return false;
      if (result == 'v') return Fail(value.offset, value.text + " has no result to add");
      // The sum is made with integer add and adc, which would produce nonsense from the bits of a
      // float.
      if (result == 'f') return Fail(value.offset, value.text + " gives a float; add floats with FloatAdd");
      if (std::string_view("iulL").find(result) == std::string_view::npos) {
        return Fail(value.offset, value.text + " does not give a number to add");
      }
      if (!IsWide(result)) {
        if (result == 'i') {
          code_.Cwd();
        } else {
          code_.MovImm(Reg::kDX, 0);
        }
      }
      return true;
    }
    case Expr::Kind::kString:
    case Expr::Kind::kAddress:
      break;
  }
  return Fail(value.offset, "only numbers, word and long variables and calls can be added");
}

// Calls among the terms run from the last addend to the second term, and the first term comes
// last: in a() + b() + c() the order is c, b, a. The target is written only after all terms are
// loaded, so it may appear in its own sum.
bool ProcedureCompiler::AssignSum(const Statement& statement, const VariableInfo& target) {
  if (target.type != Type::kLong) {
    return Fail(statement.offset, "a sum is 32 bits: '" + statement.target + "' must be a long variable");
  }
  std::vector<const Expr*> terms = {&statement.value};
  for (const Expr& addend : statement.addends) terms.push_back(&addend);
  size_t pushed = terms.size() - 1;
  // Allows 31 pushed terms, 32 in all. The furthest offset is then [bp-124] and the stack
  // correction 124 bytes, both within a signed byte.
  if (4 * pushed > 124) return Fail(statement.addends.back().offset, "too many terms in one sum");
  // Term i (from 1) lies 4 * (pushed - i) bytes below the first one pushed.
  for (size_t i = terms.size(); i-- > 1;) {
    if (!LoadLong(*terms[i])) return false;
    // The high word is pushed first, so the low word ends up at the lower address, two bytes below
    // it.
    code_.Push(Reg::kDX);
    code_.Push(Reg::kAX);
  }
  if (!LoadLong(*terms[0])) return false;
  for (size_t i = 1; i < terms.size(); ++i) {
    int depth = static_cast<int>(4 * (pushed - i));
    // With three terms, pushed is 2: term 1 has depth 4 and is read from [bp-8] and [bp-6], term 2
    // has depth 0 and is read from [bp-4] and [bp-2]. Nothing may come between add and adc that
    // changes the carry.
    code_.AddAxBp(-4 - depth);
    code_.AdcDxBp(-2 - depth);
  }
  // Gives back the pushed terms, so that the next statement again starts with SP equal to BP.
  code_.AddSp(static_cast<int>(4 * pushed));
  code_.MovMemReg(target.address, Reg::kAX);
  code_.MovMemReg(static_cast<uint16_t>(target.address + 2), Reg::kDX);
  return true;
}

// Loads the answer, if there is one, and jumps to the shared epilogue. A return without a value
// leaves AX as it is.
bool ProcedureCompiler::Return(const Statement& statement) {
  if (statement.has_value) {
    const Expr& value = statement.value;
    switch (value.kind) {
      case Expr::Kind::kNumber:
        if (!FitsWord(value.number)) return Fail(value.offset, "a procedure answers a 16-bit value");
        code_.MovImm(Reg::kAX, Low(value.number));
        break;
      case Expr::Kind::kString:
        code_.Lea(Reg::kAX, context_.add_text(value.text));
        break;
      case Expr::Kind::kAddress:
      case Expr::Kind::kVariable: {
        const VariableInfo* source = Variable(value);
        if (source == nullptr) return false;
        if (value.kind == Expr::Kind::kAddress || source->type == Type::kText) {
          // Address and text variable both answer the address, not the contents.
          code_.Lea(Reg::kAX, source->address);
        } else {
          code_.MovRegMem(Reg::kAX, source->address);
          if (source->type == Type::kLong) code_.MovRegMem(Reg::kDX, static_cast<uint16_t>(source->address + 2));
        }
        break;
      }
      case Expr::Kind::kCall: {
        char result = 'v';
        if (!Call(value, &result)) return false;
        break;
      }
    }
  }
  code_.Jmp(return_);
  return true;
}

// Must directly follow the compare, since it reads the flags. When the test holds, the jump skips
// the jmp and execution goes on behind it; otherwise the nops and the jmp to if_false run.
void ProcedureCompiler::BranchUnless(bool equal, Label if_false) {
  Label held = code_.NewLabel("held");
  if (equal) {
    code_.Je(held);
  } else {
    code_.Jne(held);
  }
  Nops();
  code_.Jmp(if_false);
  code_.Bind(held);
}

// Compares a long in memory with a constant one word at a time, using only AX. Equality needs both
// words to match, so either mismatch leaves for if_false; inequality needs just one mismatch.
bool ProcedureCompiler::CompareLong(uint16_t address, int64_t value, bool equal, Label if_false) {
  code_.MovRegMem(Reg::kAX, address);
  code_.CmpAx(Low(value));
  if (equal) {
    BranchUnless(true, if_false);
    code_.MovRegMem(Reg::kAX, static_cast<uint16_t>(address + 2));
    code_.CmpAx(High(value));
    BranchUnless(true, if_false);
    return true;
  }
  // For "!=", one differing word is enough. Against 5, the value 65541 has the same low word 5,
  // but its high word is 1 instead of 0, so the second test jumps to `differs`. Only when both
  // words match does the jmp to if_false run.
  Label differs = code_.NewLabel("differs");
  code_.Jne(differs);
  Nops();
  code_.MovRegMem(Reg::kAX, static_cast<uint16_t>(address + 2));
  code_.CmpAx(High(value));
  code_.Jne(differs);
  Nops();
  code_.Jmp(if_false);
  code_.Bind(differs);
  return true;
}

// Emits code that falls through when the condition holds and jumps to if_false when it does not.
// The left side is a variable or a call; Call rejects other kinds. Only equality is tested, so
// 16-bit values need no distinction between signed and unsigned.
bool ProcedureCompiler::ConditionCode(const Condition& condition, Label if_false) {
  const Expr& left = condition.left;
  int64_t right = condition.right;
  auto word_value = [&]() {
    if (FitsWord(right)) return true;
    return Fail(condition.offset, std::to_string(right) + " does not fit the 16-bit value it is compared with");
  };
  if (left.kind == Expr::Kind::kVariable) {
    const VariableInfo* variable = Variable(left);
    if (variable == nullptr) return false;
    if (variable->type == Type::kText) return Fail(left.offset, "a text variable cannot be compared with a number");
    if (variable->type == Type::kLong) return CompareLong(variable->address, right, condition.equal, if_false);
    if (!word_value()) return false;
    int16_t signed_value = static_cast<int16_t>(Low(right));
    // The immediate is a sign-extended byte, so the constant is judged as a signed word: 65535
    // becomes -1 and fits, while 300 does not and is compared through AX.
    if (signed_value >= -128 && signed_value <= 127) {
      code_.CmpWordImm8(variable->address, signed_value);
    } else {
      code_.MovRegMem(Reg::kAX, variable->address);
      code_.CmpAx(Low(right));
    }
    BranchUnless(condition.equal, if_false);
    return true;
  }
  char result = 'v';
  if (!Call(left, &result)) return false;
  if (result == 'v') return Fail(left.offset, left.text + " has no result to compare");
  if (IsWide(result)) {
    if (!context_.long_scratch) {
      return Fail(left.offset, "comparing a 32-bit result needs the four bytes of long_scratch: add it to the layout");
    }
    uint16_t scratch = *context_.long_scratch;
    // CompareLong reads its value from memory and overwrites AX, so the result is saved first. One
    // scratch place serves all conditions, because it is written and read again with no call in
    // between.
    code_.MovMemReg(scratch, Reg::kAX);
    code_.MovMemReg(static_cast<uint16_t>(scratch + 2), Reg::kDX);
    return CompareLong(scratch, right, condition.equal, if_false);
  }
  if (!word_value()) return false;
  code_.CmpAx(Low(right));
  BranchUnless(condition.equal, if_false);
  return true;
}

// Looks up the function, checks the argument count, pushes the arguments and emits the interrupt.
// The words are removed before it returns, so a nested call leaves arguments already pushed for
// the outer call in place.
bool ProcedureCompiler::Call(const Expr& call, char* result) {
  if (call.kind != Expr::Kind::kCall) return Fail(call.offset, "expected a call");
  int index = engine::FindLibFunction(call.text);
  if (index < 0) {
    std::vector<std::string> known;
    for (const engine::LibFunction& function : engine::LibCatalogue()) known.emplace_back(function.name);
    return Fail(call.offset, "unknown lib function '" + call.text + "'" + SuggestName(call.text, known));
  }
  const engine::LibFunction& function = engine::LibCatalogue()[static_cast<size_t>(index)];
  std::string_view forms = function.args;
  // The catalogue string has one letter per fixed argument; a '.' at its end allows more. Once the
  // dot is removed, the length of `forms` is the least number of arguments.
  bool variadic = !forms.empty() && forms.back() == '.';
  if (variadic) forms.remove_suffix(1);
  if (call.args.size() < forms.size() || (!variadic && call.args.size() > forms.size())) {
    return Fail(call.offset, call.text + " takes " + (variadic ? "at least " : "") + std::to_string(forms.size()) +
                                 " argument" + (forms.size() == 1 ? "" : "s") + ", not " +
                                 std::to_string(call.args.size()));
  }
  int words = 0;
  for (size_t i = call.args.size(); i-- > 0;) {
    // Arguments beyond the fixed ones get the form '.', which lets PushArgument choose the width
    // from the value itself.
    if (!PushArgument(call.args[i], i < forms.size() ? forms[i] : '.', &words)) return false;
  }
  // At most 63 words pass, which is 126 bytes to remove and still within a signed byte.
  if (2 * words > 127) return Fail(call.offset, "too many argument words for one call");
  code_.MovImm(Reg::kAX, function.number);
  code_.Int(static_cast<int>(function.interrupt));
  if (words > 0) code_.AddSp(2 * words);
  *result = function.result;
  return true;
}

// Starts from the width the form asks for and corrects *words where a variable list takes more.
// The count must match the pushes exactly, as Call uses it to restore SP.
bool ProcedureCompiler::PushArgument(const Expr& arg, char form, int* words) {
  bool wide = IsWide(form);
  *words += wide ? 2 : 1;
  switch (arg.kind) {
    case Expr::Kind::kNumber:
      if (wide) {
        // High word first, as the stack grows down and the low word has to lie at the lower
        // address. For 65538 this pushes 1 and then 2.
        code_.MovImm(Reg::kAX, High(arg.number));
        code_.Push(Reg::kAX);
      } else if (!FitsWord(arg.number)) {
        // A number in a variable list is also a single word, so 70000 is refused there.
        return Fail(arg.offset, std::to_string(arg.number) + " does not fit a 16-bit argument");
      }
      code_.MovImm(Reg::kAX, Low(arg.number));
      code_.Push(Reg::kAX);
      return true;
    case Expr::Kind::kString:
      if (wide) return Fail(arg.offset, "a text is passed where a 32-bit value is expected");
      code_.Lea(Reg::kAX, context_.add_text(arg.text));
      code_.Push(Reg::kAX);
      return true;
    case Expr::Kind::kAddress:
    case Expr::Kind::kVariable: {
      const VariableInfo* variable = Variable(arg);
      if (variable == nullptr) return false;
      if (arg.kind == Expr::Kind::kAddress || variable->type == Type::kText) {
        if (wide) return Fail(arg.offset, "an address is passed where a 32-bit value is expected");
        code_.Lea(Reg::kAX, variable->address);
        code_.Push(Reg::kAX);
      } else if (variable->type == Type::kLong) {
        if (!wide && form != '.') {
          return Fail(arg.offset, "32-bit variable '" + arg.text + "' passed as a 16-bit argument");
        }
        // In a variable list a long is passed whole; one word was counted above, this adds the
        // second.
        if (!wide) ++*words;
        code_.PushWord(static_cast<uint16_t>(variable->address + 2));
        code_.PushWord(variable->address);
      } else if (wide) {
        code_.MovRegMem(Reg::kAX, variable->address);
        code_.Cwd();
        code_.Push(Reg::kDX);
        code_.Push(Reg::kAX);
      } else {
        code_.PushWord(variable->address);
      }
      return true;
    }
    case Expr::Kind::kCall: {
      char result = 'v';
      if (!Call(arg, &result)) return false;
      if (result == 'v') return Fail(arg.offset, arg.text + " has no result to pass");
      if (result == 'D') {
        // The address of a double: its four words go into a variable list
        // (printf's %f), the high word first.
        if (form != '.') return Fail(arg.offset, arg.text + " gives a double, passed only in a variable list");
        *words += 3;
        // AX cannot serve as a base register in 16-bit addressing, so the address moves to SI
        // before the words are read through it.
        code_.MovSiAx();
        code_.PushWordSi(6);
        code_.PushWordSi(4);
        code_.PushWordSi(2);
        code_.PushWordAtSi();
        return true;
      }
      if (IsWide(result)) {
        if (!wide && form != '.') return Fail(arg.offset, arg.text + " gives a 32-bit result for a 16-bit argument");
        if (!wide) ++*words;
        code_.Push(Reg::kDX);
      } else if (wide) {
        // The same widening as in Assign: sign extension for 'i', a zero high word otherwise. The
        // low word is pushed by the shared push below.
        if (result == 'i') {
          code_.Cwd();
        } else {
          code_.MovImm(Reg::kDX, 0);
        }
        code_.Push(Reg::kDX);
      }
      code_.Push(Reg::kAX);
      return true;
    }
  }
  return Fail(arg.offset, "unknown value");
}

}  // namespace jobgen
