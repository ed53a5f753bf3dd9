// The maintenance job end to end: the built MAINT.EXE on pdt, by script,
// browsing, correcting and erasing in the data files on the disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

// Screen rows, each padded to the width, framed as the dump shows them.
std::string Rows(std::initializer_list<std::string> rows) {
  // The rows are joined without a gap, so a list shorter than the screen matches those rows
  // wherever they follow one another in a dump.
  std::string text;
  for (const std::string& row : rows) text += "|" + Pad(row) + "|\n";
  return text;
}

// The correction turns the 12 of the middle line into 150, one byte longer, so the line after it
// has to move.
const std::string kOrders = "5012345678900,3\r\n4006381333931,12\r\n5000112637922,6\r\n";
const std::string kCounts = "5000000000005,12\r\n";

class MaintenanceSession : public JobSession {
 protected:
  void SetUp() override { InstallOnly({"MAINT.EXE"}); }
  // The dumps hold `screens` in this order.
  void ExpectScreens(const std::vector<std::string>& screens) {
    // Each search starts behind the previous match, so a screen listed twice must appear twice.
    // Other screens may lie between the listed ones.
    std::string dumps = Screens();
    size_t at = 0;
    for (const std::string& screen : screens) {
      size_t found = dumps.find(screen, at);
      // ASSERT_NE leaves this helper on a miss, before `at` is computed from npos; the calling
      // test goes on.
      ASSERT_NE(found, std::string::npos) << "missing, in order:\n" << screen << "\ndumps:\n" << dumps;
      at = found + screen.size();
    }
  }
};

TEST_F(MaintenanceSession, CorrectAQuantityThenEraseTheLastLine) {
  Write("Order.txt", kOrders);
  // The second data file is there to show that work on the orders leaves it alone.
  Write("Count.txt", kCounts);
  // The browse starts at the last line; UP goes to line 2, RIGHT to its
  // quantity, which becomes 150; then the last line goes.
  EXPECT_EQ(Run("key 1\nkey UP\nkey RIGHT\nkey ENTER\nkey BS\nkey BS\ntype 150\nkey ENTER\nkey 1\nkey ABORT\n"
                "key 2\nkey 1\nkey x\n",
                {"taskel.exe", "MAINT.EXE"}),
            124);
  EXPECT_EQ(File("Order.txt"), "5012345678900,3\r\n4006381333931,150\r\n");
  EXPECT_EQ(File("Count.txt"), kCounts);
  const std::string menu = Rows({"---- MAINTENANCE ---", "1 Browse orders", "2 Erase last order", "3 Browse counts",
                                 "4 Erase last count", "", "F4 Main menu", ""});
  // The menu is listed three times: at the start, after ABORT leaves the browse, and after the
  // erase.
  ExpectScreens({menu, Rows({"Browse,", "R3,F1", "5000112637922", ""}), Rows({"Browse,", "R2,F2", "12", ""}),
                 Rows({"Edit,", "R2,F2", "150", "Modify field?", ""}), Rows({"Browse,", "R2,F2", "150", ""}), menu,
                 Rows({"Erase last?Y", "Done", "", "Any key: menu", ""}), menu});
}

TEST_F(MaintenanceSession, AnswersAndMissingFiles) {
  // In the second case the 9 is appended to the field, giving 50001126379229, and key 0 declines,
  // so the browse must show the old 13 digits again.
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> screens;
  } cases[] = {
      {"no to the erase", "key 2\nkey 0\nkey x\n", {Rows({"Erase last?N", "Any key: menu", ""})}},
      {"no to the change", "key 1\nkey ENTER\nkey 9\nkey ENTER\nkey 0\n",
       {Rows({"Edit,", "R3,F1", "50001126379229", "Modify field?"}), Rows({"Browse,", "R3,F1", "5000112637922"})}},
      {"browse a missing file", "key 3\nkey x\nkey x\n",
       {Rows({"", "File not found!", "Count.txt", "", ""}), Rows({"", "File not found!", "Count.txt", "", "No data"})}},
      {"erase in a missing file", "key 4\n", {Rows({"", "File not found!", "Count.txt", "", "Any key: menu"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("Order.txt", kOrders);
    // Keys 3 and 4 need this file to be missing in every round.
    std::filesystem::remove(disk_ / "Count.txt");
    // Screens left by an earlier case must not satisfy this one's search.
    std::filesystem::remove(disk_ / "screens.txt");
    EXPECT_EQ(Run(c.script, {"taskel.exe", "MAINT.EXE"}), 124);
    ExpectScreens(c.screens);
    EXPECT_EQ(File("Order.txt"), kOrders);
    // Browsing or erasing in a missing file must not create it.
    EXPECT_FALSE(Exists("Count.txt"));
  }
}

TEST_F(MaintenanceSession, ReachedFromTheQuickCount) {
  // SetUp installs only MAINT.EXE, and this run starts in COUNT.EXE.
  ASSERT_TRUE(Install("COUNT.EXE"));
  Write("ProdFile.csv",
        "5000000000005,Saltmarsh Still Water 6x500ml,2.29,22 24 22 21,31.7,4,3 for 2,1000,,\r\n"
        "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n");
  // Two counts, then F3: the first count's quantity becomes 15 and the
  // second count goes.
  EXPECT_EQ(Run("scan 5000000000005\ntype 12\nkey ENTER\nscan 20000035\ntype 3\nkey ENTER\nkey F3\n"
                "key 3\nkey UP\nkey RIGHT\nkey ENTER\nkey BS\nkey BS\ntype 15\nkey ENTER\nkey 1\nkey ABORT\n"
                "key 4\nkey 1\nkey x\n",
                {"taskel.exe", "COUNT.EXE"}),
            124);
  // F3 ends the count with exit 0 and starts the maintenance job at its menu, which is why the
  // script goes on with menu keys.
  EXPECT_NE(TraceText().find("exit 0\nrun taskel.exe MAINT.EXE /sn:Menu \n"), std::string::npos);
  EXPECT_EQ(File("Count.txt"), "5000000000005,15\r\n");
  ExpectScreens({Rows({"Browse,", "R2,F1", "20000035"}), Rows({"Browse,", "R1,F2", "12"}),
                 Rows({"Browse,", "R1,F2", "15"}), Rows({"Erase last?Y", "Done"})});
}

TEST_F(MaintenanceSession, F4GoesBackToTheMainMenu) {
  EXPECT_EQ(Run("key F4\n", {"taskel.exe", "MAINT.EXE"}), 124);
  // The main menu is not installed here, so the trace is checked for its start rather than a dump
  // for its screen.
  EXPECT_NE(TraceText().find("exit 0\nrun taskel.exe HL_HHT.EXE /sn:Collect \n"), std::string::npos);
}

}  // namespace
}  // namespace terminal::testing
