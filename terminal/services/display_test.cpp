/*
 * Checks the screen services on a simulated device whose rows and cursor can be read back. The
 * fixture loads a job and covers the screen with dots, so a cell that a service should have left
 * alone still shows one. Some tests call the services directly, others go through CallLib with
 * argument words and data segment addresses, as a job would. The expected rows assume the 20 by 8
 * geometry of font 1 until a test selects font 0.
 */
#include "terminal/services/display.h"

#include <gtest/gtest.h>

#include "engine/core/job_struct.h"
#include "terminal/services/font.h"
#include "testing/device_engine_test_support.h"
#include "testing/lib_test_support.h"

namespace engine::testing {
namespace {

class Display : public DeviceEngineTest {
 protected:
  void SetUp() override {
    LoadJob();
    FillScreen('.');
  }
};

struct FillCase {
  const char* what;
  int row, column;
  char ch;
  int count, width;
  std::vector<std::pair<int, std::string>> rows;  // rows that change
};

// The table covers clipping at the row end (a count of -1, 8 or 300 stops there), fields that run
// on into the next row, and requests that draw nothing. An empty `rows` marks the latter.
TEST_F(Display, FillFieldAndFillRow) {
  const std::string dots(20, '.');
  const FillCase cases[] = {
      {"row to its end", 0, 15, '-', -1, 0, {{0, "...............-----"}}},
      {"count beyond the row", 0, 15, '-', 8, 0, {{0, "...............-----"}}},
      {"two rows blanked", 3, 0, ' ', 40, 40, {{3, std::string(20, ' ')}, {4, std::string(20, ' ')}}},
      {"padded field", 2, 4, '*', 3, 10, {{2, "....***       ......"}}},
      {"count 0", 1, 0, '#', 0, 5, {}},
      {"row 8", 8, 0, '#', 5, 5, {}},
      {"column 20", 0, 20, '#', 5, 5, {}},
      {"negative row", -1, 0, '#', 5, 5, {}},
      {"count above 250", 5, 18, '=', 300, 0, {{5, "..................=="}}},
      {"last row does not scroll", 7, 0, '#', -1, 0, {{7, std::string(20, '#')}}},
      {"width past the screen's end", 7, 10, 'x', 5, 30, {{7, "..........xxxxx     "}}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    FillScreen('.');
    // No case starts at row 1, column 1, so a cursor still found there proves that the call
    // returned without moving it.
    device_.screen().SetCursor({1, 1});
    FillField(engine_, c.row, c.column, static_cast<uint8_t>(c.ch), c.count, c.width);
    for (int row = 0; row < 8; ++row) {
      std::string expected = dots;
      for (const auto& [changed, text] : c.rows) {
        if (changed == row) expected = text;
      }
      EXPECT_EQ(Row(row), expected) << "row " << row;
    }
    // A fill that draws leaves the cursor at the start of the field, not behind it; callers can
    // print there at once.
    bool drew = !c.rows.empty();
    terminal::CursorPos expected_cursor = drew ? terminal::CursorPos{c.row, c.column} : terminal::CursorPos{1, 1};
    EXPECT_EQ(Cursor(), expected_cursor);
    EXPECT_TRUE(device_.screen().cursor_shown());
  }
}

TEST_F(Display, FillRowNeverPassesTheRowEnd) {
  // Only 10 cells are left from column 10, so 5 of the 15 characters are dropped instead of
  // wrapping into row 3.
  FillRow(engine_, 2, 10, '+', 15);
  EXPECT_EQ(Row(2), "..........++++++++++");
  EXPECT_EQ(Row(3), std::string(20, '.'));
}

TEST_F(Display, ClearToEndFollowsTheGeometry) {
  ClearToEnd(engine_, 5, 3);
  EXPECT_EQ(Row(4), std::string(20, '.'));
  EXPECT_EQ(Row(5), "..." + std::string(17, ' '));
  EXPECT_EQ(Row(7), std::string(20, ' '));

  // After the switch the same service must work with 16 columns: from column 5 it blanks 16 - 5 =
  // 11 cells, and row 3 is the last.
  SetFont(engine_, 0);
  EXPECT_EQ(JobStructByte(engine_, kStructColumns), 16);
  EXPECT_EQ(JobStructByte(engine_, kStructRows), 4);
  FillScreen('.');
  ClearToEnd(engine_, 1, 5);
  EXPECT_EQ(Row(0), std::string(16, '.'));
  EXPECT_EQ(Row(1), "....." + std::string(11, ' '));
  EXPECT_EQ(Row(3), std::string(16, ' '));
}

TEST_F(Display, SetFontWithAnUnknownNumberChangesNothing) {
  SetFont(engine_, 2);
  EXPECT_EQ(JobStructByte(engine_, kStructColumns), 20);
  EXPECT_EQ(JobStructByte(engine_, kStructFont), 1);
  EXPECT_EQ(device_.screen().font(), 1);
}

TEST_F(Display, CursorServicesClearThePendingLeadByte) {
  const std::vector<std::function<void()>> services = {
      [&] { SetCursorPos(engine_, 3, 4); }, [&] { GetCursorPos(engine_); }, [&] { ClearScreen(engine_); },
      [&] { NewLine(engine_); }};
  for (const auto& service : services) {
    // The byte is set again before each service, so that one service's clearing cannot hide that
    // another leaves it.
    engine_.display_state().pending_lead_byte = 0xB0;
    service();
    EXPECT_EQ(engine_.display_state().pending_lead_byte, 0);
  }
  SetCursorPos(engine_, 6, 7);
  // The row is in the high byte and the column in the low byte.
  EXPECT_EQ(GetCursorPos(engine_), 6 * 256 + 7);
}

TEST_F(Display, PrintAtCutsItsTextAt1032Characters) {
  terminal::SegmentView ds = engine_.ds();
  ds.WriteText(0x5400, "%s");
  ds.WriteText(0x5410, std::string(2000, 'a'));
  uint32_t count = CallLib(engine_, "PrintAt", {2, 0, 0x5400, 0x5410});
  // The count is in the low word of the result, hence the mask. The text itself stays in the
  // scratch buffer, where its length is checked too.
  EXPECT_EQ(count & 0xFFFF, 1032u);
  EXPECT_EQ(ds.TextLength(kScratchBuffer), 1032);

  ds.WriteText(0x5400, "n=%d %s");
  ds.WriteText(0x5410, "ok");
  // The text is "n=42 ok", 7 characters.
  EXPECT_EQ(CallLib(engine_, "PrintAt", {1, 3, 0x5400, 42, 0x5410}) & 0xFFFF, 7u);
}

TEST_F(Display, PrintAtWritesAtItsPosition) {
  ClearScreen(engine_);
  terminal::SegmentView ds = engine_.ds();
  ds.WriteText(0x5400, "Qty %d");
  CallLib(engine_, "PrintAt", {3, 5, 0x5400, 12});
  EXPECT_EQ(Row(3), "     Qty 12         ");
}

TEST_F(Display, GlyphsRoundTripThroughTheDisplayService) {
  terminal::SegmentView ds = engine_.ds();
  const std::vector<uint8_t> small = {1, 2, 3, 4, 5, 6};
  ds.Write(0x5400, small);
  CallLib(engine_, "SetGlyph", {1, 0x41, 0x5400});
  CallLib(engine_, "GetGlyph", {1, 0x41, 0x5500});
  std::vector<uint8_t> back(6);
  ds.Read(0x5500, back);
  EXPECT_EQ(back, small);
  // Font 0 moves 16 bytes.
  ds.Fill(0x5500, 0xEE, 32);
  CallLib(engine_, "GetGlyph", {0, 0x41, 0x5500});
  // Byte 15 lost its 0xEE, so the 16th byte was written; byte 16 kept it, so nothing went past the
  // glyph.
  EXPECT_EQ(ds.Byte(0x5500 + 15), 0);
  EXPECT_EQ(ds.Byte(0x5500 + 16), 0xEE);
}

TEST_F(Display, ShowCursorTakesTheLowByte) {
  // 0x100 hides the cursor because its low byte is 0, while 7 shows it like 1.
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {0x100, false}, {7, true}};
  for (auto [flag, shown] : cases) {
    ShowCursor(engine_, flag);
    EXPECT_EQ(device_.screen().cursor_shown(), shown) << flag;
  }
}

}  // namespace
}  // namespace engine::testing
