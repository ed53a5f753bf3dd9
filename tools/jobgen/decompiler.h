// jobgen --decompile: a job file back to a source from which jobgen builds
// the same file byte for byte.
//
// The source reads as one written by hand where jobgen's own layout of the
// job data reproduces the file: the job block, variables, nodes with their
// settings by name, links, goto keys, records, the procedures and the event
// routine in the assembly form, and `data` lines for the few bytes that no
// declaration sets. Any other file that --check accepts comes back as an
// image job: its job data as `data` lines, piece by piece with what each
// piece is in a comment, and its code in the assembly form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jobgen {

struct Decompiled {
  std::string source;                 // empty when there are problems
  std::vector<std::string> problems;  // --check's problems, or why no source rebuilds the file
};

// `file_name` is the job file's own name, for the comments.
Decompiled DecompileJob(std::span<const uint8_t> file, std::string_view file_name);

}  // namespace jobgen
