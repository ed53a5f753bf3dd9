// The job code instruction forms, as jobgen uses them.
#pragma once

#include "terminal/firmware/instruction_forms.h"

namespace jobgen {
using terminal::AllForms;
using terminal::Form;
using terminal::FormInfo;
using terminal::GetForm;
using terminal::InstructionLength;
using terminal::kFormCount;
using terminal::OperandLength;
using terminal::Operands;
}  // namespace jobgen
