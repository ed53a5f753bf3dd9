// Tests of a built job file (BUILD/jobs/NAME) loaded by the engine on a test
// terminal; skipped when no build directory is known.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_terminal.h"

namespace engine::testing {

class BuiltJobTest : public ::testing::Test {
 protected:
  // Copies the built job `name` onto the terminal's disk and loads it.
  void LoadBuiltJob(const std::string& name) {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    std::ifstream in(std::filesystem::path(build) / "jobs" / name, std::ios::binary);
    ASSERT_TRUE(in) << name << " has not been built";
    terminal_.dir().WriteFile(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(engine_.LoadJob(name)) << terminal_.output;
  }

  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

}  // namespace engine::testing
