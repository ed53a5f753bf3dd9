/*
 * Locates lib call arguments on the job's stack and carries floats bit for bit through the 32-bit
 * long accessors.
 */
#include "engine/core/lib_frame.h"

#include <bit>
#include <string_view>

namespace engine {

uint16_t LibCall::ArgOffset(int arg) const {
  uint16_t offset = args_offset_;
  std::string_view forms = function_.args;
  for (int i = 0; i < arg && static_cast<size_t>(i) < forms.size(); ++i) {
    char form = forms[static_cast<size_t>(i)];
    if (form == '.') break;  // the variable arguments start here
    // With the arguments at 0x100 and forms of one word then 'l', argument 2 lies at 0x100 + 2 + 4
    // = 0x106.
    offset = static_cast<uint16_t>(offset + (form == 'l' || form == 'L' || form == 'f' ? 4 : 2));
  }
  return offset;
}

float LibCall::Float(int arg) const { return std::bit_cast<float>(Long(arg)); }

void LibCall::ReturnFloat(float value) { ReturnLong(std::bit_cast<uint32_t>(value)); }

}  // namespace engine
