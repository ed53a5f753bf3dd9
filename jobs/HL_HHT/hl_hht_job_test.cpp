// The built main menu job, loaded by the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/job_struct.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class MainMenuJob : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    std::ifstream in(std::filesystem::path(build) / "jobs" / "HL_HHT.EXE", std::ios::binary);
    ASSERT_TRUE(in) << "HL_HHT.EXE has not been built";
    terminal_.dir().WriteFile("HL_HHT.EXE", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(engine_.LoadJob("HL_HHT.EXE")) << terminal_.output;
  }

  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(MainMenuJob, NodesAreFoundByName) {
  EXPECT_EQ(GetNodeIDByName(engine_, "Collect"), 14);
  EXPECT_EQ(GetNodeIDByName(engine_, "MainMenu"), 1);
  EXPECT_EQ(GetNodeIDByName(engine_, "StockCum"), 37);
  EXPECT_EQ(GetNodeTypeByID(engine_, 34), NodeType::kProgram);
  EXPECT_EQ(GetNodeTypeByID(engine_, 37), NodeType::kRunJob);
  EXPECT_EQ(JobStructByte(engine_, kStructStartNode), 1);
}

TEST_F(MainMenuJob, RunJobNodesNameTheirJobAndStartNode) {
  EXPECT_EQ(engine_.ds().ReadText(GetProperty(engine_, MakePropertyKey(8, 23, 1))), "HL_HHT1.EXE");
  EXPECT_EQ(engine_.ds().ReadText(GetProperty(engine_, MakePropertyKey(8, 37, 2))), "PreStart");
}

TEST_F(MainMenuJob, ConditionsFollowTheMissingFileFlag) {
  // The flag is 0 at load: the product file counts as present.
  EXPECT_EQ(CallJobEvent(engine_, 36111), 1);
  EXPECT_EQ(CallJobEvent(engine_, 36123), 0);
}

TEST_F(MainMenuJob, UnknownEventKeysAreAnsweredWithZero) {
  EXPECT_EQ(CallJobEvent(engine_, 1234), 0);
  EXPECT_EQ(terminal_.output, "\n?unkwn eid:1234");
}

TEST_F(MainMenuJob, FileCheckSetsTheFlagThatTheConditionsRead) {
  const uint16_t file_check = GetProperty(engine_, MakePropertyKey(6, 34, 1));
  ASSERT_NE(file_check, 0);
  terminal_.keys = {'x'};
  engine_.CallJobProcedure(file_check, {});  // no "ProdFile.csv"
  EXPECT_TRUE(terminal_.keys.empty());        // it waited for the key
  EXPECT_EQ(CallJobEvent(engine_, 36111), 0);
  EXPECT_EQ(CallJobEvent(engine_, 36123), 1);

  terminal_.dir().WriteFile("prodfile.CSV", "1234567890123,Tea,1.99\r\n");
  engine_.CallJobProcedure(file_check, {});  // found without regard to case; no key wait
  EXPECT_EQ(CallJobEvent(engine_, 36111), 1);
  EXPECT_EQ(CallJobEvent(engine_, 36123), 0);
}

}  // namespace
}  // namespace engine::testing
