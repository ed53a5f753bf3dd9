// Fixture job files for engine tests, made with jobgen's writer: a job data
// builder and an assembler for procedures, turned into file bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/decompile_support.h"
#include "testing/fixture_code.h"
#include "tools/jobgen/job_file.h"

namespace engine::testing {

struct FixtureJob {
  jobgen::JobDataBuilder data;
  jobgen::Assembler code{jobgen::kProcedures};
  std::string file_name = "FIXTURE.EXE";

  // The file bytes; a failure to build is a test failure. Every fixture
  // also comes back from jobgen --decompile as a source that builds it
  // again, or, when --check refuses it, gets --check's messages.
  std::vector<uint8_t> Build() {
    std::string error;
    auto file = jobgen::BuildJobFile(file_name, data, code, &error);
    EXPECT_TRUE(file.has_value()) << error;
    if (file) ExpectDecompiledExactly(*file, file_name);
    return file.value_or(std::vector<uint8_t>{});
  }
};

}  // namespace engine::testing
