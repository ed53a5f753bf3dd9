// DOS program execution (INT 21h 4Bh).
#pragma once

#include <string_view>

namespace terminal {

class ProgramExec {
 public:
  virtual ~ProgramExec() = default;
  // Subfunction 03h: runs `command` after this program has ended. False when
  // the command cannot be queued.
  virtual bool RunAfterExit(std::string_view command) = 0;
  // Subfunction 00h: runs `command` now and returns when it has ended. False
  // when DOS refuses it (no such program).
  virtual bool RunNow(std::string_view command) = 0;
};

}  // namespace terminal
