// Speed of the job code interpreter: three loops (instructions per second,
// every counted instruction one that does work: the add/cmp/jne loop without
// a store, the same loop with a store, a 32-bit counter in memory) and
// host-driven calls of a small event procedure (calls per second), each
// beside the same code under unicorn when it is installed, started and ended
// the same way, and beside the interpreter without its decoded blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terminal/firmware/cpu.h"
#include "terminal/firmware/memory.h"
#include "bench/cpu_loops.h"

#ifdef TASKEL_HAVE_UNICORN
#include "bench/unicorn_machine.h"
#endif

namespace terminal {
namespace {

using namespace bench;

// The event procedure: compares its argument with ten constants and
// returns the answer of the one it equals (or a default), as generated
// event code does; entered through a near call whose return address is the
// trampoline, which far-returns into the host segment.
struct EventProcedure {
  static constexpr uint16_t kTrampoline = 0x004F;
  static constexpr uint16_t kEntry = 0x0058;
  static constexpr int kConstants = 10;
  Code code;

  EventProcedure() {
    while (code.here() < kTrampoline) code.Bytes({0x90});
    code.Bytes({0xB9}).Word(kHostSegment).Bytes({0x51})  // mov cx,host; push cx
        .Bytes({0xB9}).Word(kHostReturnPoint).Bytes({0x51})  // mov cx,return; push cx
        .Bytes({0xCB});                                 // retf
    while (code.here() < kEntry) code.Bytes({0x90});
    code.Bytes({0x55})                                  // push bp
        .Bytes({0x89, 0xE5});                           // mov bp,sp
    std::vector<uint16_t> to_end;
    for (int i = 0; i < kConstants; ++i) {
      code.Bytes({0x81, 0x7E, 0x04}).Word(Key(i));      // cmp word [bp+4],key
      uint16_t skip = code.here() + 2;
      code.Bytes({0x75, 0x00})                          // jne next
          .Bytes({0x90, 0x90, 0x90})                    // nop x3
          .Bytes({0xB8}).Word(Answer(i));               // mov ax,answer
      to_end.push_back(code.Near(0xE9));                // jmp end
      code.PatchShort(skip, code.here());
    }
    code.Bytes({0xB8}).Word(0xFFFF);                    // mov ax,-1
    for (uint16_t jump : to_end) code.Patch(jump, code.here());
    code.Bytes({0x5D})                                  // pop bp
        .Bytes({0xC3});                                 // ret
  }
  static uint16_t Key(int i) { return static_cast<uint16_t>(1000 + 7 * i); }
  static uint16_t Answer(int i) { return static_cast<uint16_t>(i + 1); }
  // The arguments of successive calls: every key and one that matches none.
  static uint16_t Argument(uint64_t call) {
    int i = static_cast<int>(call % (kConstants + 1));
    return i == kConstants ? 0 : Key(i);
  }
};

class NoHost : public Cpu::HostInterface {
 public:
  void HostInterrupt(Cpu&, uint8_t, uint16_t) override {}
};

struct Machine {
  Memory memory;
  NoHost host;
  Cpu cpu{memory, kHostSegment, host};

  explicit Machine(const Code& code) {
    memory.Write(kCodeSegment, 0, code.bytes());
    Registers& regs = cpu.regs();
    regs.ds = regs.ss = kDataSegment;
    regs.sp = kStackTop;
  }
};

// Runs `loop` from a far call of the host; the frame word [bp+4] holds 1.
void RunInterpreterLoop(benchmark::State& state, const Loop& loop, bool decode_blocks = true) {
  Machine machine(loop.code);
  machine.cpu.DecodeBlocks(decode_blocks);
  Registers& regs = machine.cpu.regs();
  uint64_t counted = 0;
  for (auto _ : state) {
    machine.cpu.Push(kHostSegment);
    machine.cpu.Push(kHostReturnPoint);
    regs.bp = regs.sp;
    machine.memory.SetWord(kDataSegment, static_cast<uint16_t>(regs.bp + 4), kStep);
    regs.cs = kCodeSegment;
    regs.ip = 0;
    uint64_t steps = machine.cpu.steps();
    StopReason stop = machine.cpu.Run();
    // The same count as under unicorn, and the final far return.
    if (stop != StopReason::kHostReturn || machine.cpu.steps() - steps != loop.instructions + 1 ||
        regs.ax != loop.final_ax) {
      state.SkipWithError("loop failed");
      break;
    }
    counted += loop.instructions;
  }
  state.SetItemsProcessed(static_cast<int64_t>(counted));
}

void BM_InterpreterStoreFreeLoop(benchmark::State& state) { RunInterpreterLoop(state, StoreFreeLoop()); }
BENCHMARK(BM_InterpreterStoreFreeLoop);
void BM_InterpreterStoreLoop(benchmark::State& state) { RunInterpreterLoop(state, StoreLoop()); }
BENCHMARK(BM_InterpreterStoreLoop);
void BM_InterpreterCounterLoop(benchmark::State& state) { RunInterpreterLoop(state, CounterLoop()); }
BENCHMARK(BM_InterpreterCounterLoop);
void BM_SteppingStoreFreeLoop(benchmark::State& state) { RunInterpreterLoop(state, StoreFreeLoop(), false); }
BENCHMARK(BM_SteppingStoreFreeLoop);

void RunInterpreterEventCall(benchmark::State& state, bool decode_blocks) {
  EventProcedure procedure;
  Machine machine(procedure.code);
  Cpu& cpu = machine.cpu;
  cpu.DecodeBlocks(decode_blocks);
  Registers& regs = cpu.regs();
  uint64_t call = 0;
  for (auto _ : state) {
    cpu.Push(EventProcedure::Argument(call++));
    cpu.Push(EventProcedure::kTrampoline);
    regs.cs = kCodeSegment;
    regs.ip = EventProcedure::kEntry;
    StopReason stop = cpu.Run();
    cpu.Pop();
    benchmark::DoNotOptimize(regs.ax);
    if (stop != StopReason::kHostReturn) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_InterpreterEventCall(benchmark::State& state) { RunInterpreterEventCall(state, true); }
BENCHMARK(BM_InterpreterEventCall);
// The same calls with every instruction decoded as it runs: the interpreter
// without its decoded blocks, as the reference for their cost on short calls.
void BM_SteppingEventCall(benchmark::State& state) { RunInterpreterEventCall(state, false); }
BENCHMARK(BM_SteppingEventCall);

#ifdef TASKEL_HAVE_UNICORN

void RunUnicornLoop(benchmark::State& state, const Loop& loop) {
  UnicornMachine machine(loop.code);
  if (!machine.ok()) state.SkipWithError("unicorn failed");
  uint64_t counted = 0;
  for (auto _ : state) {
    // The far return frame and the frame word, as for the interpreter.
    machine.WriteWord(kDataSegment, kStackTop - 2, kHostSegment);
    machine.WriteWord(kDataSegment, kStackTop - 4, kHostReturnPoint);
    machine.WriteWord(kDataSegment, kStackTop, kStep);
    machine.SetReg(UC_X86_REG_SP, kStackTop - 4);
    machine.SetReg(UC_X86_REG_BP, kStackTop - 4);
    if (!machine.Run(0, Linear(kCodeSegment, loop.end)) || machine.Reg(UC_X86_REG_AX) != loop.final_ax) {
      state.SkipWithError("loop failed");
      break;
    }
    counted += loop.instructions;
  }
  state.SetItemsProcessed(static_cast<int64_t>(counted));
}

void BM_UnicornStoreFreeLoop(benchmark::State& state) { RunUnicornLoop(state, StoreFreeLoop()); }
BENCHMARK(BM_UnicornStoreFreeLoop);
void BM_UnicornStoreLoop(benchmark::State& state) { RunUnicornLoop(state, StoreLoop()); }
BENCHMARK(BM_UnicornStoreLoop);
void BM_UnicornCounterLoop(benchmark::State& state) { RunUnicornLoop(state, CounterLoop()); }
BENCHMARK(BM_UnicornCounterLoop);

void BM_UnicornEventCall(benchmark::State& state) {
  EventProcedure procedure;
  UnicornMachine machine(procedure.code);
  if (!machine.ok()) state.SkipWithError("unicorn failed");
  uint64_t call = 0;
  for (auto _ : state) {
    machine.WriteWord(kDataSegment, kStackTop - 2, EventProcedure::Argument(call++));
    machine.WriteWord(kDataSegment, kStackTop - 4, EventProcedure::kTrampoline);
    machine.SetReg(UC_X86_REG_SP, kStackTop - 4);
    if (!machine.Run(EventProcedure::kEntry, Linear(kHostSegment, kHostReturnPoint))) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(machine.Reg(UC_X86_REG_AX));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UnicornEventCall);

#endif  // TASKEL_HAVE_UNICORN

}  // namespace
}  // namespace terminal
