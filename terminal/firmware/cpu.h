// The x86 real-mode processor that runs job code.
//
// It interprets exactly the instruction forms that job files are made of
// (listed in cpu.cpp's decoder, one case per form) with the zero and carry
// flags that their conditional jumps and add-with-carry use. Any other byte at
// CS:IP stops the run with StopReason::kInvalidInstruction, IP left at the
// faulting instruction.
//
// Host code ("the engine") lives in one reserved code segment. Control comes
// back to it in two ways:
// - INT n whose vector (read from the vector table at 0000:n*4) points into
//   the host segment: the CPU pushes flags, CS and IP as a real INT does and
//   calls HostInterrupt with the vector's offset. The handler owns the stack
//   frame from there and leaves CS:IP where the job is to go on.
// - A far return (CB) whose popped CS is the host segment: Run returns
//   StopReason::kHostReturn with IP holding the host offset reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "terminal/firmware/memory.h"

namespace terminal {

class CodeCache;

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0, sp = 0;
  uint16_t cs = 0, ds = 0, ss = 0, es = 0;
  uint16_t ip = 0;
  bool zf = false, cf = false;
  // FLAGS as pushed by INT: bit 0 CF, bit 1 always set, bit 6 ZF.
  uint16_t Flags() const { return static_cast<uint16_t>(0x0002 | (cf ? 0x0001 : 0) | (zf ? 0x0040 : 0)); }
};

enum class StopReason {
  kHostReturn,          // far return into the host segment; regs().ip is the host offset
  kInvalidInstruction,  // bytes at CS:IP are not one of the job code forms
  kStepLimit,           // the step budget given to Run ran out
};

// Why the CPU stands still for its debugger.
enum class DebugStop : uint8_t {
  kBreakpoint,          // CS:IP is a breakpoint
  kRequested,           // RequestStop: a single step done, an interrupt, a watch
  kInvalidInstruction,  // no job code form at CS:IP; Run returns kInvalidInstruction next
};

class Cpu {
 public:
  // A debugger of job code. While one is attached, Run takes an instrumented
  // path that runs one instruction at a time (the fast paths stay as they
  // are without one).
  class Debugger {
   public:
    virtual ~Debugger() = default;
    // The CPU stands before the instruction at CS:IP. Returns when it may go
    // on; registers, memory and breakpoints may have changed, and it may ask
    // for a stop after the next instruction (RequestStop), detach, or throw
    // to end the run (as HostInterface may). The instruction at CS:IP then
    // runs without its breakpoint being looked at again.
    virtual void Stopped(Cpu& cpu, DebugStop why) = 0;
    // After each instruction run under the debugger (and after the lib
    // function that an INT reached): where watches and interrupt requests
    // are looked at.
    virtual void Executed(Cpu& cpu) = 0;
  };

  class HostInterface {
   public:
    virtual ~HostInterface() = default;
    // INT `number` reached host offset `entry`; flags, CS and IP are pushed.
    virtual void HostInterrupt(Cpu& cpu, uint8_t number, uint16_t entry) = 0;
  };

  Cpu(Memory& memory, uint16_t host_segment, HostInterface& host);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Registers& regs() { return regs_; }
  const Registers& regs() const { return regs_; }
  Memory& memory() { return memory_; }
  uint16_t host_segment() const { return host_segment_; }

  // Runs from CS:IP until a stop. `step_limit` counts instructions; 0 means
  // no limit. Exceptions thrown by the host interface pass through, with the
  // registers as they were at the INT.
  StopReason Run(uint64_t step_limit = 0);

  // Instructions executed since construction.
  uint64_t steps() const { return steps_; }

  // On (the default), job code runs as decoded blocks; off, every
  // instruction is decoded as it runs, as a reference for benchmarks.
  void DecodeBlocks(bool on) { decode_blocks_ = on; }

  // The debugger, or nullptr to detach it; it must outlive its attachment.
  void AttachDebugger(Debugger* debugger) { debugger_ = debugger; }
  Debugger* debugger() const { return debugger_; }
  // Breakpoints by linear address of the instruction; they take effect only
  // while a debugger is attached.
  void SetBreakpoint(uint32_t linear) { breakpoints_.insert(linear); }
  void ClearBreakpoint(uint32_t linear) { breakpoints_.erase(linear); }
  void ClearBreakpoints() { breakpoints_.clear(); }
  bool HasBreakpoint(uint32_t linear) const { return breakpoints_.contains(linear); }
  // Stops before the next instruction boundary: asked from Stopped, after
  // the instruction at CS:IP (a single step); from Executed or a host call,
  // before the next one (an interrupt, a watch). Lasts until it is taken.
  void RequestStop() { stop_requested_ = true; }
  bool stop_requested() const { return stop_requested_; }

  // "CS:IP" and the bytes at CS:IP, for the invalid-instruction error.
  std::string DescribeFault() const;

  // Stack helpers on SS:SP for host code.
  void Push(uint16_t value);
  uint16_t Pop();

 private:
  // The dispatch loop over decoded blocks (code_cache.h), used while CS, DS
  // and SS all lie wholly inside the address space. Returns true at a stop,
  // false when the loop must start afresh (after a host interrupt, or when a
  // segment no longer fits); `budget` counts down the steps left. A block
  // longer than the steps left, and an instruction that crosses the end of
  // its segment, are stepped by Interpret.
  bool RunDecoded(uint64_t& budget, StopReason& stop);
  // The interpreter that decodes each instruction as it runs it. kDirect:
  // CS, DS and SS all lie wholly inside the address space, so that their
  // bytes are read straight from Memory::raw() (offset 0xFFFF still wraps
  // through Memory). Returns false when a segment change calls for the other
  // variant.
  template <bool kDirect>
  bool Interpret(uint64_t& budget, StopReason& stop);
  bool SegmentsFit() const;
  // Run with a debugger attached: one instruction at a time, the debugger
  // asked at each boundary.
  StopReason RunDebugged(uint64_t step_limit);

  Memory& memory_;
  uint16_t host_segment_;
  HostInterface& host_;
  Registers regs_;
  uint64_t steps_ = 0;
  bool decode_blocks_ = true;
  std::unique_ptr<CodeCache> code_;
  Debugger* debugger_ = nullptr;
  std::unordered_set<uint32_t> breakpoints_;
  bool stop_requested_ = false;
};

}  // namespace terminal
