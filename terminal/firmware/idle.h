// The idle call (INT 22h): issued once per pass of an input loop so that
// the terminal can do its background work.
#pragma once

namespace terminal {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void IdleCall() = 0;
  // The engine did work that reaches no other service: it started job code
  // or a link selection. A simulator that treats a repeated status poll as
  // a wait for input starts counting again; the terminal does nothing.
  virtual void NoteWork() {}
};

}  // namespace terminal
