// Fixture job files for engine tests, made with jobgen's writer: a job data
// builder and an assembler for procedures, turned into file bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fixture_code.h"
#include "tools/jobgen/decompiler.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_file.h"

namespace engine::testing {

// jobgen --decompile gives a source from which jobgen builds `file` again;
// a file that --check refuses gets --check's messages and no source.
inline void ExpectDecompiledExactly(const std::vector<uint8_t>& file, const std::string& file_name) {
  jobgen::Decompiled decompiled = jobgen::DecompileJob(file, file_name);
  std::vector<std::string> problems = jobgen::CheckJobFile(file).problems;
  if (!problems.empty()) {
    EXPECT_EQ(decompiled.problems, problems);
    EXPECT_TRUE(decompiled.source.empty());
    return;
  }
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  std::string error;
  auto rebuilt = jobgen::BuildJobFromSource(file_name + ".job", decompiled.source, &error);
  ASSERT_TRUE(rebuilt.has_value()) << error << "\n" << decompiled.source;
  EXPECT_TRUE(rebuilt->bytes == file) << "the decompiled source of " << file_name << " builds another file:\n"
                                      << decompiled.source;
}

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
