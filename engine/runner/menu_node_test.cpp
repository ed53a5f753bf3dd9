/*
 * Covers both halves of a menu's life: ShowMenuText preparing the screen by its flags, and the key
 * that leaves the menu being kept for GetMenuLastKey. The first test calls the routine on a bare
 * engine, the second runs a whole job whose program nodes ask for the key, and the third calls the
 * lib function on a loaded job that is not running.
 */
#include <gtest/gtest.h>

#include "engine/runner/node_runner.h"
#include "testing/lib_test_support.h"
#include "testing/runner_test_jobs.h"

namespace engine::testing {
namespace {

TEST(ShowMenuText, ScreenFlags) {
  const struct {
    uint8_t flags;
    std::string text;
    int clears;
    int page;
    terminal::CursorPos cursor;
  } cases[] = {
      {0x00, "MENU", 1, 9, {0, 0}},  // cleared, printed from the top left
      {0x02, "MENU", 0, 9, {3, 4}},  // printed where the cursor stands
      {0x04, "MENU", 1, 0, {0, 0}},  // drawn on page 0
      {0x00, "", 1, 9, {0, 0}},
  };
  for (const auto& c : cases) {
    TestTerminal terminal;
    terminal::Firmware firmware = terminal.firmware();
    Engine engine(firmware);
    // Page, cursor and hidden cursor start at values that no flag produces, so a case that expects
    // 9 or {3, 4} shows that the routine left them alone.
    terminal.page = 9;
    terminal.cursor = {3, 4};
    terminal.cursor_shown = false;
    engine.ds().WriteText(0x5400, c.text);
    ShowMenuText(engine, 0x5400, c.flags);
    EXPECT_EQ(terminal.output, c.text);
    EXPECT_EQ(terminal.clears, c.clears);
    EXPECT_EQ(terminal.page, c.page);
    EXPECT_EQ(terminal.cursor, c.cursor);
    EXPECT_TRUE(terminal.cursor_shown);
  }
}

// A procedure that prints GetMenuLastKey("Menu") with PutChar.
uint16_t EmitPrintMenuLastKey(RunnerJob& job, uint16_t name) {
  using jobgen::Reg;
  jobgen::Assembler& code = job.code;
  uint16_t offset = code.Here();
  code.Push(Reg::kBP);
  code.MovBpSp();
  code.MovImm(Reg::kAX, name);
  code.Push(Reg::kAX);
  code.MovImm(Reg::kAX, 0x2571);  // GetMenuLastKey
  code.Int(0x62);
  // The result comes back in AX and goes straight on as PutChar's argument.
  code.Push(Reg::kAX);
  code.MovImm(Reg::kAX, 0x1101);  // PutChar
  code.Int(0x62);
  // Restoring SP from BP drops whatever the calls left on the stack.
  code.MovSpBp();
  code.PopBp();
  code.Ret();
  return offset;
}

TEST_F(RunnerTest, MenuKeepsTheKeyThatLeftIt) {
  RunnerJob job;
  uint16_t name = job.data.AddText("Menu");
  uint16_t print = EmitPrintMenuLastKey(job, name);
  job.data.AddNode(1, jobgen::NodeType::kProgram, "Before");
  job.data.AddProperty(6, 1, 1, print);
  // Flag 0x01 keeps LeaveMenu from clearing the screen; without it the count of clears below would
  // be 3.
  job.AddMenu(2, "Menu", "M", 0x01);  // keeps its screen when left
  job.data.AddNode(3, jobgen::NodeType::kProgram, "After");
  job.data.AddProperty(6, 3, 1, print);
  job.AddLink(1, 1, 2, 0x01);
  job.AddLink(2, 2, 3, 0, '2');
  terminal_.keys = {'2'};
  EXPECT_EQ(RunJobFile(job), 0);
  // 0 before the menu was ever left; then the menu, the echo and "2".
  EXPECT_EQ(terminal_.output, std::string("\0M22", 4));
  EXPECT_EQ(terminal_.clears, 1 + 1);  // the menu's own and the shutdown's
}

TEST_F(RunnerTest, MenuLastKeyOfUnknownNamesAndNodesWithoutSettings) {
  RunnerJob job;
  job.AddMenu(1, "Menu", "");
  job.AddProgram(2, "Prog");
  uint16_t unknown = job.data.AddText("Nowhere");
  uint16_t program = job.data.AddText("Prog");
  terminal_.dir().WriteFile(job.file_name, job.Build());
  terminal::Firmware firmware = terminal_.firmware();
  Engine engine(firmware);
  ASSERT_TRUE(engine.LoadJob(job.file_name));
  // Masked because the result is a 16-bit word.
  EXPECT_EQ(CallLib(engine, "GetMenuLastKey", {unknown}) & 0xFFFF, 0u);
  // "Prog" exists but has no item 2 under the menu kind, so the lookup ends at settings address 0.
  EXPECT_EQ(CallLib(engine, "GetMenuLastKey", {program}) & 0xFFFF, 0u);
}

}  // namespace
}  // namespace engine::testing
