#include "tools/jobgen/job_lint.h"

#include <gtest/gtest.h>

#include <string>

namespace jobgen {
namespace {

// A sound small job: a menu with two keys, a program node with a condition,
// a record written by a link, a run-job node to the other job.
const std::string kBase =
    "job T { file \"T.EXE\" start Menu }\n"
    "var flag word\n"
    "node 1 Menu menu { text \"1 Check\\n2 Leave\" }\n"
    "node 2 Check program { procedure Check }\n"
    "node 3 Value collect { settings { data_type int16 input keypad } }\n"
    "node 4 Leave run_job { job \"OTHER.EXE\" start \"Back\" }\n"
    "link 1 Menu -> Check key '1'\n"
    "link 2 Menu -> Leave key '2'\n"
    "link 3 Check -> Value condition\n"
    "link 4 Check -> Menu default\n"
    "link 5 Value -> Menu default write REC\n"
    "record 2 REC { file \"R.txt\" fields Value }\n"
    "proc Check { flag = 1 }\n"
    "event { on link 3 { if flag == 1 { return 1 } } }\n";
const LintSource kOther = {"other.job",
                           "job OTHER { file \"OTHER.EXE\" }\nnode 1 Back menu { text \"B\" }\n"
                           "node 2 Home run_job { job \"T.EXE\" start \"Spare\" }\nlink 1 Back -> Home key any\n"};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(JobLint, SoundJobHasNoFindings) {
  LintResult result = LintJob({"t.job", kBase}, {kOther});
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.findings.empty()) << result.findings.front();
}

TEST(JobLint, FindsEachPlantedFault) {
  const struct {
    std::string source;
    std::string finding;  // the first line of the only finding
  } cases[] = {
      {Replace(kBase, "event { on link 3 { if flag == 1 { return 1 } } }\n", ""),
       "t.job:9:1: the event procedure does not answer link 3's condition: the link is never taken"},
      {kBase + "node 9 Lost menu { text \"L\" }\nlink 9 Lost -> Menu key any\n",
       "t.job:15:1: no link or goto key leads to node 'Lost' and no other job starts it"},
      {kBase + "node 9 End menu { text \"E\" }\nlink 9 Menu -> End key '9'\n",
       "t.job:15:1: node 'End' has no link out: the job ends after it"},
      {Replace(kBase, "link 2 Menu -> Leave key '2'\n", "link 2 Menu -> Leave key '3'\n"),
       "t.job:3:20: menu 'Menu' offers \"2 Leave\" but no link takes the key '2'"},
      {kBase + "record 3 SPARE { file \"S.txt\" }\n", "t.job:15:1: no link writes record 'SPARE'"},
      {Replace(kBase, "start \"Back\"", "start \"Bak\""), "t.job:6:40: job OTHER.EXE has no node 'Bak' to start at"},
      // Eight rows from the top: the last line feed moves below the screen.
      {kBase + "node 9 Over menu { text \"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n\" screen no_clear }\n"
               "link 9 Menu -> Over key '7'\nlink 10 Over -> Menu key any\n",
       "t.job:15:20: menu 'Over' keeps the screen (no_clear) and its text, printed from the top left corner (row 0), "
       "runs past the last row: the screen scrolls"},
      // Four rows fit from the top, but not after a kept screen of six.
      {kBase + "node 9 Six menu { text \"a\\nb\\nc\\nd\\ne\\nf\" screen keep }\n"
               "node 10 Four menu { text \"w\\nx\\ny\\nz\" screen no_clear }\n"
               "link 9 Menu -> Six key '6'\nlink 10 Six -> Four key any\nlink 11 Four -> Menu key any\n",
       "t.job:16:21: menu 'Four' keeps the screen (no_clear) and its text, printed from the end of menu 'Six' "
       "(row 5), runs past the last row: the screen scrolls"},
      // One entry alone is still an offer.
      {kBase + "node 9 One menu { text \"Scan\\n1 Back\" }\nlink 9 Menu -> One key '9'\n"
               "link 10 One -> Menu key any\n",
       "t.job:15:19: menu 'One' offers \"1 Back\" but no link takes the key '1'"},
  };
  for (const auto& c : cases) {
    LintResult result = LintJob({"t.job", c.source}, {kOther});
    ASSERT_EQ(result.error, "") << c.source;
    ASSERT_EQ(result.findings.size(), 1u) << c.finding << "\n" << (result.findings.empty() ? "" : result.findings[0]);
    EXPECT_EQ(result.findings[0].substr(0, result.findings[0].find('\n')), c.finding);
  }
}

// What looks like a menu's offer is a message's line when nothing else in
// the menu offers a key and no key leaves it by that one; a no_clear menu
// that fits where it starts is fine.
TEST(JobLint, MessagesAndFittingScreensAreNoFindings) {
  const std::string cases[] = {
      kBase + "node 9 Qty menu { text \"Quantity must be\\n1 to 99\" }\n"
              "link 9 Menu -> Qty key '9'\nlink 10 Qty -> Menu key any\n",
      kBase + "node 9 Note menu { text \"1 to 99\\n2 per case\" screen no_clear }\n"
              "link 9 Menu -> Note key '8'\nlink 10 Note -> Menu key '1'\nlink 11 Note -> Menu key '2'\n",
  };
  for (const std::string& source : cases) {
    LintResult result = LintJob({"t.job", source}, {kOther});
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.findings.empty()) << result.findings.front();
  }
}

TEST(JobLint, NolintCommentsAndOtherJobsStartingANode) {
  // The node Spare is started by name from the other job.
  std::string spare = kBase + "node 9 Spare menu { text \"S\" }\nlink 9 Spare -> Menu key any\n";
  EXPECT_TRUE(LintJob({"t.job", spare}, {kOther}).findings.empty());
  EXPECT_EQ(LintJob({"t.job", spare}, {}).findings.size(), 1u);
  std::string meant = kBase + "record 3 SPARE { file \"S.txt\" }   # kept for the PC side: nolint\n";
  EXPECT_TRUE(LintJob({"t.job", meant}, {kOther}).findings.empty());
}

TEST(JobLint, RefusalsOfTheBuilderComeFirst) {
  LintResult result = LintJob({"t.job", kBase + "link 9 Menu -> Nowhere default\n"}, {});
  EXPECT_NE(result.error.find("unknown node 'Nowhere'"), std::string::npos) << result.error;
  EXPECT_TRUE(result.findings.empty());
}

}  // namespace
}  // namespace jobgen
