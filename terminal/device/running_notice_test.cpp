/*
 * Runs RunningNotice over pairs of elapsed time and stall limit and compares the exact text.
 */
#include "terminal/device/running_notice.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

TEST(RunningNotice, AfterASecondSaysHowLongAndHowToEndIt) {
  // 1.0 still gives no notice, as the threshold itself is excluded; 12.9 shows 12.
  const struct {
    double seconds, stall_limit;
    const char* notice;
  } cases[] = {
      {0.2, 0, ""},
      {1.0, 0, ""},
      {1.4, 0, "job code running 1 s, Ctrl-C ends it"},
      {12.9, 0, "job code running 12 s, Ctrl-C ends it"},
      {3.5, 2.5, "job code running 3 s, Ctrl-C ends it (the stall limit at 2.5 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunningNotice(c.seconds, c.stall_limit), c.notice) << c.seconds;
}

}  // namespace
}  // namespace terminal
