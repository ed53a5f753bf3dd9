// Assembles procedures written in the assembly form (`proc NAME asm { ... }`)
// into job code: each line is one instruction of the job code forms, `lib
// NAME` the two instructions of a lib call (mov ax, number; int 6xh), and
// labels mark jump and call targets. Labels are shared by all the job's
// assembly, and a procedure's name is the label of its first instruction.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/jobgen/assembler.h"
#include "tools/jobgen/procedure_compiler.h"

namespace jobgen {

class AsmCompiler {
 public:
  // `code` and `context` must outlive the compiler.
  AsmCompiler(Assembler& code, const CompileContext& context) : code_(code), context_(context) {}

  // The label of `name`, made when first asked for; `offset` is the source
  // offset of the use.
  Label LabelOf(const std::string& name, size_t offset);
  // Binds `name` at code.Here(); an error when it was bound before.
  std::optional<CompileError> Bind(const std::string& name, size_t offset);

  // Emits the lines at code.Here().
  std::optional<CompileError> Assemble(const std::vector<AsmLine>& lines);
  // Where the last Assemble put its routine and each line's code.
  const RoutineLayout& layout() const { return layout_; }

  // After all the assembly: a label used but never bound.
  std::optional<CompileError> CheckLabels() const;

  // Whether `name` was bound, and where.
  std::optional<uint16_t> BoundAt(const std::string& name) const;

 private:
  struct LabelInfo {
    Label label;
    bool bound = false;
    size_t offset = 0;  // source offset of its binding or first use
    uint16_t at = 0;
  };
  std::optional<CompileError> Instruction(const AsmLine& line);

  Assembler& code_;
  const CompileContext& context_;
  std::map<std::string, LabelInfo> labels_;
  RoutineLayout layout_;
};

}  // namespace jobgen
