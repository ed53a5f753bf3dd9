// The texts of a Western job, written in UTF-8, show on the terminal as
// written: jobgen stores them in ISO 8859-1, the set the terminal shows.
#include <gtest/gtest.h>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

class WesternTextSession : public PdtSession {};

TEST_F(WesternTextSession, AccentedLettersShowAsWritten) {
  EXPECT_EQ(RunJob("job T { file \"T.EXE\" start Menu }\n"
                   "node 1 Menu menu { text \"Men\u00FC\\n\u00A3 5 caf\u00E9\" }\n"
                   "node 2 Back menu { text \"Back\" }\nlink 1 Menu -> Back key F4\n",
                   "expect row 1 \u00A3 5 caf\u00E9\ndump\nquit\n"),
            0)
      << ErrorText();
  // The screen dump, in UTF-8 like the script's lines.
  std::vector<std::string> screen = LastScreen();
  ASSERT_GE(screen.size(), 2u) << Screens();
  EXPECT_TRUE(screen[0].starts_with("Men\u00FC ")) << Screens();
}

}  // namespace
}  // namespace terminal::testing
