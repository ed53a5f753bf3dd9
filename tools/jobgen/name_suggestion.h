// " (did you mean 'Collect'?)" for an unknown name close to a known one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jobgen {

// The nearest of `known` to `name` (without regard to case, by edits of
// one character), as a hint to append to a message; empty when none is
// near enough (about one edit in three characters).
std::string SuggestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace jobgen
