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
};

}  // namespace terminal
