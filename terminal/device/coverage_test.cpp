// pdt --coverage: a small job's nodes and links, two sessions adding up.
#include "terminal/device/coverage.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

// Link 4 leaves Menu by key 2, which neither script below presses, so it is the one link that
// stays untaken.
constexpr const char* kJob =
    "job T { file \"T.EXE\" }\n"
    "node 1 Menu menu { text \"MENU\" }\n"
    "node 2 Prog program { procedure P }\n"
    "node 3 Done menu { text \"DONE\" }\n"
    "link 1 Menu -> Prog key '1'\n"
    "link 2 Prog -> Done default\n"
    "link 3 Done -> Done key '9'\n"
    "link 4 Menu -> Done key '2'\n"
    "proc P { }\n";

using CoverageSession = PdtSession;

TEST_F(CoverageSession, SessionsAddUpAndTheSummaryNamesWhatNeverRan) {
  ASSERT_TRUE(WriteJob(kJob));
  std::string file = (disk_ / "coverage.json").string();
  // Key 1 takes link 1 to Prog, link 2 follows by default, and key 9 takes link 3 from Done back
  // to Done. Done then waits with the script used up, which gives status 124. Done has run twice
  // by now.
  EXPECT_EQ(Run("key 1\nkey 9\n", {"taskel.exe", "T.EXE"}, {"--coverage", file}), 124);
  EXPECT_EQ(ErrorText(),
            "pdt: status 124: the script ran out while the program waited for input\n"
            "T.EXE: nodes 3 of 3 run, links 3 of 4 taken\n  links never taken:\n    4 Menu -> Done (key '2')\n");
  // The file of the first session is kept, so the counts add up: Menu and Prog 1 + 1 = 2, Done 2 +
  // 1 = 3, and link 3 stays at 1 because key 9 is not pressed again.
  EXPECT_EQ(Run("key 1\n", {"taskel.exe", "T.EXE"}, {"--coverage", file}), 124);
  EXPECT_EQ(Read(file),
            "{\"jobs\": [\n"
            "  {\"job\": \"T.EXE\",\n"
            "   \"nodes\": [\n"
            "    {\"id\": 1, \"name\": \"Menu\", \"runs\": 2},\n"
            "    {\"id\": 2, \"name\": \"Prog\", \"runs\": 2},\n"
            "    {\"id\": 3, \"name\": \"Done\", \"runs\": 3}],\n"
            "   \"links\": [\n"
            "    {\"number\": 1, \"from\": \"Menu\", \"to\": \"Prog\", \"how\": \"key '1'\", \"taken\": 2},\n"
            "    {\"number\": 2, \"from\": \"Prog\", \"to\": \"Done\", \"how\": \"default\", \"taken\": 2},\n"
            "    {\"number\": 3, \"from\": \"Done\", \"to\": \"Done\", \"how\": \"key '9'\", \"taken\": 1},\n"
            "    {\"number\": 4, \"from\": \"Menu\", \"to\": \"Done\", \"how\": \"key '2'\", \"taken\": 0}]}\n"
            "]}\n");
  // A file that is not one is refused before anything runs.
  Write("other.json", "[1, 2]");
  EXPECT_EQ(Run("", {"taskel.exe", "T.EXE"}, {"--coverage", (disk_ / "other.json").string()}), 2);
  EXPECT_EQ(Read(disk_ / "other.json"), "[1, 2]");
}

// Each link never taken is named with its key or condition, as the job
// source writes it.
TEST(Coverage, TheSummaryNamesHowEachLinkIsChosen) {
  // The numbers in each link are its number, from, to, flags and key, followed by the text. A key
  // of -1 with flag 0x08 selects the text form, as for YES.
  const struct {
    engine::ObservedLink link;
    const char* how;
  } cases[] = {
      {{1, 1, 2, 0x08, '1', ""}, "key '1'"},
      {{1, 1, 2, 0x08, 0x86, ""}, "key F1"},
      {{1, 1, 2, 0x08, 0x0D, ""}, "key ENTER"},
      {{1, 1, 2, 0x08, 0xFF, ""}, "key any"},
      {{1, 1, 2, 0x08, 0x9A, ""}, "key 0x9A"},
      {{1, 1, 2, 0x08, -1, "YES"}, "text \"YES\""},
      {{1, 1, 2, 0x10, -1, ""}, "condition"},
      {{1, 1, 2, 0x02, -1, ""}, "success"},
      {{1, 1, 2, 0x04, -1, ""}, "failure"},
      {{1, 1, 2, 0x81, -1, ""}, "default"},
  };
  // A new Coverage per case keeps the summary to one link, and with nothing run both nodes and the
  // link are listed as missed.
  for (const auto& c : cases) {
    Coverage coverage;
    coverage.JobStarted("job.exe", {{1, "A"}, {2, "B"}}, {c.link});
    EXPECT_EQ(coverage.Summary(), "JOB.EXE: nodes 0 of 2 run, links 0 of 1 taken\n  nodes never run: A B\n"
                                  "  links never taken:\n    1 A -> B (" + std::string(c.how) + ")\n");
  }
}

TEST(Coverage, ReadsBackWhatItWritesWithAwkwardNames) {
  Coverage coverage;
  coverage.JobStarted("job.exe", {{1, "A \"quoted\" \\ name"}, {2, "B\x01"}}, {{7, 1, 2}});
  coverage.NodeRun(1);
  coverage.LinkTaken(7);
  Coverage again;
  ASSERT_TRUE(again.Merge(coverage.Json()));
  EXPECT_EQ(again.Json(), coverage.Json());
  EXPECT_EQ(again.jobs().at("JOB.EXE").nodes.at(1).name, "A \"quoted\" \\ name");
  EXPECT_EQ(again.jobs().at("JOB.EXE").links.at(7).taken, 1);
}

}  // namespace
}  // namespace terminal::testing
