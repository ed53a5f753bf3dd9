// Any bytes as a job file: what jobgen --check accepts decompiles to a source
// from which jobgen builds the same bytes again; what it refuses gets its
// messages and no source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/jobgen/decompiler.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  std::vector<std::string> problems = jobgen::CheckJobFile(file).problems;
  jobgen::Decompiled decompiled = jobgen::DecompileJob(file, "FUZZ.EXE");
  if (!problems.empty()) {
    if (decompiled.problems != problems || !decompiled.source.empty()) {
      std::fprintf(stderr, "--decompile and --check disagree on a refused file\n");
      std::abort();
    }
    return 0;
  }
  if (!decompiled.problems.empty()) {
    std::fprintf(stderr, "a file that --check accepts did not decompile: %s\n", decompiled.problems.front().c_str());
    std::abort();
  }
  std::string err;
  std::optional<jobgen::BuiltJob> rebuilt = jobgen::BuildJobFromSource("FUZZ.job", decompiled.source, &err);
  if (!rebuilt || rebuilt->bytes != file) {
    std::fprintf(stderr, "the decompiled source does not build the file again: %s\n%s", err.c_str(),
                 decompiled.source.c_str());
    std::abort();
  }
  return 0;
}
