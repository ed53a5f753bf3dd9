#include "tools/jobgen/decompiler_internal.h"

namespace jobgen::decompile {

std::optional<std::string> ReadableSource(const JobView&, const std::string&) { return std::nullopt; }

}  // namespace jobgen::decompile
