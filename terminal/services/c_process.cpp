// exit and _exit, and the DOS calls bdos, intdos and int86.
#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/dos_calls.h"

namespace engine {
namespace {

// The REGS union of the 16-bit library: ax, bx, cx, dx, si, di, cflag.
DosRegisters ReadRegs(terminal::SegmentView ds, uint16_t at) {
  DosRegisters regs;
  if (at == 0) return regs;
  regs.ax = ds.Word(at);
  regs.bx = ds.Word(static_cast<uint16_t>(at + 2));
  regs.cx = ds.Word(static_cast<uint16_t>(at + 4));
  regs.dx = ds.Word(static_cast<uint16_t>(at + 6));
  regs.si = ds.Word(static_cast<uint16_t>(at + 8));
  regs.di = ds.Word(static_cast<uint16_t>(at + 10));
  return regs;
}

void WriteRegs(terminal::SegmentView ds, uint16_t at, const DosRegisters& regs) {
  if (at == 0) return;
  const uint16_t words[] = {regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, uint16_t{regs.carry}};
  for (uint16_t i = 0; i < 7; ++i) ds.SetWord(static_cast<uint16_t>(at + 2 * i), words[i]);
}

// exit: the exit handlers run, the streams are flushed and closed.
void LibExit(Engine& engine, int16_t status) { engine.Exit(status); }

// _exit: buffered stream data is dropped; the handles close and the
// terminal is put back as on every end of the program.
void LibQuickExit(Engine& engine, int16_t status) {
  engine.c_runtime().streams().EndProgram(false);
  engine.Exit(status);
}

int16_t LibBdos(Engine& engine, int16_t function, uint16_t dx, int16_t al) {
  DosRegisters regs;
  regs.ax = static_cast<uint16_t>(static_cast<uint16_t>(function) << 8 | (static_cast<uint16_t>(al) & 0xFF));
  regs.dx = dx;
  CallDos(engine, regs);
  return regs.ax;
}

// int86 reaches every interrupt vector as CallInterrupt does.
int16_t Interrupt(Engine& engine, int number, uint16_t in, uint16_t out) {
  DosRegisters regs = ReadRegs(engine.ds(), in);
  InvokeInterrupt(engine, static_cast<uint8_t>(number), regs);
  WriteRegs(engine.ds(), out, regs);
  return static_cast<int16_t>(regs.ax);
}

int16_t LibInt86(Engine& engine, int16_t number, uint16_t in, uint16_t out) {
  return Interrupt(engine, number, in, out);
}

int16_t LibIntdos(Engine& engine, uint16_t in, uint16_t out) { return Interrupt(engine, 0x21, in, out); }

}  // namespace

void BindCProcessFunctions(LibBindings& bindings) {
  bindings.Bind<LibExit>("exit");
  bindings.Bind<LibQuickExit>("_exit");
  bindings.Bind<LibBdos>("bdos");
  bindings.Bind<LibInt86>("int86");
  bindings.Bind<LibIntdos>("intdos");
}

}  // namespace engine
