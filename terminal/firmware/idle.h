// The idle call (INT 22h): issued once per pass of an input loop so that
// the terminal can do its background work.
#pragma once

namespace terminal {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void IdleCall() = 0;
};

}  // namespace terminal
