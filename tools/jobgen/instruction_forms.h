// The job code instruction forms and their decoder, as jobgen uses them.
#pragma once

#include "terminal/tables/code_decoder.h"
#include "terminal/tables/instruction_forms.h"

namespace jobgen {
using terminal::AllForms;
using terminal::DecodedCode;
using terminal::DecodeInstruction;
using terminal::DecodeJobCode;
using terminal::Form;
using terminal::FormatInstruction;
using terminal::FormInfo;
using terminal::GetForm;
using terminal::Instruction;
using terminal::InstructionLength;
using terminal::kFormCount;
using terminal::OperandLength;
using terminal::Operands;
}  // namespace jobgen
