// Every job file that the tests build also comes back from jobgen
// --decompile as a source from which jobgen builds it again.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/jobgen/decompiler.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"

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

}  // namespace engine::testing
