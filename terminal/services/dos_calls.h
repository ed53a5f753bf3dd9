// INT 21h as job code reaches it through bdos, intdos and int86 (and the
// other interrupts that int86 and CallInterrupt reach): the DOS
// functions that the terminal's firmware services provide, at the register
// level. Pointers (DS:DX, ES:DI) address the engine's data segment.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

struct DosRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
};

// Runs the function in AH: 36h (free space), 3Ch to 42h (files, including
// the seek services AL = 3 to 8 of 42h), 4Ch (end of program) and 56h
// (rename) here, every other one by the firmware's INT 21h (console, drive,
// version, date and time, the terminal's own functions), which answers a
// function it does not offer with carry and AX = 1, as DOS does.
void CallDos(Engine& engine, DosRegisters& regs);

// Interrupt `number` as CallInterrupt and int86 reach it: INT 21h as
// CallDos, the engine's own INT 60h to 62h not at all (carry set, the
// registers unchanged), every other vector by the firmware's service of it.
void InvokeInterrupt(Engine& engine, uint8_t number, DosRegisters& regs);
// Whether InvokeInterrupt reaches a service for interrupt `number`.
bool InterruptServed(uint8_t number);

}  // namespace engine
