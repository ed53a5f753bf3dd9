/*
 * Expands the form table into one entry for each pair of first bytes.
 */
#include "terminal/tables/form_decoder.h"

namespace terminal {
namespace {

constexpr FormDecoder BuildFormDecoder() {
  FormDecoder table{};
  // Needed because a zeroed entry would read as kPushAx.
  table.fill(kInvalidForm);
  for (const FormInfo& form : AllForms()) {
    for (unsigned second = 0; second < 256; ++second) {
      // A one-byte opcode claims all 256 second bytes: 0x50 fills 0x0050, 0x0150 and on to 0xFF50.
      if (form.opcode_length == 1 || form.opcode[1] == second) table[form.opcode[0] | second << 8] = form.form;
    }
  }
  return table;
}

}  // namespace

constexpr FormDecoder kFormDecoder = BuildFormDecoder();

}  // namespace terminal
