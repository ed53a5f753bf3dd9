/*
 * Codes that only move the cursor or beep are handled here, the rest go to the video function, and
 * LineFeed serves both LF and the wrap at the right edge.
 */
#include "terminal/device/console_driver.h"

namespace terminal {

void ConsoleDriver::LineFeed() {
  CursorPos pos = screen_.cursor();
  if (pos.row + 1 >= screen_.rows()) {
    // The text moves up and the cursor row stays: with 25 rows, row 24 scrolls since 24 + 1 >= 25.
    screen_.ScrollUp();
    screen_.SetCursor({pos.row, pos.column});
  } else {
    screen_.SetCursor({pos.row + 1, pos.column});
  }
}

void ConsoleDriver::Write(uint8_t ch) {
  CursorPos pos = screen_.cursor();
  switch (ch) {
    case '\r':
      screen_.SetCursor({pos.row, 0});
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (pos.column > 0) screen_.SetCursor({pos.row, pos.column - 1});
      return;
    case 0x07:
      beeper_.Beep(kBellTone, kBellLength);
      return;
    default:
      break;
  }
  video_.WriteChar(ch);
  // The handler may have moved the cursor; the console goes on from where
  // it stands now.
  pos = screen_.cursor();
  if (pos.column + 1 < screen_.columns()) {
    screen_.SetCursor({pos.row, pos.column + 1});
  } else {
    screen_.SetCursor({pos.row, 0});
    LineFeed();
  }
}

}  // namespace terminal
