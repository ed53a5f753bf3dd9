/*
 * Drives the keyboard services with scripted keys and checks the answer, the screen and the data
 * segment. Keys queues the input; a service that waits after the script has run out ends with
 * SessionEnd instead of hanging, and one test relies on just that.
 */
#include "terminal/services/keyboard.h"

#include <gtest/gtest.h>

#include "terminal/services/display.h"
#include "testing/device_engine_test_support.h"
#include "testing/lib_test_support.h"

namespace engine::testing {
namespace {

class Keyboard : public DeviceEngineTest {
 protected:
  void SetUp() override { LoadJob(); }
};

TEST_F(Keyboard, AskYesNoAnswers) {
  struct Case {
    std::string keys;
    int answer;
    char echo;
  } cases[] = {
      {"x1", 1, 'Y'}, {"\r", 1, 'Y'}, {"y", 1, 'Y'}, {"Y", 1, 'Y'}, {"\x1b", 0, 'N'},
      {"\b", 0, 'N'}, {"zn", 0, 'N'}, {"N", 0, 'N'}, {"a0", 0, 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ClearScreen(engine_);
    Keys(c.keys);
    EXPECT_EQ(AskYesNo(engine_, "Erase all?", 0), c.answer);
    // The 10 characters of the prompt, the echo and 9 blanks fill the 20 columns.
    EXPECT_EQ(Row(0), std::string("Erase all?") + c.echo + std::string(9, ' '));
    // Nothing may be left over: in "x1" the ignored key is consumed as well as the answer.
    EXPECT_EQ(player_->events_left(), 0u);
  }
}

TEST_F(Keyboard, AskYesNoStartsANewLineOrClearsTwoRows) {
  ClearScreen(engine_);
  // This leaves the cursor at column 5, so without `clear` the prompt has to move to the next row.
  engine_.Print("Rec 3");
  Keys("1");
  EXPECT_EQ(AskYesNo(engine_, "Modify field?", 0), 1);
  EXPECT_EQ(Row(0), "Rec 3               ");
  EXPECT_EQ(Row(1), "Modify field?Y      ");

  FillScreen('.');
  SetCursorPos(engine_, 6, 4);
  Keys("0");
  EXPECT_EQ(AskYesNo(engine_, "Exit (1-Y/0-N)?", 1), 0);
  // Clearing starts at the cursor's row, so row 5 above keeps its dots while rows 6 and 7 end up
  // blank, question and echo included.
  EXPECT_EQ(Row(5), std::string(20, '.'));
  EXPECT_EQ(Row(6), std::string(20, ' '));
  EXPECT_EQ(Row(7), std::string(20, ' '));
}

TEST_F(Keyboard, ReadLineKeepsWithinItsRequest) {
  struct Case {
    std::string keys;
    int maximum;
    std::string text;
  } cases[] = {
      {"abcdef\r", 4, "abc"}, {"ab\bc\r", 10, "ac"}, {"\r", 1, ""}, {"xyz\r", 300, "xyz"}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    // The filler is not zero, so the text only compares equal if ReadLine wrote its own
    // terminator.
    engine_.ds().Fill(0x5400, 0xEE, 16);
    EXPECT_EQ(CallLib(engine_, "ReadLine", {0x5400, static_cast<uint16_t>(c.maximum)}) & 0xFFFF, 0x5400u);
    EXPECT_EQ(engine_.ds().ReadText(0x5400, 16), c.text);
  }
}

TEST_F(Keyboard, KeyPressedSeesOnlyWhatWasHandedOver) {
  Keys("k");
  // One poll between other work does not wait; a second one in a row does.
  EXPECT_EQ(CallLib(engine_, "KeyPressed", {}) & 0xFFFF, 0u);
  EXPECT_NE(CallLib(engine_, "KeyPressed", {}) & 0xFFFF, 0u);
  EXPECT_EQ(CallLib(engine_, "GetKey", {}) & 0xFF, 'k');
}

TEST_F(Keyboard, KeyMapGoesToTheKeypad) {
  std::vector<uint8_t> table(160);
  // The values run from 1 to 160, so none matches the zeros that the target area is filled with
  // before the table is read back.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i + 1);
  engine_.ds().Write(0x5400, table);
  CallLib(engine_, "SetKeyMap", {0x5400, 160});
  engine_.ds().Fill(0x5600, 0, 200);
  CallLib(engine_, "GetKeyMap", {0x5600, 500});
  std::vector<uint8_t> back(161);
  engine_.ds().Read(0x5600, back);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), back.begin()));
  EXPECT_EQ(back[160], 0);  // no more than the table is written
}

TEST_F(Keyboard, WaitsWithoutInputEndTheSession) {
  Keys("");
  EXPECT_THROW(IdleCall(engine_), terminal::SessionEnd);
  EXPECT_THROW(engine_.GetKey(), terminal::SessionEnd);
}

}  // namespace
}  // namespace engine::testing
