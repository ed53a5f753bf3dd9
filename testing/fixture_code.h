// Small job procedures for tests and benchmarks, assembled with jobgen's
// assembler.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/jobgen/assembler.h"

namespace engine::testing {

// A procedure answering DX:AX = (second parameter << 16) | first parameter.
inline uint16_t EmitParameterEcho(jobgen::Assembler& code) {
  uint16_t offset = code.Here();
  code.Push(jobgen::Reg::kBP);
  code.MovBpSp();
  code.MovRegBp(jobgen::Reg::kAX, 4);
  code.MovRegBp(jobgen::Reg::kDX, 6);
  code.PopBp();
  code.Ret();
  return offset;
}

// An event procedure that compares its key with `keys` and answers the
// matching entry of `answers`, or 0.
inline uint16_t EmitEventProcedure(jobgen::Assembler& code, const std::vector<uint16_t>& keys,
                                   const std::vector<uint16_t>& answers) {
  uint16_t offset = code.Here();
  code.Push(jobgen::Reg::kBP);
  code.MovBpSp();
  jobgen::Label done = code.NewLabel("done");
  for (size_t i = 0; i < keys.size(); ++i) {
    jobgen::Label next = code.NewLabel("next");
    code.CmpWordBpImm(4, keys[i]);
    code.Jne(next);
    code.Nop();
    code.Nop();
    code.Nop();
    code.MovImm(jobgen::Reg::kAX, answers[i]);
    code.Jmp(done);
    code.Bind(next);
  }
  code.MovImm(jobgen::Reg::kAX, 0);
  code.Bind(done);
  code.PopBp();
  code.Ret();
  return offset;
}

}  // namespace engine::testing
