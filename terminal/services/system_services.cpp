/*
 * Lets a job start a program, raise an interrupt and fetch the system text. Interrupt calls load a
 * register set from words in the data segment, run the interrupt on it and store the results in
 * the same words. The two interrupt bindings differ only in whose words these are: the call's own
 * arguments, or variables the job points at.
 */
#include "terminal/services/system_services.h"

#include <array>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/clock_services.h"
#include "terminal/services/dos_calls.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

constexpr size_t kCommandLimit = 128;

}  // namespace

void RunProgram(Engine& engine, std::string_view command) { engine.firmware().exec.RunNow(command); }

int CallInterruptRegs(Engine& engine, int number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  terminal::SegmentView ds = engine.ds();
  // Same order as `targets` below, since both loops pair them by index.
  const std::array<uint16_t, 4> pointers = {ax, bx, cx, dx};
  // SI and DI as the job left them; the engine's own registers stay as they are.
  DosRegisters regs{.si = engine.cpu().regs().si, .di = engine.cpu().regs().di};
  uint16_t* targets[4] = {&regs.ax, &regs.bx, &regs.cx, &regs.dx};
  // A null pointer loads 0 into its register, and nothing is stored for it afterwards.
  for (size_t i = 0; i < pointers.size(); ++i) *targets[i] = pointers[i] == 0 ? 0 : ds.Word(pointers[i]);
  InvokeInterrupt(engine, static_cast<uint8_t>(number), regs);
  for (size_t i = 0; i < pointers.size(); ++i) {
    if (pointers[i] != 0) ds.SetWord(pointers[i], *targets[i]);
  }
  // SI and DI are only passed in; their values after the call are not handed back.
  return regs.carry ? 1 : 0;
}

uint16_t GetSystemText(Engine& engine, uint16_t buffer) {
  // The scratch buffer is also where SendData builds its packets, so a text left there lasts only
  // until the next packet send.
  uint16_t at = buffer == 0 ? kScratchBuffer : buffer;
  engine.ds().SetByte(at, 0);
  std::string text = engine.firmware().params.SystemText().substr(0, terminal::kMaxSystemText);
  return ReturnServiceText(engine, at, text);
}

namespace {

int16_t LibRunProgram(Engine& engine, uint16_t command) {
  RunProgram(engine, engine.ds().ReadText(command, kCommandLimit));
  // The job gets 1 in every case; the result of the run is not looked at.
  return 1;
}

void LibCallInterrupt(Engine& engine, LibCall& call) {
  // The register values are the job's own argument words, which receive
  // what comes back.
  call.Return(static_cast<uint16_t>(CallInterruptRegs(engine, call.Int(0), call.ArgOffset(1), call.ArgOffset(2),
                                                      call.ArgOffset(3), call.ArgOffset(4))));
}

int16_t LibCallInterruptRegs(Engine& engine, int16_t number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  return static_cast<uint16_t>(
      CallInterruptRegs(engine, number, ax, bx, cx, dx));
}

}  // namespace

void BindSystemLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibRunProgram>("RunProgram");
  bindings.Bind("CallInterrupt", LibCallInterrupt);
  bindings.Bind<LibCallInterruptRegs>("CallInterruptRegs");
  bindings.Bind<GetSystemText>("GetSystemText");
}

}  // namespace engine
