#include "terminal/tables/instruction_forms.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace terminal {
namespace {

// A decoder matches opcode bytes from the start; no form may start with the
// whole opcode of another, or one of them could never be decoded.
TEST(InstructionForms, OpcodesAreUniqueAndPrefixFree) {
  for (const FormInfo& a : AllForms()) {
    for (const FormInfo& b : AllForms()) {
      if (a.form == b.form) continue;
      int common = std::min(a.opcode_length, b.opcode_length);
      EXPECT_FALSE(std::equal(a.opcode, a.opcode + common, b.opcode)) << a.text << " / " << b.text;
    }
  }
}

TEST(InstructionForms, LengthsCountOpcodeAndOperands) {
  const struct {
    Form form;
    int length;
  } cases[] = {
      {Form::kPushAx, 1},         {Form::kPushWordSi, 2},    {Form::kPushWordA16, 4},
      {Form::kMovWordA16I16, 6},  {Form::kMovWordBpD8I16, 5}, {Form::kCmpWordA16I8, 5},
      {Form::kCmpWordBpD8I16, 5}, {Form::kJeRel8, 2},         {Form::kCallRel16, 3},
      {Form::kInt62, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstructionLength(c.form), c.length) << GetForm(c.form).text;
  }
}

}  // namespace
}  // namespace terminal
