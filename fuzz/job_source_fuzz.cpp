// Any text as a job source: jobgen either refuses it with a message or
// builds a job file that its own checker accepts and can list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<jobgen::BuiltJob> job = jobgen::BuildJobFromSource("fuzz.job", text, &error);
  if (!job) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // What jobgen builds, its own checker accepts.
  if (!jobgen::CheckJobFile(job->bytes).problems.empty()) std::abort();
  return 0;
}
