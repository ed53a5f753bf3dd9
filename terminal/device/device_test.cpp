#include "terminal/device/device.h"

#include <gtest/gtest.h>

#include "testing/device_test_support.h"

namespace terminal::testing {
namespace {

class DeviceTest : public ::testing::Test, public DeviceFixture {};

TEST_F(DeviceTest, ConsoleControlCodes) {
  Print("abc\rX\nY\bZ");
  EXPECT_EQ(Row(0), "Xbc                 ");
  EXPECT_EQ(Row(1), " Z                  ");
  EXPECT_EQ(device_.screen().cursor(), (CursorPos{1, 2}));
  Print("\x07");
  EXPECT_EQ(frontend_.beeps, (std::vector<std::pair<int, int>>{{kBellTone, kBellLength}}));
  // BS at the start of a row stays there.
  Print("\r\b");
  EXPECT_EQ(device_.screen().cursor(), (CursorPos{1, 0}));
}

TEST_F(DeviceTest, LastColumnWrapsAtOnceAndTheLastRowScrolls) {
  Print(std::string(20, 'a'));
  EXPECT_EQ(device_.screen().cursor(), (CursorPos{1, 0}));
  Print("\n\n\n\n\n\nlast row");
  EXPECT_EQ(Row(0), std::string(20, 'a'));
  EXPECT_EQ(Row(7), "last row            ");
  Print("\r\nmore");
  EXPECT_EQ(Row(0), std::string(20, ' '));
  EXPECT_EQ(Row(6), "last row            ");
  EXPECT_EQ(Row(7), "more                ");
  // A row of exactly the screen's width on the last row scrolls as well.
  Print("\r" + std::string(20, 'z'));
  EXPECT_EQ(Row(6), std::string(20, 'z'));
  EXPECT_EQ(device_.screen().cursor(), (CursorPos{7, 0}));
}

TEST_F(DeviceTest, EveryCharacterIsDrawnThroughWriteChar) {
  std::string seen;
  device_.SetWriteCharHandler([&](uint8_t ch) {
    seen.push_back(static_cast<char>(ch));
    device_.DrawChar(static_cast<uint8_t>(ch == 'b' ? 'B' : ch));
  });
  Print("ab\r\nc");
  // CR and LF reach the handler too (a pending lead byte drops), but what
  // it draws for them is not drawn: the console moves the cursor.
  EXPECT_EQ(seen, "ab\r\nc");
  EXPECT_EQ(Row(0), "aB                  ");
  device_.ProgramEnded();  // the program's handler goes with it
  Print("b");
  EXPECT_EQ(Row(1), "cb                  ");
}

TEST_F(DeviceTest, WaitsAreBlockingReadsIdleCallsAndRepeatedPolls) {
  frontend_.keys = {'1', '2', '3', '4'};
  EXPECT_FALSE(device_.KeyReady());                 // one poll: no wait
  EXPECT_FALSE(device_.ReadScan());                 // another status: no wait
  EXPECT_TRUE(frontend_.waits.empty());
  EXPECT_TRUE(device_.KeyReady());                  // the keyboard again: a wait
  EXPECT_EQ(device_.ReadKey(false), '1');
  EXPECT_FALSE(device_.KeyReady());                 // after other work: no wait
  device_.IdleCall();                               // a wait
  EXPECT_EQ(device_.ReadKey(false), '2');
  EXPECT_EQ(device_.ReadKey(false), '3');           // blocks: a wait
  EXPECT_EQ(frontend_.waits, (std::vector<WaitKind>{WaitKind::kPoll, WaitKind::kIdle, WaitKind::kKeyRead}));
  frontend_.keys.clear();
  EXPECT_THROW(device_.ReadKey(true), SessionEnd);
}

TEST_F(DeviceTest, ScansNeedTheScannerOn) {
  // Each read follows other work, so none of them waits.
  auto read = [&] {
    device_.GetCursorPos();
    return device_.ReadScan();
  };
  EXPECT_FALSE(device_.DeliverScan({"123", 1, 0}));
  device_.SetScanner(2);
  EXPECT_EQ(device_.ReadParameter(kReadScannerState), 2);
  EXPECT_TRUE(device_.DeliverScan({"456", 1, 0}));
  EXPECT_FALSE(device_.DeliverScan({"789", 1, 0}));  // one scan is buffered
  std::optional<Scan> scan = read();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->data, "456");
  EXPECT_FALSE(read());
  // Switching off drops a waiting scan.
  EXPECT_TRUE(device_.DeliverScan({"999", 1, 0}));
  device_.SetScanner(0);
  device_.SetScanner(1);
  EXPECT_FALSE(read());
}

TEST_F(DeviceTest, LineInputEditsAndStopsAtItsSize) {
  frontend_.keys = {'a', 'b', '\b', 'c', 'd', 'e', '\r'};
  EXPECT_EQ(device_.ReadLine(3), "ac");
  EXPECT_EQ(Row(0), "ac                  ");
  EXPECT_EQ(frontend_.beeps.size(), 2u);  // d and e did not fit
}

TEST_F(DeviceTest, FontsPagesAndGeometry) {
  Print("hello");
  device_.SelectFont(0);
  EXPECT_EQ(device_.screen().columns(), 16);
  EXPECT_EQ(device_.screen().rows(), 4);
  EXPECT_EQ(Row(0), std::string(16, ' '));
  device_.SetCursorPos({9, 30});
  EXPECT_EQ(device_.GetCursorPos(), (CursorPos{3, 15}));
  device_.SetActivePage(1);
  Print("p1");
  device_.SetActivePage(0);
  EXPECT_EQ(Row(3), std::string(16, ' '));
  device_.SetActivePage(7);
  EXPECT_EQ(device_.screen().active_page(), 0);
}

TEST(ScreenDump, Format) {
  Screen screen;
  screen.SetCursor({0, 0});
  for (int ch : {0x4A, 0x6F, 0x62, 0xE9, 0x10, 0x84}) {
    screen.Put(static_cast<uint8_t>(ch));
    screen.SetCursor({0, screen.cursor().column + 1});
  }
  screen.SetCursor({1, 0});
  screen.ShowCursor(false);
  EXPECT_EQ(RowText(screen, 0), "Job\u00E9\u25BA\u00E4" + std::string(14, ' '));
  screen.SelectFont(0);
  EXPECT_EQ(ScreenPicture(screen), "+----------------+\n" + std::string("|                |\n") +
                                       "|                |\n|                |\n|                |\n" +
                                       "+----------------+\n");
}

}  // namespace
}  // namespace terminal::testing
