// The main menu job end to end: the built HL_HHT.EXE on pdt, by script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

// The tests read the exit status as the outcome: 124 where the script's keys run out while the
// session is still waiting, 0 where a script passes and 1 where an expectation fails.
class MainMenuSession : public JobSession {
 protected:
  // No further job is named here, and EachDigitStartsItsJob relies on that: the job behind a digit
  // must not be found.
  void SetUp() override { InstallJobs({}); }
  int RunMenu(const std::string& script) { return Run(script, {"taskel.exe", "HL_HHT.EXE"}); }

  // Eight bare rows of 20 cells, the form that LastScreen() is compared with.
  static inline const std::vector<std::string> kTitle = {
      Pad(""), "   HARBOUR LEDGER   ", Pad(""), "      PORTABLE      ", "        DATA        ",
      "      TERMINAL      ", Pad(""), Pad("")};
  // Unlike kTitle, this row carries the frame bars and the line end, because it is searched for in
  // the text of Screens().
  static constexpr const char* kMenuTop = "|-----MAIN  MENU-----|\n";
};

TEST_F(MainMenuSession, WithoutProductFileEveryKeyRepeatsTheCheck) {
  // Each round takes two keys: x leaves the title and k answers "Press any key..", which leads
  // back to the title. Two rounds therefore give the two counts of 2 below.
  EXPECT_EQ(RunMenu("key x\nkey k\nkey x\nkey k\n"), 124);
  std::string screens = Screens();
  EXPECT_EQ(Count(screens, "|No Product File!    |\n|----------------    |\n|Please download     |\n"), 2u);
  EXPECT_NE(screens.find("|Press any key..     |"), std::string::npos);
  EXPECT_EQ(screens.find(kMenuTop), std::string::npos);
  // The node called MainMenu shows the title; the menu with the digits belongs to the node
  // Collect.
  EXPECT_EQ(Count(TraceText(), "engine run link #10, go to node [MainMenu]\n"), 2u);
  EXPECT_EQ(LastScreen(), kTitle);
}

// A product file that is a FIFO, or a link to one outside the disk, is no
// product file: the check answers at once instead of waiting for a writer.
TEST_F(MainMenuSession, AProductFileThatIsNoRegularFileIsMissing) {
  // Appending to the path string makes a sibling of the disk directory, not a child, so the link
  // below really leaves the disk.
  const std::filesystem::path outside = disk_.string() + "-outside";
  std::filesystem::create_directories(outside);
  // The line is a valid product, so only the place of the file can make it count as missing.
  std::ofstream(outside / "ProdFile.csv") << "5012345678900,Tea,1.99\r\n";
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    // This removes the FIFO of the first pass itself; creating the link under a name still in use
    // would fail. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(disk_ / "ProdFile.csv");
    if (fifo) {
      ASSERT_EQ(::mkfifo((disk_ / "ProdFile.csv").c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(outside / "ProdFile.csv", disk_ / "ProdFile.csv");
    }
    EXPECT_EQ(RunMenu("key x\nkey k\n"), 124);
    EXPECT_NE(Screens().find("|No Product File!    |"), std::string::npos);
    EXPECT_EQ(Screens().find(kMenuTop), std::string::npos);
  }
  std::filesystem::remove_all(outside);
}

TEST_F(MainMenuSession, EachDigitStartsItsJob) {
  Write("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  const struct {
    char key;
    std::string command;
  } cases[] = {
      {'1', "HL_HHT1.EXE /sn:Start "}, {'2', "HL_HHT2.EXE /sn:Start "}, {'3', "HL_HHT3.EXE /sn:Start "},
      {'4', "HL_HHT4.EXE /sn:Start "}, {'5', "HL_HHT5.EXE /sn:Start "}, {'0', "AisleRun.EXE /sn:Start "},
      {'6', "HL_HHT6.EXE /sn:PreStart "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Without the output of the previous key, the searches below can only match this key's run.
    std::filesystem::remove(disk_ / "screens.txt");
    std::filesystem::remove(disk_ / "trace.txt");
    // The started job is not on the disk: its run waits at "Job not found".
    EXPECT_EQ(RunMenu(std::string("key x\nkey ") + c.key + "\n"), 124);
    EXPECT_NE(TraceText().find("engine run link #9, go to node [Collect]\n"), std::string::npos);
    // The menu has to end with status 0 and the start of the job has to follow directly; the blank
    // that ends each command is part of the match.
    EXPECT_NE(TraceText().find("exit 0\nrun taskel.exe " + c.command + "\n"), std::string::npos);
    std::string screens = Screens();
    EXPECT_NE(screens.find(kMenuTop + std::string("|                    |\n|1 Order             |\n"
                                                  "|2 Goods Inwards     |\n|3 Stock Count       |\n"
                                                  "|4 Product Select    |\n|5 Price Check       |\n")),
              std::string::npos);
  }
}

TEST_F(MainMenuSession, F4LeadsBackToTheTitleAndOtherKeysShowTheMenuAgain) {
  Write("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  EXPECT_EQ(RunMenu("key x\nkey 7\nkey F1\nkey ENTER\nkey F4\n"), 124);
  std::string trace = TraceText();
  // One for each of 7, F1 and ENTER.
  EXPECT_EQ(Count(trace, "engine run link #8, go to node [Collect]\n"), 3u);
  EXPECT_NE(trace.find("key 0x89\nengine run link #2, go to node [MainMenu]\n"), std::string::npos);
  // The single run line is the start of the menu itself.
  EXPECT_EQ(Count(trace, "run taskel.exe"), 1u);  // no job was started
  EXPECT_EQ(LastScreen(), kTitle);
}

// The script tests beside the job (tests/*.pdt, run by ctest) pass; one
// expectation changed makes pdt fail with status 1, naming the line.
TEST_F(MainMenuSession, ScriptTestFailsClearlyWhenAnExpectationChanges) {
  std::filesystem::path tests = std::filesystem::path(__FILE__).parent_path() / "tests";
  std::string script = Read(tests / "main_menu.pdt");
  ASSERT_FALSE(script.empty());
  Write("ProdFile.csv", Read(tests / "main_menu.disk" / "ProdFile.csv"));
  // The unchanged script has to pass first, so that the later failure can only come from the
  // altered line.
  EXPECT_EQ(RunMenu(script), 0) << ErrorText();
  size_t at = script.find("expect row 6 5 Price Check");
  ASSERT_NE(at, std::string::npos);
  // 26 is the length of the text searched for; the replacement is one character shorter.
  script.replace(at, 26, "expect row 6 5 Price Chek");
  int line = 1 + static_cast<int>(std::count(script.begin(), script.begin() + static_cast<long>(at), '\n'));
  EXPECT_EQ(RunMenu(script), 1);
  // The message quotes the row as all 20 cells, hence the seven blanks after the 13 characters of
  // text.
  EXPECT_NE(ErrorText().find("pdt: script line " + std::to_string(line) +
                             ": expect row 6 5 Price Chek\n  failed: row 6 is \"5 Price Check       \"\n"),
            std::string::npos)
      << ErrorText();
}

}  // namespace
}  // namespace terminal::testing
