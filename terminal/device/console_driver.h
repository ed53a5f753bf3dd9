// Standard output onto the screen, as a DOS console does it: CR to column 0,
// LF to the next row, BS one column left, BEL a beep; every other code is
// drawn through the video write-character function (so that a handler in
// front of it takes part) and moves the cursor on. A character written in
// the last column moves the cursor to the start of the next row at once, and
// a move below the last row scrolls the screen up by one row.
#pragma once

#include <cstdint>

#include "terminal/device/screen.h"
#include "terminal/firmware/beeper.h"
#include "terminal/firmware/video.h"

namespace terminal {

// The beep that BEL sounds.
inline constexpr uint16_t kBellTone = 5;
inline constexpr uint16_t kBellLength = 1;

class ConsoleDriver {
 public:
  // All three must outlive the driver.
  ConsoleDriver(Screen& screen, Video& video, Beeper& beeper) : screen_(screen), video_(video), beeper_(beeper) {}

  void Write(uint8_t ch);

 private:
  void LineFeed();

  Screen& screen_;
  Video& video_;
  Beeper& beeper_;
};

}  // namespace terminal
