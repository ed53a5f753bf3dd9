#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "testing/runner_test_jobs.h"

namespace engine::testing {
namespace {

constexpr uint8_t kF1 = 0x86;
constexpr uint8_t kF4 = 0x89;
constexpr uint8_t kAbort = 0x84;

std::string Link(int number, const std::string& node) {
  return "run link #" + std::to_string(number) + ", go to node [" + node + "]\n";
}

// A title screen and a menu in front of a run-job node, as the main menu
// job has them.
class MenuLinks : public RunnerTest {
 protected:
  MenuLinks() {
    job_.AddMenu(1, "Title", "TITLE");
    job_.AddMenu(2, "Main", "1 Order");
    job_.AddRunJob(3, "Order", "HL_HHT1.EXE", "Start");
    job_.AddLink(1, 1, 2, 0, 0xFF);
    job_.AddLink(2, 2, 1, 0, kF4);
    job_.AddLink(3, 2, 3, 0, '1');
    job_.AddLink(4, 2, 2, 0, 0xFF);
  }
  RunnerJob job_;
};

TEST_F(MenuLinks, KeysChooseTheirLinks) {
  const struct {
    std::deque<uint8_t> keys;
    std::string links;
  } cases[] = {
      {{'x', '1'}, Link(1, "Main") + Link(3, "Order")},
      {{'x', '7', '1'}, Link(1, "Main") + Link(4, "Main") + Link(3, "Order")},
      {{'x', kF4, 'y', '1'}, Link(1, "Main") + Link(2, "Title") + Link(1, "Main") + Link(3, "Order")},
      // A special key without a link of its own takes the any-key link.
      {{'x', kF1, '1'}, Link(1, "Main") + Link(4, "Main") + Link(3, "Order")},
      // ENTER and backspace are data keys for the any-key link.
      {{'\r', '\b', '1'}, Link(1, "Main") + Link(4, "Main") + Link(3, "Order")},
  };
  for (const auto& c : cases) {
    terminal_.keys = c.keys;
    terminal_.commands.clear();
    EXPECT_EQ(RunJobFile(job_), 0);
    EXPECT_EQ(LinksTaken(), c.links);
    EXPECT_EQ(terminal_.commands, (std::vector<std::string>{"taskel.exe HL_HHT1.EXE /sn:Start "}));
  }
}

TEST_F(MenuLinks, MenusClearTheScreenWhenShownAndWhenLeft) {
  terminal_.keys = {'x', kF4, 'y', '1'};
  EXPECT_EQ(RunJobFile(job_), 0);
  // Title, Main, Title, Main: each shown on a cleared screen, each left
  // with a clear.
  EXPECT_EQ(terminal_.clears, 8 + 1);  // and the shutdown handler's
  // Data keys are echoed, F4 is not.
  EXPECT_EQ(terminal_.output, "TITLEx1 OrderTITLEy1 Order1");
}

// A sub-job's home node, another node and the abort key's goto entry.
class AbortKey : public RunnerTest {
 protected:
  AbortKey() {
    job_.AddMenu(1, "Home", "");
    job_.AddMenu(2, "Sub", "");
    job_.AddMenu(3, "Done", "");
    job_.AddLink(1, 1, 2, 0, 'a');
    job_.AddLink(2, 2, 3, 0, 'd');
    job_.AddGoto(kAbort, 1);
  }
  RunnerJob job_;
};

TEST_F(AbortKey, LeadsHomeThenAsksWhetherToLeave) {
  // From Sub home, no EOR, no link; at home "no" runs Home again, "yes" ends.
  terminal_.keys = {'a', kAbort, kAbort, '0', kAbort, '1'};
  EXPECT_EQ(RunJobFile(job_), 0);
  EXPECT_EQ(LinksTaken(), Link(1, "Sub"));
  std::string shown = terminal_.output;
  std::erase(shown, ' ');  // the question clears its two rows before and after
  EXPECT_EQ(shown, "aExit(1-Y/0-N)?NExit(1-Y/0-N)?Y");
  EXPECT_TRUE(terminal_.keys.empty());
}

TEST_F(AbortKey, NeverAsksWithJobFlagBit1) {
  job_.data.Struct().flags = 0x02;
  terminal_.keys = {kAbort, 'a', 'd'};
  EXPECT_EQ(RunJobFile(job_), 0);
  EXPECT_EQ(LinksTaken(), Link(1, "Sub") + Link(2, "Done"));
  EXPECT_EQ(terminal_.output.find("Exit"), std::string::npos);
}

TEST_F(AbortKey, TakesTheHomeNodesAnyKeyLink) {
  job_.AddLink(3, 1, 3, 0, 0xFF);
  terminal_.keys = {kAbort};
  EXPECT_EQ(RunJobFile(job_), 0);
  EXPECT_EQ(LinksTaken(), Link(3, "Done"));
}

// A program node, whose link choice sees the keys typed ahead while it ran.
TEST_F(RunnerTest, TypedAheadSpecialKeyIsTakenAndDataKeyDropped) {
  RunnerJob job;
  job.AddProgram(1, "Prog");
  job.AddMenu(2, "OnF1", "");
  job.AddMenu(3, "Else", "");
  job.AddLink(1, 1, 2, 0, kF1);
  job.AddLink(2, 1, 3, 0x01);
  const struct {
    uint8_t key;
    std::string links;
  } cases[] = {{kF1, Link(1, "OnF1")}, {'5', Link(2, "Else")}};
  for (const auto& c : cases) {
    terminal_.keys = {c.key};
    terminal_.typed_ahead = 1;
    EXPECT_EQ(RunJobFile(job), 0);
    EXPECT_EQ(LinksTaken(), c.links);
    EXPECT_TRUE(terminal_.keys.empty());
  }
}

// Links chosen by the node's result, conditions, texts and the default,
// each with no key; the input buffer then holds the selecting key 0.
TEST_F(RunnerTest, UnkeyedLinksInTheirOrder) {
  const struct {
    const char* name;
    std::vector<uint16_t> true_conditions;  // event keys answered 1
    int link;
  } cases[] = {
      {"condition of the later link", {MakePropertyKey(9, 3, 3)}, 3},
      {"first true condition", {MakePropertyKey(9, 2, 3), MakePropertyKey(9, 3, 3)}, 2},
      {"default when no condition holds", {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerJob job;
    job.data.Struct().event_procedure =
        EmitEventProcedure(job.code, c.true_conditions, std::vector<uint16_t>(c.true_conditions.size(), 1));
    job.AddProgram(1, "Prog");
    job.AddMenu(2, "A", "");
    job.AddLink(1, 1, 2, 0x04);  // on failure: the program node leaves no failure
    job.AddLink(2, 1, 2, 0x10);
    job.AddLink(3, 1, 2, 0x10);
    job.AddLink(4, 1, 2, 0x01);
    EXPECT_EQ(RunJobFile(job), 0);
    EXPECT_EQ(LinksTaken(), Link(c.link, "A"));
  }
}

TEST_F(RunnerTest, SuccessLinkAndLinkActions) {
  RunnerJob job;
  job.AddProgram(1, "Prog");
  job.AddMenu(2, "A", "");
  job.AddLink(1, 1, 2, 0x01);
  job.AddLink(2, 1, 2, 0x02 | 0x20 | 0x40, std::nullopt, std::nullopt, 0, 0x01);
  EXPECT_EQ(RunJobFile(job), 0);
  EXPECT_EQ(LinksTaken(), Link(2, "A"));
  EXPECT_EQ(terminal_.beeps.size(), 5u);  // the link's alarm
}

TEST_F(RunnerTest, NoKeyedLinkToWaitForIsFatal) {
  RunnerJob job;
  job.AddProgram(1, "Prog");
  job.AddLink(1, 1, 1, 0x10);  // a condition that never holds
  job.data.Struct().event_procedure = EmitEventProcedure(job.code, {}, {});
  job.data.Struct().flags = 0x01;
  terminal_.keys = {'k'};
  EXPECT_EQ(RunJobFile(job), 255);
  EXPECT_NE(terminal_.output.find("\nERROR: no links to select"), std::string::npos);
  EXPECT_NE(Log().find("error: no links to select\n"), std::string::npos);
}

TEST_F(RunnerTest, LinkToANodeWithoutTypeRunsNothing) {
  RunnerJob job;
  job.AddMenu(1, "Menu", "M");
  job.AddLink(1, 1, 9, 0, 'g');
  job.data.Struct().node_count = 9;
  terminal_.keys = {'g'};
  EXPECT_EQ(RunJobFile(job), 0);
  EXPECT_EQ(LinksTaken(), Link(1, ""));
}

TEST_F(RunnerTest, EndOfRecordWithoutRecordOrDisabled) {
  const struct {
    uint8_t record_id;
    int status;
    std::string log;
  } cases[] = {
      {0, 255, "DoGoto, EOR, record not defined\nerror: EOR w/o record\n"},
      {2, 0, "EOR has been disabled\n"},
  };
  for (const auto& c : cases) {
    RunnerJob job;
    job.AddProgram(1, "Prog");
    job.AddMenu(2, "A", "");
    job.AddLink(1, 1, 2, 0x81, std::nullopt, std::nullopt, c.record_id);
    const uint8_t disabled[] = {0x02};
    job.data.AddProperty(10, 2, 7, job.data.AddText("ORDER"));
    job.data.AddProperty(10, 2, 9, job.data.AddBytes(disabled));
    job.data.Struct().flags = 0x01;
    terminal_.keys = {'k'};
    EXPECT_EQ(RunJobFile(job), c.status);
    EXPECT_NE(Log().find("2. select link for node [Prog]\n" + c.log), std::string::npos) << Log();
  }
}

}  // namespace
}  // namespace engine::testing
