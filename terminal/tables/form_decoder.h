// The decoder of job code forms: the form of every pair of first two bytes,
// indexed by the little-endian word they make, built from the table of job
// code forms. One lookup decides every form, with or without a second
// selecting byte.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/tables/instruction_forms.h"

namespace terminal {

inline constexpr Form kInvalidForm = static_cast<Form>(0xFF);
using FormDecoder = std::array<Form, 1u << 16>;
extern const FormDecoder kFormDecoder;

// Longest form: C7 06 a16 i16.
inline constexpr uint16_t kMaxFormLength = 6;

}  // namespace terminal
