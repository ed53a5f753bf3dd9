/*
 * Runs small generated jobs from start to end and checks the walk through their nodes: terminal
 * set-up, start node, program nodes, run-job commands and fatal errors. Most tests build a
 * RunnerJob, queue the keys it will ask for, and compare the exit status with the output, log and
 * traces that the test terminal collected. A job ends when it reaches a node without links, so
 * many need just one menu. The last test drives RunNode and SelectLink by hand to look at the
 * state between them.
 */
#include "engine/runner/node_runner.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/runner_test_jobs.h"

namespace engine::testing {
namespace {

TEST_F(RunnerTest, StartMenuWithoutLinksLeavesFourLogLines) {
  RunnerJob job;
  job.AddMenu(1, "Start", "");
  // Flag 0x01 turns the log on; Log() is compared below.
  job.data.Struct().flags = 0x01;
  EXPECT_EQ(RunJobFile(job), 0);
  EXPECT_EQ(Log(),
            "run job...\n1. run node menu [Start]\n2. select link for node [Start]\n\nno outgoing links, job ended\n");
  // Traces 0 and 1 come from the start-up before RunJob.
  EXPECT_EQ(traces_[2], "initial portable\n");
  EXPECT_EQ(traces_[3], "start node: [Start]\n");
}

// Font and beeper are the job struct's bytes. Beeper 3 gives parameter 0x01 the value 1 (sound on)
// and 0x03 the level 3; 0xFF gives 0x01 the value 0. With font 0xFF just the start-up's font 1 is
// recorded.
TEST_F(RunnerTest, StartUpOfTheTerminal) {
  const struct {
    uint8_t font, beeper;
    bool key_table;
    std::vector<int> fonts;
    std::map<uint8_t, std::pair<uint8_t, uint8_t>> params;
  } cases[] = {
      // Start-up selects the small font before the job's own.
      {0, 3, false, {1, 0}, {{0x01, {1, 0}}, {0x03, {3, 0}}}},
      {0xFF, 0xFF, true, {1}, {{0x01, {0, 0}}}},
  };
  for (const auto& c : cases) {
    RunnerJob job;
    job.AddMenu(1, "Start", "");
    job.data.Struct().font = c.font;
    job.data.Struct().beeper = c.beeper;
    std::vector<uint8_t> table(160);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
    // The table is present in both cases, so the switch byte of item 3 alone decides whether it is
    // applied.
    job.data.AddProperty(11, 0, 1, job.data.AddBytes(table));
    const uint8_t on[] = {c.key_table ? uint8_t{1} : uint8_t{0}};
    job.data.AddProperty(11, 0, 3, job.data.AddBytes(on));
    // The terminal outlives each round, so what it recorded in the previous case is removed first.
    terminal_.fonts.clear();
    terminal_.params.clear();
    terminal_.key_map.clear();
    // A mode other than 0, so that the check below proves it was reset.
    terminal_.scanner_mode = 2;
    EXPECT_EQ(RunJobFile(job), 0);
    EXPECT_EQ(terminal_.fonts, c.fonts);
    for (const auto& [number, values] : c.params) EXPECT_EQ(terminal_.params[number], values) << int{number};
    EXPECT_EQ(terminal_.key_map, c.key_table ? table : std::vector<uint8_t>{});
    EXPECT_EQ(terminal_.page, 1);
    EXPECT_EQ(terminal_.scanner_mode, 0);
  }
}

TEST_F(RunnerTest, StartNodeByName) {
  RunnerJob job;
  job.AddMenu(1, "First", "1");
  job.AddMenu(2, "Second", "2");
  job.data.Struct().flags = 0x01;
  const struct {
    std::vector<std::string> args;
    std::string start;
    bool logs_miss;
  } cases[] = {
      {{"/sn:Second"}, "Second", false},
      {{"/sn:Nowhere"}, "First", true},  // an unknown name: the struct's start node
      {{}, "First", false},
  };
  for (const auto& c : cases) {
    // Neither menu has links, so the job ends at its start node without asking for a key.
    EXPECT_EQ(RunJobFile(job, c.args), 0);
    EXPECT_EQ(traces_[3], "start node: [" + c.start + "]\n");
    EXPECT_EQ(Log().find("node name not found: 'Nowhere'") != std::string::npos, c.logs_miss);
  }
}

TEST_F(RunnerTest, ProgramNodeRunsItsProcedureEachTime) {
  RunnerJob job;
  // The procedure adds 1 to a job variable and prints it as a digit.
  using jobgen::Reg;
  uint16_t counter = job.data.AddWord(0);
  job.data.AddNode(1, jobgen::NodeType::kProgram, "Count");
  // Taken before any code is emitted, so it is the procedure's entry offset.
  job.data.AddProperty(6, 1, 1, job.code.Here());
  jobgen::Assembler& code = job.code;
  code.Push(Reg::kBP);
  code.MovBpSp();
  code.MovImm(Reg::kAX, 1);
  // The constant goes through the stack because the addition below takes its operand relative to
  // BP.
  code.Push(Reg::kAX);  // [BP-2] = 1
  code.MovRegMem(Reg::kAX, counter);
  code.AddAxBp(-2);
  code.MovMemReg(counter, Reg::kAX);
  code.MovImm(Reg::kAX, '0');
  code.Push(Reg::kAX);  // [BP-4] = '0'
  // On the first run the counter is 1, and 1 + '0' gives the character '1'.
  code.MovRegMem(Reg::kAX, counter);
  code.AddAxBp(-4);
  code.Push(Reg::kAX);
  code.MovImm(Reg::kAX, 0x1101);  // PutChar
  code.Int(0x62);
  code.MovSpBp();
  code.PopBp();
  code.Ret();
  job.AddMenu(2, "Again", "");
  job.AddMenu(3, "Done", "");
  // Flag 0x01 lets this link be taken without a key, so the job goes from the count straight to
  // the menu.
  job.AddLink(1, 1, 2, 0x01);
  job.AddLink(2, 2, 1, 0, 'a');
  job.AddLink(3, 2, 3, 0, 'd');
  terminal_.keys = {'a', 'd'};
  EXPECT_EQ(RunJobFile(job), 0);
  // Count prints 1, 'a' is echoed and leads back, Count prints 2, and 'd' is echoed and leads to
  // the end. The 2 shows that the variable keeps its value between runs of the node.
  EXPECT_EQ(terminal_.output, "1a2d");
}

TEST_F(RunnerTest, ProgramNodeWithoutEntryIsFatal) {
  RunnerJob job;
  // No property 6/1/1 is added, so the node has no procedure to start.
  job.data.AddNode(1, jobgen::NodeType::kProgram, "Lost");
  terminal_.keys = {'k'};
  // The program end's status -1 appears as 255, its low byte.
  EXPECT_EQ(RunJobFile(job), 255);
  EXPECT_EQ(terminal_.output, "\nERROR: entry of Lost not found!k");
}

TEST_F(RunnerTest, ANodeTypeWithoutARoutineEndsTheProgramNamingIt) {
  RunnerJob job;
  // The cast gives a type that RunNode's switch does not list, which takes it to the default case.
  job.data.AddNode(1, static_cast<jobgen::NodeType>(9), "Odd");
  terminal_.keys = {'k'};
  EXPECT_EQ(RunJobFile(job), 255);
  EXPECT_NE(terminal_.output.find("\nERROR: node Odd of type 9 has no routine"), std::string::npos)
      << terminal_.output;
}

TEST_F(RunnerTest, RunJobCommands) {
  // The longest accepted command here has 11 + 14 + 4 + 62 + 1 = 92 characters, counting the
  // closing blank. The refused one would have 11 + 11 + 4 + 90 + 1 = 117.
  const struct {
    std::string job, start;
    std::vector<std::string> commands;
    std::string error;
  } cases[] = {
      {"HL_HHT1.EXE", "Start", {"taskel.exe HL_HHT1.EXE /sn:Start "}, ""},
      {"HL_HHT.EXE", "", {"taskel.exe HL_HHT.EXE /sn: "}, ""},
      // The longest names that a job can use fit the node name buffer.
      {"AisleRun.EXE", std::string(36, 'N'), {"taskel.exe AisleRun.EXE /sn:" + std::string(36, 'N') + " "}, ""},
      {"ABCDEFGH.EXE1", std::string(62, 'N'), {"taskel.exe ABCDEFGH.EXE1 /sn:" + std::string(62, 'N') + " "}, ""},
      // A longer command is refused, not cut.
      {"HL_HHT.EXE", std::string(90, 'N'), {}, "error: run-job command too long\nalarm: encounter error\n"},
  };
  for (const auto& c : cases) {
    RunnerJob job;
    job.AddRunJob(1, "Go", c.job, c.start);
    job.data.Struct().flags = 0x01;
    terminal_.commands.clear();
    // Needed by the refused case, whose error display waits for a key; set anew each round.
    terminal_.keys = {'k'};
    // Status 0 in the refused case too: that error is not fatal, and the node goes on to its link
    // choice.
    EXPECT_EQ(RunJobFile(job), 0);
    EXPECT_EQ(terminal_.commands, c.commands);
    EXPECT_EQ(Log(), "run job...\n1. run node run-job [Go]\n" + c.error +
                         "2. select link for node [Go]\n\nno outgoing links, job ended\n");
  }
}

TEST_F(RunnerTest, NodeStateAfterALinkChoice) {
  RunnerJob job;
  job.AddMenu(1, "Menu", "");
  job.AddProgram(2, "Prog");
  // Link number 7 differs from both node ids, so a mix-up of the two would show.
  job.AddLink(7, 1, 2, 0, 'p');
  terminal_.keys = {'p'};
  terminal::Firmware firmware = terminal_.firmware();
  terminal_.dir().WriteFile(job.file_name, job.Build());
  Engine engine(firmware);
  ASSERT_TRUE(engine.LoadJob(job.file_name));
  // Stands in for RunJob, which would set the current node and the step counter.
  engine.node_state().current_node = 1;
  engine.node_state().step_counter = 1;
  RunNode(engine, 1);
  EXPECT_EQ(SelectLink(engine, 1), 2);
  EXPECT_EQ(CallLib(engine, "GetLastLinkNumber", {}) & 0xFFFF, 7u);
  // Set by hand because RunJob's loop, not SelectLink, records the previous node.
  engine.node_state().previous_node = 1;
  EXPECT_EQ(CallLib(engine, "GetPreviousNodeID", {}) & 0xFFFF, 1u);
  // The selecting key stands in the input buffer.
  EXPECT_EQ(engine.ds().Byte(kInputBuffer), 'p');
}

}  // namespace
}  // namespace engine::testing
