// Compiles job procedures and the event procedure to job code, using only
// the instruction forms of job code and the lib function catalogue:
//
//   procedure:  push bp; mov bp, sp; ...; mov sp, bp; pop bp; ret
//   lib call:   the arguments pushed last first (a 32-bit one high word
//               first), mov ax, number; int 60h/61h/62h; add sp, 2 * words
//   sum:        the terms after the first pushed (high word first), the
//               first in DX:AX, add ax/adc dx with each pushed term in
//               turn from [bp-d8], add sp; statements start with SP = BP
//   condition:  cmp; je/jne over a jmp to the false branch; three nops
//               follow every conditional jump
//   event:      the key at [bp+4] compared with each key of the table in
//               turn; any other key prints "\n?unkwn eid:%d" and answers 0
//
// Values stay in AX (DX:AX for 32-bit ones) only between one instruction
// and the next, so a call nested in an argument list is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/jobgen/assembler.h"
#include "tools/jobgen/job_source.h"

namespace jobgen {

struct VariableInfo {
  uint16_t address = 0;
  VariableDecl::Type type = VariableDecl::Type::kWord;
};

struct CompileContext {
  std::map<std::string, VariableInfo> variables;
  // Places a text literal in the job data and gives its address.
  std::function<uint16_t(const std::string&)> add_text;
  // Four bytes of job data in which a 32-bit call result is compared;
  // nullopt in a job whose layout places none.
  std::optional<uint16_t> long_scratch = 0;
  // The job struct's address, for `job_struct` in the assembly of a job with
  // a layout block; nullopt elsewhere, where jobgen writes the struct routine.
  std::optional<uint16_t> struct_address;
  // The address of a piece of the job data by its tag, in a job with a
  // layout block; empty elsewhere.
  std::function<std::optional<uint16_t>(const std::string& tag)> piece_address;
};

// Where the code of the routine compiled last stands, for the debug
// information: code offsets, and the source offsets of what each piece of
// code comes from.
struct RoutineLayout {
  // Compiled routines set up a frame (push bp; mov bp, sp); assembly need not.
  bool framed = true;
  uint16_t entry = 0;     // push bp
  uint16_t epilogue = 0;  // mov sp, bp; pop bp; ret
  uint16_t end = 0;       // after the ret
  struct Mark {
    uint16_t code;
    size_t source;
  };
  // In code order: where the code of a statement (or of the routine's
  // opening and closing) starts.
  std::vector<Mark> marks;
  // The event procedure: each entry's body, [first, end).
  std::vector<std::pair<uint16_t, uint16_t>> entries;
};

struct CompileError {
  size_t offset = 0;
  std::string message;
};

class ProcedureCompiler {
 public:
  // Both must outlive the compiler.
  ProcedureCompiler(Assembler& code, const CompileContext& context) : code_(code), context_(context) {}

  // Emits the procedure at code.Here(), which becomes *entry.
  std::optional<CompileError> CompileProcedure(const ProcedureDecl& procedure, uint16_t* entry);
  // Emits the event procedure: entries[i] answers keys[i]. `offset` and
  // `end_offset` are those of the event block (its opening and closing).
  std::optional<CompileError> CompileEvent(const std::vector<EventEntry>& entries, const std::vector<uint16_t>& keys,
                                           uint16_t* entry, size_t offset = 0, size_t end_offset = 0);
  // The layout of the routine compiled last.
  const RoutineLayout& layout() const { return layout_; }

 private:
  bool Body(const std::vector<Statement>& body);
  bool StatementCode(const Statement& statement);
  bool Assign(const Statement& statement);
  // `long = a + b + ...`: the terms after the first pushed, the first in
  // DX:AX, then add/adc of each pushed one.
  bool AssignSum(const Statement& statement, const VariableInfo& target);
  // Leaves a number, a word or long variable or a call's result in DX:AX.
  bool LoadLong(const Expr& value);
  bool Return(const Statement& statement);
  bool ConditionCode(const Condition& condition, Label if_false);
  // Leaves the result in AX or DX:AX; *result gets the catalogue's letter.
  bool Call(const Expr& call, char* result);
  // Adds the words pushed to *words.
  bool PushArgument(const Expr& arg, char form, int* words);
  // After a compare: falls through when it held (`equal`: ZF set), else jumps to if_false.
  void BranchUnless(bool equal, Label if_false);
  bool CompareLong(uint16_t address, int64_t value, bool equal, Label if_false);
  void Nops();
  void Prologue(size_t source);
  void Epilogue(size_t source);
  void Mark(size_t source) { layout_.marks.push_back({code_.Here(), source}); }

  std::string SuggestVariable(const std::string& name) const;
  const VariableInfo* Variable(const Expr& expr);
  bool Fail(size_t offset, std::string message);

  Assembler& code_;
  const CompileContext& context_;
  Label return_{};
  std::optional<CompileError> error_;
  RoutineLayout layout_;
};

}  // namespace jobgen
