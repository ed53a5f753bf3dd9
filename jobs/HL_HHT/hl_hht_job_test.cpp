// The built main menu job, loaded by the engine.
#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "testing/built_job_support.h"

namespace engine::testing {
namespace {

class MainMenuJob : public BuiltJobTest {
 protected:
  void SetUp() override { LoadBuiltJob("HL_HHT.EXE"); }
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
