/*
 * Drives the edit node with scripted keys over a small Order.txt and checks the screen, the beeps,
 * the log and the file afterwards. In the table tests each row starts the node afresh; when its
 * keys run out, a SessionEnd exception ends the run and the screen left at that key wait is
 * compared. Run's result thus tells a node that still waits from one that returned. Rows share one
 * disk, so tests whose rows change the file write it again for each row.
 */
#include "engine/files/edit_node.h"

#include <gtest/gtest.h>

#include "testing/file_node_test_support.h"

namespace engine::testing {
namespace {

// Keys in the tables: \x10 next field, \x11 previous field, \x12 and \x87
// next record, \x13 and \x86 previous record, \x88 go to, \x89 search,
// \x84 abort, \r Enter, \b backspace.

// Twelve records of three fields; "Tea" begins field 3 of records 3 and 9.
std::string TwelveRecords() {
  const char* names[] = {"Pens", "Cola", "Tea", "Soap", "Rice", "Milk",
                         "Salt", "Eggs", "Tea bags", "Jam", "Oats", "Figs"};
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    // Record 3 reads "500000103,3,Tea": the first two fields carry the record number, so a screen
    // shows which record was read.
    text += "500000" + std::to_string(100 + i) + "," + std::to_string(i) + "," + names[i - 1] + "\r\n";
  }
  return text;
}

// The wait message is not expected, since the field text or "No data" overwrites it.
std::string Browse(int record, int field, const std::string& text) {
  return "Browse,\nR" + std::to_string(record) + ",F" + std::to_string(field) + "\n" + text;
}

class EditNodeTest : public FileNodeTest {
 protected:
  void SetUp() override {
    FileNodeTest::SetUp();
    WriteFile("Order.txt", TwelveRecords());
  }
  // Runs the node with `keys` until it waits for the next one, or until it
  // ends; true when it ended.
  bool Run(uint8_t node, const std::string& keys) {
    Blank();
    Keys(keys);
    try {
      RunEditNode(engine_, node);
      return true;
    } catch (const terminal::SessionEnd&) {
      return false;
    }
  }
};

// Next keys, Enter and search are refused on an empty field while previous keys still work, so the
// operator can get back. In the row of five beeps the first \x12 moves to the empty record 13, and
// \x12, \x87, \x10, \r and \x89 each beep there.
TEST_F(EditNodeTest, BrowseKeys) {
  struct Case {
    const char* what;
    uint8_t node;
    // A \x escape takes in every hex digit after it: "\x884" is one escape, not go to and a 4. Put
    // another escape such as \b between them or split the literal.
    std::string keys;
    std::string screen;  // where the node waits next
    int beeps;
  } cases[] = {
      {"starts at record 1", kEditFirstNode, "", Browse(1, 1, "500000101"), 0},
      {"0xFFFF starts at the last", kEditLastNode, "", Browse(12, 1, "500000112"), 0},
      {"no settings: record 1, default separators", kEditBareNode, "", Browse(1, 1, "500000101"), 0},
      {"next field", kEditFirstNode, "\x10", Browse(1, 2, "1"), 0},
      {"previous field at field 1", kEditFirstNode, "\x11", Browse(1, 1, "500000101"), 1},
      {"previous record at record 1", kEditFirstNode, "\x13\x86", Browse(1, 1, "500000101"),
       2},
      {"next record twice", kEditFirstNode, "\x12\x87", Browse(3, 1, "500000103"), 0},
      {"past the last field", kEditFirstNode, "\x10\x10\x10", Browse(1, 4, "No data"), 0},
      {"nothing further past the last field", kEditFirstNode, "\x10\x10\x10\x10\x12\r\x89", Browse(1, 4, "No data"),
       4},
      {"back from past the last field", kEditFirstNode, "\x10\x10\x10\x11", Browse(1, 3, "Pens"), 0},
      {"past the last record", kEditLastNode, "\x12", Browse(13, 1, "No data"), 0},
      {"nothing further past the last record", kEditLastNode, "\x12\x12\x87\x10\r\x89", Browse(13, 1, "No data"), 5},
      {"back from past the last record", kEditLastNode, "\x12\x13", Browse(12, 1, "500000112"), 0},
      {"previous field past the last record", kEditLastNode, "\x10\x10\x12\x11", Browse(13, 2, "No data"), 0},
      {"other keys refused", kEditFirstNode, "a5\x1b\x85", Browse(1, 1, "500000101"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Run(c.node, c.keys));
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(Beeps(), c.beeps);
  }
}

// Each prompt starts with the current number, so \b rubs out its single digit before the new one
// is typed. 70000 fits the five digits but fails the 65535 check, and the field prompt is then not
// shown; of 123456 the last digit is dropped, giving record 12345.
TEST_F(EditNodeTest, GoToRecordAndField) {
  struct Case {
    const char* what;
    std::string keys;
    std::string screen;
  } cases[] = {
      {"the number prompt below the screen", "\x88", Browse(1, 1, "500000101") + "\nR(12):1"},
      {"record 7, field 2", "\x88\b7\r\b2\r", Browse(7, 2, "7")},
      {"record 500 of 12", "\x88\b500\r\r", Browse(500, 1, "No data")},
      {"record only, the field prompt aborted", "\x88\b4\r\x84", Browse(4, 1, "500000104")},
      {"field 0 keeps the field", "\x88\b4\r\b0\r", Browse(4, 1, "500000104")},
      {"record 0 leaves the screen", "\x88\b0\r", Browse(1, 1, "500000101")},
      {"an empty number: Enter is ignored, abort", "\x88\b\r\x84", Browse(1, 1, "500000101")},
      {"letters refused", "\x88\bx3\r\r", Browse(3, 1, "500000103")},
      {"above 65535 leaves the screen", "\x88\b70000\r", Browse(1, 1, "500000101")},
      {"five digits at most", "\x88\b123456\r\r", Browse(12345, 1, "No data")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Run(kEditFirstNode, c.keys));
    EXPECT_EQ(Screen(), c.screen);
  }
}

TEST_F(EditNodeTest, EditingAFieldChangesOnlyThatField) {
  const std::string before = TwelveRecords();
  // `old_line` must occur in the file: otherwise find gives npos and replace throws out_of_range.
  auto with = [&](const std::string& old_line, const std::string& new_line) {
    std::string text = before;
    return text.replace(text.find(old_line), old_line.size(), new_line);
  };
  // The last 1 or 0 answers "Modify field?". The shorten row goes to record 2, field 3, rubs out
  // the four letters of Cola, types Te and confirms.
  struct Case {
    const char* what;
    std::string keys;
    std::string after;
    std::string screen;
  } cases[] = {
      {"the edit screen", "\r", before, "Edit,\nR1,F1\n500000101"},
      {"lengthen", "\x10\r\b15\r1", with("500000101,1,Pens", "500000101,15,Pens"), Browse(1, 2, "15")},
      {"shorten", "\x12\x10\x10\r\b\b\b\bTe\r1", with("500000102,2,Cola", "500000102,2,Te"), Browse(2, 3, "Te")},
      {"no to the question", "\x10\r\b9\r0", before, Browse(1, 2, "1")},
      {"the question", "\x10\r\b9\r", before, "Edit,\nR1,F2\n9\nModify field?"},
      {"abort in the input", "\x10\r\b9\x84", before, Browse(1, 2, "1")},
      {"an emptied field is no input", "\x10\r\b\r\x84", before, Browse(1, 2, "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("Order.txt", before);
    // Checks more in the emptied-field row: if Enter had ended the empty input, \x84 would have
    // reached the browse screen and Run would have returned true.
    EXPECT_FALSE(Run(kEditFirstNode, c.keys));
    EXPECT_EQ(File("Order.txt"), c.after);
    EXPECT_EQ(Screen(), c.screen);
  }
}

TEST_F(EditNodeTest, SearchAndSearchNext) {
  // The last letter of "Data:Teas" is what the screen keeps of Pens, since rubbing out does not
  // clear it; the text searched for is Tea. "Search next" goes on one past the match, at 4 and
  // then 10, and does not wrap to record 3. A search from the prompt starts at the current record
  // itself, so record 9 is found again.
  struct Case {
    const char* what;
    std::string keys;
    std::string screen;
  } cases[] = {
      {"the search screen starts from the field", "\x10\x10\x89", "Search,\nR1,F3\nData:Pens"},
      {"found in record 3", "\x10\x10\x89\b\b\b\bTea\r",
       "Search,\nR1,F3\nData:Teas\nFound,R3\nSearch next"},
      {"no more: the browse screen at record 3", "\x10\x10\x89\b\b\b\bTea\r0", Browse(3, 3, "Tea")},
      {"next: record 9, a longer field", "\x10\x10\x89\b\b\b\bTea\r1",
       "Search,\nR1,F3\nData:Teas\nFound,R3\nSearch nextY\nFound,R9\nSearch next"},
      {"then not found, and a key wait", "\x10\x10\x89\b\b\b\bTea\r11",
       "Search,\nR1,F3\nData:Teas\nFound,R3\nSearch nextY\nFound,R9\nSearch nextY\nNot found"},
      {"then the search screen at record 9", "\x10\x10\x89\b\b\b\bTea\r11k", "Search,\nR9,F3\nData:Tea"},
      {"again from record 9 finds it again", "\x10\x10\x89\b\b\b\bTea\r11k\r0", Browse(9, 3, "Tea bags")},
      {"not found at all", "\x10\x10\x89\bz\r", "Search,\nR1,F3\nData:Penz\nNot found"},
      {"abort leaves the search", "\x10\x10\x89\x84", Browse(1, 3, "Pens")},
      {"the search starts at the current record", "\x12\x12\x12\x10\x10\x89\b\b\b\bTea\r",
       "Search,\nR4,F3\nData:Teap\nFound,R9\nSearch next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Run(kEditFirstNode, c.keys));
    EXPECT_EQ(Screen(), c.screen);
  }
  // No row confirms an edit, so one check after the loop covers them all.
  EXPECT_EQ(File("Order.txt"), TwelveRecords());
}

TEST_F(EditNodeTest, LeavingAndNothingToBrowse) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string keys;
    std::string screen;
  } cases[] = {
      {"abort leaves", TwelveRecords(), "\x84", Browse(1, 1, "500000101")},
      {"an empty file", "", "k", "\nNo data"},
      {"a missing file", std::nullopt, "kk", "\nFile not found!\nOrder.txt\n\nNo data"},
      {"only an unended line", "a,1", "k", "\nNo data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file) {
      WriteFile("Order.txt", *c.file);
    } else {
      disk_.Remove("Order.txt");
    }
    // Set so that the check for 0 below shows that the node clears it, also on the early return
    // for a file without records.
    engine_.node_state().pending_key = 0x84;
    EXPECT_TRUE(Run(kEditFirstNode, c.keys));
    // Shows that each pause took its key: a missing file has two, after "File not found!" and
    // after "No data".
    EXPECT_EQ(KeysLeft(), 0u);
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(engine_.node_state().pending_key, 0);
    if (c.file) {
      EXPECT_EQ(File("Order.txt"), *c.file);
    }
  }
}

TEST_F(EditNodeTest, LongFieldsAndLines) {
  // A field wider than the screen runs on over the next rows; the input
  // takes its first 128 characters.
  WriteFile("Order.txt", Lines({std::string(30, 'w') + ",1", "b,2"}) + "c,3");
  EXPECT_FALSE(Run(kEditFirstNode, ""));
  EXPECT_EQ(Screen(), "Browse,\nR1,F1\n" + std::string(20, 'w') + "\n" + std::string(10, 'w'));
  // The unended last line is no record: the next record after 2 is empty.
  EXPECT_FALSE(Run(kEditLastNode, "\x12"));
  EXPECT_EQ(Screen(), Browse(3, 1, "No data"));
}

TEST_F(EditNodeTest, ScansGiveTextsButNotNumbers) {
  // A text input takes a scan once its initial text is rubbed out; the
  // number input has the scanner off, so a scan there is dropped.
  Blank();
  // The scan ends the input by itself: no ENTER follows, yet the search runs.
  Script("key RIGHT\nkey RIGHT\nkey F4\nkey BS\nkey BS\nkey BS\nkey BS\nscan Tea\n");
  EXPECT_THROW(RunEditNode(engine_, kEditFirstNode), terminal::SessionEnd);
  EXPECT_EQ(Screen(), "Search,\nR1,F3\nData:Teas\nFound,R3\nSearch next");
  Blank();
  // F3 opens the record prompt and BS rubs out its 1. With the scan dropped only the 4 is entered;
  // the second ENTER accepts field 1.
  Script("key F3\nkey BS\nscan 7\nkey 4\nkey ENTER\nkey ENTER\n");
  EXPECT_THROW(RunEditNode(engine_, kEditFirstNode), terminal::SessionEnd);
  EXPECT_EQ(Screen(), Browse(4, 1, "500000104"));
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST_F(EditNodeTest, RefusedReplaceAndLongInput) {
  // A replacement that would make the record longer than 1025 characters
  // changes nothing; the fresh browse screen shows the old text.
  const std::string long_record = Lines({"a," + std::string(1000, 'b'), "c,1"});
  WriteFile("Order.txt", long_record);
  // The record has 1002 characters; 40 in place of the one-letter field make 1041, above the
  // limit, so even the confirmed change is refused.
  EXPECT_FALSE(Run(kEditFirstNode, "\r\b" + std::string(40, 'x') + "\r1"));
  EXPECT_EQ(File("Order.txt"), long_record);
  EXPECT_EQ(Screen(), Browse(1, 1, "a"));
  // A field longer than the input buffer: the input starts from its first
  // 128 characters, and only a confirmed change reaches the file.
  const std::string wide = Lines({std::string(200, 'w') + ",1"});
  WriteFile("Order.txt", wide);
  EXPECT_FALSE(Run(kEditFirstNode, "\r\r0"));
  EXPECT_EQ(File("Order.txt"), wide);
  // Accepting the input unchanged still writes it, so the field shrinks from 200 to 128
  // characters.
  EXPECT_FALSE(Run(kEditFirstNode, "\r\r1"));
  EXPECT_EQ(File("Order.txt"), Lines({std::string(128, 'w') + ",1"}));
}

TEST_F(EditNodeTest, MoreThan65535Records) {
  // Record numbers stop at 65535: the count, the last record and the next
  // record key all end there.
  std::string lines;
  // One record more than 16 bits can number; a count that wrapped would be 0 and show "No data".
  for (int i = 0; i < 65536; ++i) lines += "r\r\n";
  WriteFile("Order.txt", lines);
  EXPECT_FALSE(Run(kEditLastNode, "\x12\x88"));
  EXPECT_EQ(Screen(), Browse(65535, 1, "r") + "\nR(65535):65535");
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(EditNodeTest, LogLine) {
  engine_.node_state().step_counter = 7;
  ClearLog();
  EXPECT_TRUE(Run(kEditFirstNode, "\x84"));
  // Only the first line is compared, so lines logged later while browsing do not matter.
  EXPECT_EQ(Log().substr(0, Log().find('\n') + 1), "7. run node edit [Browse]\n");
}

}  // namespace
}  // namespace engine::testing
