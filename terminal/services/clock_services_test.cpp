/*
 * Checks the date and time functions by calling them by name, as a job program would, against a
 * terminal with a settable clock. Each test reads the text back from the data segment and compares
 * the returned offset too.
 */
#include "terminal/services/clock_services.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class ClockServices : public ::testing::Test {
 protected:
  TestTerminal terminal_;  // 7 March 2024, 09:05:00
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

TEST_F(ClockServices, DateStyles) {
  // 0, 1 and 9 have no case of their own and must all give month first.
  const std::pair<int, const char*> cases[] = {
      {0, "03/07/2024"}, {1, "03/07/2024"}, {9, "03/07/2024"}, {2, "07/03/2024"}, {3, "2024/03/07"}};
  for (auto [style, text] : cases) {
    uint32_t at = CallLib(engine_, "GetDateTextAs", {0x5400, static_cast<uint16_t>(style)});
    EXPECT_EQ(at & 0xFFFF, 0x5400u);
    EXPECT_EQ(engine_.ds().ReadText(0x5400), text) << style;
  }
  CallLib(engine_, "GetDateText", {0x5400});
  EXPECT_EQ(engine_.ds().ReadText(0x5400), "03/07/2024");
}

TEST_F(ClockServices, NullBufferGivesTheScratchBuffer) {
  EXPECT_EQ(CallLib(engine_, "GetTimeText", {0}) & 0xFFFF, kScratchBuffer);
  EXPECT_EQ(engine_.ds().ReadText(kScratchBuffer), "09:05:00");
  // Moving the clock between calls shows that the time is read anew and that the scratch buffer is
  // reused.
  terminal_.now = {1999, 12, 31, 23, 59, 58};
  EXPECT_EQ(CallLib(engine_, "GetDateTextAs", {0, 3}) & 0xFFFF, kScratchBuffer);
  EXPECT_EQ(engine_.ds().ReadText(kScratchBuffer), "1999/12/31");
}

}  // namespace
}  // namespace engine::testing
