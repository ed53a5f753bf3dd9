// Fixture job files for engine tests, made with jobgen's writer: a job data
// builder and an assembler for procedures, turned into file bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/jobgen/job_file.h"

namespace engine::testing {

struct FixtureJob {
  jobgen::JobDataBuilder data;
  jobgen::Assembler code{jobgen::kProcedures};
  std::string file_name = "FIXTURE.EXE";

  // The file bytes; a failure to build is a test failure.
  std::vector<uint8_t> Build() {
    std::string error;
    auto file = jobgen::BuildJobFile(file_name, data, code, &error);
    EXPECT_TRUE(file.has_value()) << error;
    return file.value_or(std::vector<uint8_t>{});
  }
};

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
