/*
 * Exercises the lookups of the job struct on jobs built in memory: properties by key, nodes by id
 * and name, and the event procedure. Each test fills a FixtureJob, and Load writes it to the test
 * terminal's disk, loads it into the engine and empties the log. What Log returns afterwards
 * therefore comes from the lookups alone. A job has to be complete before Load, which builds the
 * file from it.
 */
#include "engine/core/job_struct.h"

#include <gtest/gtest.h>

#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

// These four agree with 4000 × first + 12 × second + third, kept in 16 bits: 36000 + 108 + 3 =
// 36111. Different triples can share a key, since 12 × 11 is 132.
static_assert(MakePropertyKey(9, 9, 3) == 36111);
static_assert(MakePropertyKey(12, 0, 132) == MakePropertyKey(12, 11, 0));
static_assert(MakePropertyKey(12, 0, 0x84) == 48132);
static_assert(MakePropertyKey(20, 0, 0) == 14464);  // 80000 in 16 bits

class JobStructTest : public ::testing::Test {
 protected:
  void Load(FixtureJob& job) {
    job.data.Struct().flags = 1;  // log on
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name)) << terminal_.output;
    // Loading may log lines of its own, so the log is emptied last.
    terminal_.dir().WriteFile("taskel.log", "");
  }
  std::string Log() { return terminal_.dir().ReadTextFile("taskel.log"); }

  // The engine is built on the firmware and the firmware comes from the terminal, so the three
  // members must stay in this order.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(JobStructTest, EmptyPropertyTableAnswersZero) {
  FixtureJob job;
  job.data.AddNode(1, jobgen::NodeType::kMenu, "");  // no name: no name table either
  Load(job);
  for (uint16_t key : {uint16_t{0}, uint16_t{1}, uint16_t{40001}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(GetProperty(engine_, key), 0);
  }
}

TEST_F(JobStructTest, FirstOfTwoEqualKeysWins) {
  FixtureJob job;
  job.data.AddProperty(2, 5, 1, 0x1111);
  job.data.AddProperty(2, 5, 1, 0x2222);
  job.data.AddProperty(12, 0, 132, 0x3333);
  Load(job);
  EXPECT_EQ(GetProperty(engine_, MakePropertyKey(2, 5, 1)), 0x1111);
  // The property was added as (12, 0, 132), but both triples give the key 48132.
  EXPECT_EQ(GetProperty(engine_, MakePropertyKey(12, 11, 0)), 0x3333);
  EXPECT_EQ(GetProperty(engine_, MakePropertyKey(2, 5, 2)), 0);
}

TEST_F(JobStructTest, NodesByIdAndName) {
  FixtureJob job;
  job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
  job.data.AddNode(14, jobgen::NodeType::kMenu, "Collect");
  job.data.AddNode(23, jobgen::NodeType::kRunJob, "Order");
  job.data.AddNode(30, jobgen::NodeType::kProgram, "");  // no name table entry
  job.data.AddNode(9, jobgen::NodeType::kCollect, "Tab");  // its id is the TAB code
  Load(job);

  EXPECT_EQ(GetNodeTypeByID(engine_, 14), NodeType::kMenu);
  EXPECT_EQ(GetNodeTypeByID(engine_, 23), NodeType::kRunJob);
  EXPECT_EQ(GetNodeIDByName(engine_, "Collect"), 14);
  EXPECT_EQ(GetNodeIDByName(engine_, "Order"), 23);
  EXPECT_EQ(GetNodeIDByName(engine_, "Menu"), 1);  // the text search finds the end of "MainMenu"
  EXPECT_EQ(GetNodeIDByName(engine_, "Tab"), 9);
  EXPECT_EQ(NodeName(engine_, 1), "MainMenu");
  EXPECT_EQ(NodeName(engine_, 23), "Order");
  EXPECT_EQ(NodeName(engine_, 9), "Tab");
  EXPECT_EQ(Log(), "");

  EXPECT_EQ(NodeName(engine_, 30), "");  // valid id without a name: no log line
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(GetNodeTypeByID(engine_, 0), NodeType::kNone);
  EXPECT_EQ(Log(), "GetNodeTypeByID, illegal node ID: 0\nGetNodeTypeByID, node type not found, node ID: 0\n");
  // Without this the two lines of the id 0 lookup would also stand before the three expected
  // below.
  terminal_.dir().WriteFile("taskel.log", "");
  EXPECT_EQ(NodeName(engine_, 31), "");
  EXPECT_EQ(GetNodeIDByName(engine_, "Nothing"), 0);
  EXPECT_EQ(GetNodeIDByName(engine_, std::string(63, 'a')), 0);
  EXPECT_EQ(Log(),
            "GetNodeNameByID, illegal node ID: 31\n"
            "GetNodeIDByName, node name not found: 'Nothing'\n"
            "GetNodeIDByName, node name not found: '" + std::string(63, 'a') + "'\n");
}

TEST_F(JobStructTest, EventProcedureAnswersByKey) {
  FixtureJob job;
  std::vector<uint16_t> keys, answers;
  for (uint16_t i = 0; i < 10; ++i) {
    // The keys run from 36111 to 36219; a step of 12 is the next second part, so entry i is
    // MakePropertyKey(9, 9 + i, 3).
    keys.push_back(static_cast<uint16_t>(36111 + 12 * i));
    answers.push_back(static_cast<uint16_t>(100 + i));
  }
  job.data.Struct().event_procedure = EmitEventProcedure(job.code, keys, answers);
  Load(job);
  EXPECT_EQ(CallJobEvent(engine_, 36111), 100);
  EXPECT_EQ(CallJobEvent(engine_, 36111 + 12 * 9), 109);
  EXPECT_EQ(CallJobEvent(engine_, 1), 0);
}

}  // namespace
}  // namespace engine::testing
