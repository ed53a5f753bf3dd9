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

#ifdef TASKEL_HAVE_UNICORN
#include <unicorn/unicorn.h>
#endif

namespace terminal {
namespace {

constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint16_t kDataSegment = 0x2000;  // DS = SS, as job code runs
constexpr uint16_t kHostSegment = 0xF000;
constexpr uint16_t kHostReturnPoint = 0x0100;
constexpr uint16_t kStackTop = 0xF000;
constexpr uint16_t kCounter = 0x0100;  // data word the loop counts in
constexpr uint16_t kLoopIterations = 60000;
constexpr uint16_t kStep = 1;  // the frame word [bp+4] that the loops add

// Little-endian byte emitter with backward and forward relative jumps.
class Code {
 public:
  Code& Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) bytes_.push_back(byte);
    return *this;
  }
  Code& Word(uint16_t word) { return Bytes({static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}); }
  uint16_t here() const { return static_cast<uint16_t>(bytes_.size()); }
  // A short jump's displacement byte to `target`, the jump being 2 bytes long.
  Code& Short(uint8_t opcode, uint16_t target) {
    return Bytes({opcode, static_cast<uint8_t>(target - (here() + 2))});
  }
  // Placeholder of a near jump's displacement; Patch fills it once the
  // target is known.
  uint16_t Near(uint8_t opcode) {
    Bytes({opcode, 0, 0});
    return here();
  }
  void Patch(uint16_t after_jump, uint16_t target) {
    uint16_t displacement = static_cast<uint16_t>(target - after_jump);
    bytes_[after_jump - 2u] = static_cast<uint8_t>(displacement);
    bytes_[after_jump - 1u] = static_cast<uint8_t>(displacement >> 8);
  }
  void PatchShort(uint16_t after_jump, uint16_t target) {
    bytes_[after_jump - 1u] = static_cast<uint8_t>(target - after_jump);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The loops, each ending at a far return, with nothing in them that does no
// work: `instructions` counts every instruction of one run, final far return
// excluded.
struct Loop {
  Code code;
  uint16_t end = 0;  // offset of the final far return
  uint64_t instructions = 0;
  uint16_t final_ax = 0;
};

// add/cmp/jne without a store: AX counts up by the word in the frame.
//   mov ax,0; top: add ax,[bp+4]; cmp ax,N; jne top
Loop StoreFreeLoop() {
  Loop loop;
  loop.code.Bytes({0xB8}).Word(0);                      // mov ax,0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x03, 0x46, 0x04})                    // add ax,[bp+4]
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 3;
  loop.final_ax = kLoopIterations;
  return loop;
}

// The same loop storing AX into data memory on each pass.
Loop StoreLoop() {
  Loop loop;
  loop.code.Bytes({0xB8}).Word(0);                      // mov ax,0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x03, 0x46, 0x04})                    // add ax,[bp+4]
      .Bytes({0xA3}).Word(kCounter)                      // mov [counter],ax
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 4;
  loop.final_ax = kLoopIterations;
  return loop;
}

// A 32-bit counter kept half in data memory, half in the frame, incremented
// with add/adc until the low word reaches the limit, as generated code keeps
// a long: loads, stores and compares of memory on every pass.
Loop CounterLoop() {
  Loop loop;
  Code& code = loop.code;
  code.Bytes({0x55})                                    // push bp
      .Bytes({0x89, 0xE5})                              // mov bp,sp
      .Bytes({0x83, 0xEC, 0x06})                        // sub sp,6
      .Bytes({0xC7, 0x46, 0xFE}).Word(0)                // mov word [bp-2],0 (high word)
      .Bytes({0xC7, 0x46, 0xFC}).Word(1)                // mov word [bp-4],1
      .Bytes({0xC7, 0x46, 0xFA}).Word(0)                // mov word [bp-6],0
      .Bytes({0xC7, 0x06}).Word(kCounter).Word(0);      // mov word [counter],0
  uint16_t top = code.here();
  code.Bytes({0xA1}).Word(kCounter)                     // mov ax,[counter]
      .Bytes({0x03, 0x46, 0xFC})                        // add ax,[bp-4]
      .Bytes({0xA3}).Word(kCounter)                     // mov [counter],ax
      .Bytes({0x8B, 0x56, 0xFE})                        // mov dx,[bp-2]
      .Bytes({0x13, 0x56, 0xFA})                        // adc dx,[bp-6]
      .Bytes({0x89, 0x56, 0xFE})                        // mov [bp-2],dx
      .Bytes({0x3D}).Word(kLoopIterations)              // cmp ax,N
      .Short(0x75, top)                                 // jne top
      .Bytes({0x89, 0xEC})                              // mov sp,bp
      .Bytes({0x5D});                                   // pop bp
  loop.end = code.here();
  code.Bytes({0xCB});                                   // retf
  loop.instructions = 7 + uint64_t{kLoopIterations} * 8 + 2;
  loop.final_ax = kLoopIterations;
  return loop;
}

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

constexpr uint64_t Linear(uint16_t segment, uint16_t offset) { return uint64_t{segment} * 16 + offset; }

// A 16-bit unicorn machine with the whole megabyte mapped and the code in
// place, segments as in Machine.
class UnicornMachine {
 public:
  explicit UnicornMachine(const Code& code) {
    ok_ = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) == UC_ERR_OK &&
          uc_mem_map(uc_, 0, kAddressSpaceSize, UC_PROT_ALL) == UC_ERR_OK &&
          uc_mem_write(uc_, Linear(kCodeSegment, 0), code.bytes().data(), code.bytes().size()) == UC_ERR_OK;
    SetReg(UC_X86_REG_DS, kDataSegment);
    SetReg(UC_X86_REG_SS, kDataSegment);
    SetReg(UC_X86_REG_CS, kCodeSegment);
  }
  ~UnicornMachine() {
    if (uc_ != nullptr) uc_close(uc_);
  }
  UnicornMachine(const UnicornMachine&) = delete;
  UnicornMachine& operator=(const UnicornMachine&) = delete;

  bool ok() const { return ok_; }
  void SetReg(int reg, uint16_t value) { uc_reg_write(uc_, reg, &value); }
  uint16_t Reg(int reg) {
    uint16_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uc_mem_write(uc_, Linear(segment, offset), bytes, 2);
  }
  // Runs from CS:offset until the code reaches `until` (a linear address).
  bool Run(uint16_t offset, uint64_t until) {
    SetReg(UC_X86_REG_CS, kCodeSegment);
    return uc_emu_start(uc_, Linear(kCodeSegment, offset), until, 0, 0) == UC_ERR_OK;
  }

 private:
  uc_engine* uc_ = nullptr;
  bool ok_ = false;
};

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
