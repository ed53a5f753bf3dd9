// One loop of job code forms (bench/cpu_loops.h) run REPEATS times as a
// whole process: by the interpreter, by unicorn, or as the same instructions
// in native code, so that compare.sh times the three as processes beside
// each other. Checks the loop's result after every run; prints the
// instructions run.
//
//   cpu_loop interpreter|unicorn|native SHAPE REPEATS
//   SHAPE: register, bp-operand, data-store, bp-load-store, data-load-store,
//          counter, call
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/cpu_loops.h"
#include "terminal/firmware/cpu.h"
#include "terminal/firmware/memory.h"
#ifdef TASKEL_HAVE_UNICORN
#include "bench/unicorn_machine.h"
#endif

namespace terminal::bench {
namespace {

// Looks up a loop by name, builds its job code once, and runs that code or its native twin REPEATS
// times. The engine runners set stack and registers anew before each repeat and compare the AX
// left behind with loop.final_ax. The first mismatch ends the run with exit status 1; a wrong
// argument count, engine or loop name gives 2.
struct Shape {
  const char* name;
  Loop (*build)();
  uint16_t (*native)();  // the same instructions on the host, the loop's AX
};

// The native loops: the same instructions on 16-bit host registers, memory
// operands in a frame on the host's stack.
uint16_t NativeRegister() {
  uint16_t cx = kLoopIterations;
  asm volatile("1: sub $1, %w0\n\tjne 1b" : "+r"(cx) : : "cc");
  // The loop falls through only when cx is 0, so the sum comes to kLoopIterations.
  return kLoopIterations + cx;
}
uint16_t NativeBpOperand() {
  volatile uint16_t frame[4] = {0, 0, kStep, 0};
  uint16_t ax = 0;
  // 4(%1) is frame[2], so ax grows by kStep. The exit test is for equality: with a step of 2, a
  // limit of 10 ends after five passes, while 9 would never match. The asm is given just the
  // frame's address, so the memory clobber tells the compiler that the contents matter.
  asm volatile("1: add 4(%1), %w0\n\tcmp %2, %w0\n\tjne 1b"
               : "+r"(ax) : "r"(frame), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}
uint16_t NativeDataStore() {
  volatile uint16_t frame[4] = {0, 0, kStep, 0};
  volatile uint16_t counter = 0;
  uint16_t ax = 0;
  // The sum stays in ax; counter is written on each pass and never read back.
  asm volatile("1: add 4(%1), %w0\n\tmov %w0, (%2)\n\tcmp %3, %w0\n\tjne 1b"
               : "+r"(ax) : "r"(frame), "r"(&counter), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}
uint16_t NativeBpLoadStore() {
  volatile uint16_t frame[4] = {0, 0, 0, kStep};  // bp = frame + 1: [bp-2] is frame[0], [bp+4] frame[3]
  uint16_t ax = 0;
  // Here the sum lives in memory: each pass loads what the pass before stored in frame[0].
  asm volatile("movw $0, -2(%1)\n"
               "1: mov -2(%1), %w0\n\tadd 4(%1), %w0\n\tmov %w0, -2(%1)\n\tcmp %2, %w0\n\tjne 1b"
               : "+r"(ax) : "r"(frame + 1), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}
uint16_t NativeDataLoadStore() {
  volatile uint16_t frame[4] = {0, 0, kStep, 0};
  volatile uint16_t counter = 0;
  uint16_t ax = 0;
  asm volatile("movw $0, (%2)\n"
               "1: mov (%2), %w0\n\tadd 4(%1), %w0\n\tmov %w0, (%2)\n\tcmp %3, %w0\n\tjne 1b"
               : "+r"(ax) : "r"(frame), "r"(&counter), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}
uint16_t NativeCounter() {
  volatile uint16_t frame[4] = {0, 0, 0, 0};  // [bp-6], [bp-4], [bp-2] at frame[0..2], bp = frame + 3
  volatile uint16_t counter = 0;
  uint16_t ax = 0, dx = 0;
  // A 32-bit add of 1 in two halves: the low words set the carry and adc takes it into the high
  // word. The movs between them leave the flags alone; an instruction there that changed the carry
  // would break the sum.
  asm volatile("movw $0, -2(%2)\n\tmovw $1, -4(%2)\n\tmovw $0, -6(%2)\n\tmovw $0, (%3)\n"
               "1: mov (%3), %w0\n\tadd -4(%2), %w0\n\tmov %w0, (%3)\n\tmov -2(%2), %w1\n\t"
               "adc -6(%2), %w1\n\tmov %w1, -2(%2)\n\tcmp %4, %w0\n\tjne 1b"
               : "+r"(ax), "+r"(dx) : "r"(frame + 3), "r"(&counter), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}
// The subroutine lies right behind the loop, so jmp 3f has to step over it. Calls and pushes are
// balanced within each pass, so a single add at label 3 restores rsp.
uint16_t NativeCall() {
  volatile uint16_t frame[4] = {0, 0, kStep, 0};
  uint16_t ax = 0;
  // Below the red zone, as the call pushes on the host's stack.
  asm volatile("sub $128, %%rsp\n"
               "1: call 2f\n\tcmp %2, %w0\n\tjne 1b\n\tjmp 3f\n"
               "2: push %%rbp\n\tmov %%rsp, %%rbp\n\tadd 4(%1), %w0\n\tpop %%rbp\n\tret\n"
               "3: add $128, %%rsp"
               : "+r"(ax) : "r"(frame), "i"(kLoopIterations) : "cc", "memory");
  return ax;
}

constexpr Shape kShapes[] = {
    {"register", RegisterLoop, NativeRegister},
    {"bp-operand", StoreFreeLoop, NativeBpOperand},
    {"data-store", StoreLoop, NativeDataStore},
    {"bp-load-store", BpLoadStoreLoop, NativeBpLoadStore},
    {"data-load-store", DataLoadStoreLoop, NativeDataLoadStore},
    {"counter", CounterLoop, NativeCounter},
    {"call", CallLoop, NativeCall},
};

class NoHost : public Cpu::HostInterface {
 public:
  void HostInterrupt(Cpu&, uint8_t, uint16_t) override {}
};

bool RunInterpreter(const Loop& loop, long repeats) {
  Memory memory;
  NoHost host;
  Cpu cpu(memory, kHostSegment, host);
  memory.Write(kCodeSegment, 0, loop.code.bytes());
  Registers& regs = cpu.regs();
  regs.ds = regs.ss = kDataSegment;
  for (long i = 0; i < repeats; ++i) {
    regs.sp = kStackTop;
    // Builds the frame of a far call: with sp starting at T, the segment goes to T-2 and the
    // offset to T-4, bp becomes T-4, and the argument at bp+4 is the word at T.
    cpu.Push(kHostSegment);
    cpu.Push(kHostReturnPoint);
    regs.bp = regs.sp;
    memory.SetWord(kDataSegment, static_cast<uint16_t>(regs.bp + 4), kStep);
    // Comes after the pushes, which need sp as a stack pointer; bp still marks the frame.
    if (loop.sp_passes) regs.sp = kLoopIterations;
    regs.cs = kCodeSegment;
    regs.ip = 0;
    if (cpu.Run() != StopReason::kHostReturn || regs.ax != loop.final_ax) return false;
  }
  return true;
}

#ifdef TASKEL_HAVE_UNICORN
bool RunUnicorn(const Loop& loop, long repeats) {
  UnicornMachine machine(loop.code);
  if (!machine.ok()) return false;
  for (long i = 0; i < repeats; ++i) {
    // The same frame as in RunInterpreter, written by address instead of pushed.
    machine.WriteWord(kDataSegment, kStackTop - 2, kHostSegment);
    machine.WriteWord(kDataSegment, kStackTop - 4, kHostReturnPoint);
    machine.WriteWord(kDataSegment, kStackTop, kStep);
    machine.SetReg(UC_X86_REG_SP, loop.sp_passes ? kLoopIterations : kStackTop - 4);
    machine.SetReg(UC_X86_REG_BP, kStackTop - 4);
    // The run is given an end address, the linear form of loop.end, where the interpreter reports
    // a stop reason.
    if (!machine.Run(0, Linear(kCodeSegment, loop.end)) || machine.Reg(UC_X86_REG_AX) != loop.final_ax) return false;
  }
  return true;
}
#endif

}  // namespace
}  // namespace terminal::bench

int main(int argc, char** argv) {
  using namespace terminal::bench;
  if (argc != 4) {
    std::fprintf(stderr, "usage: cpu_loop interpreter|unicorn|native SHAPE REPEATS\n");
    return 2;
  }
  const std::string engine = argv[1];
  const long repeats = std::atol(argv[3]);
  for (const Shape& shape : kShapes) {
    if (std::strcmp(shape.name, argv[2]) != 0) continue;
    const Loop loop = shape.build();
    bool ok = false;
    if (engine == "interpreter") {
      ok = RunInterpreter(loop, repeats);
    } else if (engine == "native") {
      ok = true;
      // After a wrong result && skips the remaining calls.
      for (long i = 0; i < repeats; ++i) ok = ok && shape.native() == loop.final_ax;
    } else if (engine == "unicorn") {
#ifdef TASKEL_HAVE_UNICORN
      ok = RunUnicorn(loop, repeats);
#else
      std::fprintf(stderr, "cpu_loop: built without unicorn\n");
      return 2;
#endif
    } else {
      std::fprintf(stderr, "cpu_loop: unknown engine %s\n", argv[1]);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "cpu_loop: the %s loop gave a wrong result under %s\n", argv[2], argv[1]);
      return 1;
    }
    // Widened before multiplying: 300,000 instructions times 20,000 repeats make 6,000,000,000,
    // which does not fit in 32 bits.
    std::printf("%llu\n", static_cast<unsigned long long>(loop.instructions) * static_cast<unsigned long long>(repeats));
    return 0;
  }
  std::fprintf(stderr, "cpu_loop: unknown loop %s\n", argv[2]);
  return 2;
}
