// A decompiled job with a changed menu text runs in pdt and shows the text.
#include <gtest/gtest.h>

#include "testing/pdt_test_support.h"
#include "tools/jobgen/decompiler.h"

namespace terminal::testing {
namespace {

// Builds a small job, turns it back into source, edits the menu text there and runs the rebuilt
// job in a terminal session.
class DecompiledJobSession : public PdtSession {};

TEST_F(DecompiledJobSession, AChangedMenuTextShows) {
  std::string err;
  auto job = jobgen::BuildJobFromSource("t.job",
                                        "job T { file \"T.EXE\" }\n"
                                        "node 1 Menu menu { text \"Old text\\n1 Again\" }\n"
                                        "node 2 Count collect {\n"
                                        "  prompt \"Count:\"\n"
                                        "  settings { data_type int16 input keypad length 1, 3 key_options enter_required }\n"
                                        "}\n"
                                        "link 1 Menu -> Count key '1'\nlink 2 Count -> Menu default\n",
                                        &err);
  ASSERT_TRUE(job) << err;
  jobgen::Decompiled decompiled = jobgen::DecompileJob(job->bytes, "T.EXE");
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  std::string source = decompiled.source;
  size_t old_text = source.find("Old text");
  ASSERT_NE(old_text, std::string::npos) << source;
  // The new text is longer than the 8 characters it replaces, so the test also covers job data
  // whose size has changed.
  source.replace(old_text, 8, "A new, longer text");
  ASSERT_TRUE(WriteJob(source));
  // Key 1 takes link 1 to the collect node, and 12 with ENTER takes the default link back, so the
  // new text has to show both on the first and on the second visit to the menu.
  EXPECT_EQ(Run("expect A new, longer text\nkey 1\nexpect Count:\ntype 12\nkey ENTER\nexpect A new, longer text\nquit\n",
                {"taskel.exe", "T.EXE"}),
            0)
      << Read(disk_ / "stderr.txt");
}

}  // namespace
}  // namespace terminal::testing
