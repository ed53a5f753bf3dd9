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
void LibExit(Engine& engine, LibCall& call) { engine.Exit(call.Int(0)); }

// _exit: buffered stream data is dropped; the handles close and the
// terminal is put back as on every end of the program.
void LibQuickExit(Engine& engine, LibCall& call) {
  engine.c_runtime().streams().EndProgram(false);
  engine.Exit(call.Int(0));
}

void LibBdos(Engine& engine, LibCall& call) {
  DosRegisters regs;
  regs.ax = static_cast<uint16_t>(call.Word(0) << 8 | (call.Word(2) & 0xFF));
  regs.dx = call.Word(1);
  CallDos(engine, regs);
  call.Return(regs.ax);
}

// int86 reaches every interrupt vector as CallInterrupt does.
void Interrupt(Engine& engine, LibCall& call, int number, uint16_t in, uint16_t out) {
  DosRegisters regs = ReadRegs(engine.ds(), in);
  InvokeInterrupt(engine, static_cast<uint8_t>(number), regs);
  WriteRegs(engine.ds(), out, regs);
  call.Return(regs.ax);
}

void LibInt86(Engine& engine, LibCall& call) { Interrupt(engine, call, call.Int(0), call.Pointer(1), call.Pointer(2)); }
void LibIntdos(Engine& engine, LibCall& call) { Interrupt(engine, call, 0x21, call.Pointer(0), call.Pointer(1)); }

}  // namespace

void BindCProcessFunctions(LibBindings& bindings) {
  bindings.Bind("exit", LibExit);
  bindings.Bind("_exit", LibQuickExit);
  bindings.Bind("bdos", LibBdos);
  bindings.Bind("int86", LibInt86);
  bindings.Bind("intdos", LibIntdos);
}

}  // namespace engine
