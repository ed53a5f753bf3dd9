/*
 * Checks the key classes and the link and goto lookups against small jobs loaded into an engine.
 * The link numbers in each job make it visible which record a lookup chose, and so that table
 * order and key class decide it.
 */
#include "engine/core/link_table.h"

#include <gtest/gtest.h>

#include "testing/runner_test_jobs.h"

namespace engine::testing {
namespace {

TEST(ClassOfKey, ThreeClasses) {
  const struct {
    uint8_t key;
    KeyClass key_class;
  } cases[] = {
      {0x00, KeyClass::kSpecial}, {0x1B, KeyClass::kSpecial}, {0x10, KeyClass::kSpecial}, {0x7F, KeyClass::kSpecial},
      {0x84, KeyClass::kSpecial}, {0xFE, KeyClass::kSpecial}, {'\r', KeyClass::kData},    {'\b', KeyClass::kData},
      {' ', KeyClass::kData},     {'1', KeyClass::kData},     {0x7E, KeyClass::kData},    {0xFF, KeyClass::kAny},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassOfKey(c.key), c.key_class) << int{c.key};
}

class LinkTable : public ::testing::Test {
 protected:
  void Load(RunnerJob& job) {
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name)) << terminal_.output;
  }
  int Find(int node, uint8_t key, KeyClass key_class) {
    std::optional<LinkRecord> link = FindLinkByKey(engine_, node, key, key_class);
    // 0 can stand for "not found" because a record numbered 0 ends the table.
    return link ? link->number : 0;
  }

  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(LinkTable, FindLinkByKey) {
  RunnerJob job;
  job.AddMenu(1, "A", "");
  job.AddMenu(2, "B", "");
  job.AddLink(1, 2, 1, 0, '1');         // another node's
  job.AddLink(2, 1, 2, 0x01);           // not keyed
  // Added as a raw record to get the keyed flag (0x08) without a key property; LinkKey then gives
  // nullopt and the search moves on.
  job.data.AddLink({3, 1, 2, 0, 0x08, 0});  // keyed, without a key byte
  // Stands before link 5 on purpose: a data search for '1' must still pass over it.
  job.AddLink(4, 1, 2, 0, 0xFF);
  job.AddLink(5, 1, 2, 0, '1');
  job.AddLink(6, 1, 2, 0, 0x89);
  job.AddLink(7, 1, 2, 0, '1');         // later: never found
  job.AddLink(8, 1, 2, 0, 0xFF);
  Load(job);
  // The class asked for must match the link's own: '1' as kSpecial finds nothing, although link 5
  // has that key. With kAny the key is ignored, so 'x' finds link 4, which precedes link 8.
  const struct {
    int node;
    uint8_t key;
    KeyClass key_class;
    int link;
  } cases[] = {
      {1, '1', KeyClass::kData, 5},    {1, '1', KeyClass::kSpecial, 0}, {1, 0x89, KeyClass::kSpecial, 6},
      {1, 0x89, KeyClass::kData, 0},   {1, '2', KeyClass::kData, 0},    {1, 'x', KeyClass::kAny, 4},
      {2, '1', KeyClass::kData, 1},    {2, 'x', KeyClass::kAny, 0},     {3, '1', KeyClass::kData, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.node, c.key, c.key_class), c.link) << c.node << " " << int{c.key};
  }
  std::vector<int> outgoing;
  for (const LinkRecord& link : OutgoingLinks(engine_, 1)) outgoing.push_back(link.number);
  // Unkeyed and keyless links count as outgoing too; only link 1 is absent, as it leaves node 2.
  EXPECT_EQ(outgoing, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LinkTable, AnyKeyLinksOnly) {
  RunnerJob job;
  job.AddMenu(1, "A", "");
  job.AddLink(1, 1, 1, 0, 0xFF);
  job.AddLink(2, 1, 1, 0, 0xFF);
  Load(job);
  EXPECT_EQ(Find(1, 0xFF, KeyClass::kSpecial), 0);
  EXPECT_EQ(Find(1, 0xFF, KeyClass::kData), 0);
  EXPECT_EQ(Find(1, '1', KeyClass::kData), 0);
  // Any key byte will do for a kAny search, and the first of the two links wins.
  EXPECT_EQ(Find(1, 0x84, KeyClass::kAny), 1);
}

TEST_F(LinkTable, GotoTargets) {
  RunnerJob job;
  job.AddMenu(1, "Home", "");
  job.AddMenu(2, "Other", "");
  job.AddGoto(0x84, 1);
  Load(job);
  EXPECT_EQ(GetGotoTarget(engine_, 0x84), std::optional<uint8_t>(1));
  EXPECT_EQ(GetGotoTarget(engine_, 0x86), std::nullopt);
}

// Before a job is loaded the job struct offset is 0, so the walk ends before it reads a record.
// The goto lookup does not use the table and depends on the property lookup giving 0.
TEST(LinkTableWithoutJob, HasNoLinks) {
  TestTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  Engine engine(firmware);
  EXPECT_TRUE(OutgoingLinks(engine, 1).empty());
  EXPECT_EQ(FindLinkByKey(engine, 1, 0xFF, KeyClass::kAny), std::nullopt);
  EXPECT_EQ(GetGotoTarget(engine, 0x84), std::nullopt);
}

}  // namespace
}  // namespace engine::testing
