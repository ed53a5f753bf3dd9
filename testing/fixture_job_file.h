// For benchmarks and fuzz targets, which have no test to fail: the bytes of
// a fixture job file made with jobgen's writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/jobgen/job_file.h"

namespace engine::testing {

// The file bytes; a fixture that does not build stops the process with
// jobgen's message.
inline std::vector<uint8_t> BuildFixtureJobFile(const std::string& file_name, const jobgen::JobDataBuilder& data,
                                                jobgen::Assembler& code) {
  std::string error;
  auto file = jobgen::BuildJobFile(file_name, data, code, &error);
  if (!file) {
    std::fprintf(stderr, "fixture job %s: %s\n", file_name.c_str(), error.c_str());
    std::abort();
  }
  return *file;
}

}  // namespace engine::testing
