/*
 * Runs erase nodes on a real file of the test disk and compares the screen, the log, the step
 * counter and the file afterwards. Answers are queued as keys before the node runs, since the run
 * itself asks and reads them. The main test is a table of cases; the two others cover repeated
 * erasing and the place where the question is printed.
 */
#include "engine/files/erase_node.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/file_node_test_support.h"

namespace engine::testing {
namespace {

class EraseNodeTest : public FileNodeTest {};

// These lines come from opening the file for the cut, so they appear only in the erase-last cases
// that were answered yes. Erasing the whole file opens nothing and logs just its own line.
constexpr const char* kOpenUpdate = "open file [Order.txt], mode = [r+t]\nfile exists = 1\n";

// An ignored key is skipped and the question stays open: with "x\r" the x does nothing and Enter
// answers yes. In the unended-line case the file holds a,1 and b,2 as ended lines and then a bare
// c; the cut takes both b,2 and c, leaving only a,1.
TEST_F(EraseNodeTest, ModesAnswersAndMissingFiles) {
  const std::string two = Lines({"a,1", "b,2"});
  struct Case {
    const char* what;
    uint8_t node;
    std::optional<std::string> before;  // nullopt: no file
    std::string keys;
    // nullopt means the file must be gone, while an empty string means it must exist with no
    // bytes.
    std::optional<std::string> after;
    std::string screen;
    std::string log;  // after the node's own line
  } cases[] = {
      {"all, yes", kEraseAllNode, two, "1", std::nullopt, "Erase all?Y\nDone", "delete all records [Order.txt]\n"},
      {"all, other keys ignored", kEraseAllNode, two, "x\r", std::nullopt, "Erase all?Y\nDone",
       "delete all records [Order.txt]\n"},
      {"all, no", kEraseAllNode, two, "0", two, "Erase all?N", ""},
      {"all, missing", kEraseAllNode, std::nullopt, "", std::nullopt, "\nFile not found!\nOrder.txt",
       "delete all records [Order.txt], file not found\n"},
      {"last, yes", kEraseLastNode, two, "y", Lines({"a,1"}), "Erase last?Y\nDone",
       std::string(kOpenUpdate) + "delete last record\n"},
      {"last of one leaves an empty file", kEraseLastNode, Lines({"a,1"}), "1", "", "Erase last?Y\nDone",
       std::string(kOpenUpdate) + "delete last record\n"},
      {"last of an empty file: Done, nothing cut", kEraseLastNode, "", "1", "", "Erase last?Y\nDone", kOpenUpdate},
      {"last with an unended line", kEraseLastNode, Lines({"a,1", "b,2"}) + "c", "1", Lines({"a,1"}),
       "Erase last?Y\nDone", std::string(kOpenUpdate) + "delete last record\n"},
      {"last, no", kEraseLastNode, two, "\x1b", two, "Erase last?N", ""},
      {"last, missing", kEraseLastNode, std::nullopt, "", std::nullopt, "\nFile not found!\nOrder.txt",
       "delete last record [Order.txt], file not found\n"},
      {"mode 3 does nothing", kEraseOtherNode, two, "", two, "", ""},
  };
  // Indexed by node id to build the expected log line, so the order has to follow the node
  // constants; index 0 is a filler.
  const char* names[] = {"", "EraseAll", "EraseLast", "EraseOther"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) {
      WriteFile("Order.txt", *c.before);
    } else {
      // The disk keeps its files from one case to the next, so a missing-file case has to remove
      // what an earlier one left.
      disk_.Remove("Order.txt");
    }
    ClearLog();
    Blank();
    Keys(c.keys);
    // A fixed start makes the log prefix "4." predictable. The counter must end at 5 in each case,
    // even for the mode that does nothing.
    engine_.node_state().step_counter = 4;
    // The node asks nothing more and waits for no key after its message.
    RunEraseNode(engine_, c.node);
    // A key left over would mean the node asked less than the case expects.
    EXPECT_EQ(KeysLeft(), 0u);
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(dir_.Exists("Order.txt"), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(File("Order.txt"), *c.after);
    }
    EXPECT_EQ(Log(), "4. run node erase [" + std::string(names[c.node]) + "]\n" + c.log);
    EXPECT_EQ(engine_.node_state().step_counter, 5);
  }
}

// Erasing the last record of a file that is gone must not create it again, which the existence
// check after each run proves.
TEST_F(EraseNodeTest, EraseAllThenEitherKindFindsNoFile) {
  WriteFile("Order.txt", Lines({"a,1"}));
  Blank();
  Keys("1");
  RunEraseNode(engine_, kEraseAllNode);
  EXPECT_FALSE(dir_.Exists("Order.txt"));
  for (uint8_t node : {kEraseAllNode, kEraseLastNode}) {
    Blank();
    // No keys are queued because a missing file must lead to no question.
    Keys("");
    RunEraseNode(engine_, node);
    EXPECT_EQ(Screen(), "\nFile not found!\nOrder.txt");
    EXPECT_FALSE(dir_.Exists("Order.txt"));
  }
}

// On a blank screen the question starts at the top, as the table above shows; with text already
// there it moves to the next line. Answering no keeps "Done" out of the picture.
TEST_F(EraseNodeTest, QuestionsFollowTheScreensText) {
  WriteFile("Order.txt", Lines({"a,1"}));
  Blank();
  engine_.Print("Clean up");
  Keys("0");
  RunEraseNode(engine_, kEraseLastNode);
  // A new line, not a cleared one: the text above stays.
  EXPECT_EQ(Screen(), "Clean up\nErase last?N");
}

}  // namespace
}  // namespace engine::testing
