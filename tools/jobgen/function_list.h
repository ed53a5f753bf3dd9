// The lib functions that job procedures call, as a page lists them: made
// from the one catalogue (`jobgen --functions`), so that FORMAT.md's list,
// which a test compares with it, has no second source.
#pragma once

#include <string>

namespace jobgen {

// One line per function, grouped by interrupt, in Markdown.
std::string LibFunctionList();

}  // namespace jobgen
