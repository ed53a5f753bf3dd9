// The CPU's stops for a debugger: breakpoints, single steps, requests from
// a host call or after an instruction, detaching, and that a run with a
// debugger does what the same run without one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "terminal/firmware/cpu.h"

namespace terminal {
namespace {

constexpr uint16_t kHost = 0xF000;
constexpr uint16_t kCode = 0x1000;
constexpr uint16_t kData = 0x2000;

class Host : public Cpu::HostInterface {
 public:
  void HostInterrupt(Cpu& cpu, uint8_t, uint16_t) override {
    uint16_t ip = cpu.Pop();
    uint16_t cs = cpu.Pop();
    cpu.Pop();
    ++calls;
    if (on_call) on_call(cpu);
    cpu.regs().ax = 0x4242;
    cpu.regs().cs = cs;
    cpu.regs().ip = ip;
  }
  int calls = 0;
  std::function<void(Cpu&)> on_call;
};

// Records each stop as "why@IP" and acts as the test tells it.
class Recorder : public Cpu::Debugger {
 public:
  void Stopped(Cpu& cpu, DebugStop why) override {
    const char* name = why == DebugStop::kBreakpoint ? "break" : why == DebugStop::kRequested ? "stop" : "invalid";
    char text[32];
    std::snprintf(text, sizeof text, "%s@%02X", name, cpu.regs().ip);
    stops.push_back(text);
    if (on_stop) on_stop(cpu);
  }
  void Executed(Cpu& cpu) override {
    ++executed;
    if (on_executed) on_executed(cpu);
  }
  std::vector<std::string> stops;
  int executed = 0;
  std::function<void(Cpu&)> on_stop;
  std::function<void(Cpu&)> on_executed;
};

struct Machine {
  Memory memory;
  Host host;
  Cpu cpu{memory, kHost, host};

  Machine() {
    // A procedure entered as the engine enters one, with a call, a lib call
    // and a store; the trampoline's far return at 0x4F ends the run.
    std::vector<uint8_t> code(0x70, 0x90);
    const uint8_t trampoline[] = {0xB9, 0x00, 0xF0, 0x51, 0xB9, 0x34, 0x12, 0x51, 0xCB};
    std::copy(std::begin(trampoline), std::end(trampoline), code.begin() + 0x4F);
    const std::vector<uint8_t> body = {
        0x55,              // 58 push bp
        0x89, 0xE5,        // 59 mov bp,sp
        0xE8, 0x0A, 0x00,  // 5B call 68
        0xB8, 0x01, 0x10,  // 5E mov ax,0x1001
        0xCD, 0x62,        // 61 int 62h
        0xA3, 0x10, 0x00,  // 63 mov [0x10],ax
        0x5D,              // 66 pop bp
        0xC3,              // 67 ret
        0xB8, 0x07, 0x00,  // 68 mov ax,7
        0xC3,              // 6B ret
    };
    std::copy(body.begin(), body.end(), code.begin() + 0x58);
    memory.Write(kCode, 0, code);
    memory.SetWord(0, 0x62 * 4, 0x0062);
    memory.SetWord(0, 0x62 * 4 + 2, kHost);
    Registers& regs = cpu.regs();
    regs.cs = kCode;
    regs.ds = regs.ss = kData;
    regs.sp = 0x0100;
    cpu.Push(0x004F);
    regs.ip = 0x0058;
  }
  static uint32_t At(uint16_t ip) { return Memory::Linear(kCode, ip); }
};

TEST(CpuDebugger, BreakpointsStopBeforeTheirInstructionAndRunItOnResume) {
  Machine m;
  Recorder debugger;
  m.cpu.AttachDebugger(&debugger);
  m.cpu.SetBreakpoint(Machine::At(0x68));
  m.cpu.SetBreakpoint(Machine::At(0x63));
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"break@68", "break@63"}));
  EXPECT_EQ(m.memory.Word(kData, 0x10), 0x4242);
  EXPECT_EQ(m.cpu.regs().ip, 0x1234);
  // Every instruction of the run, the trampoline's five included.
  EXPECT_EQ(debugger.executed, 15);
  EXPECT_EQ(m.cpu.steps(), 15u);
}

TEST(CpuDebugger, ARequestFromAStopIsASingleStep) {
  Machine m;
  Recorder debugger;
  debugger.on_stop = [&](Cpu& cpu) {
    if (debugger.stops.size() < 4) cpu.RequestStop();
  };
  m.cpu.AttachDebugger(&debugger);
  m.cpu.RequestStop();  // before the first instruction, as pdt --gdb stops
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  // The call is one step into the callee.
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"stop@58", "stop@59", "stop@5B", "stop@68"}));
}

TEST(CpuDebugger, AStepOverALibCallStopsAfterTheInterrupt) {
  Machine m;
  Recorder debugger;
  m.cpu.SetBreakpoint(Machine::At(0x61));
  debugger.on_stop = [&](Cpu& cpu) {
    if (cpu.regs().ip == 0x61) cpu.RequestStop();
  };
  m.cpu.AttachDebugger(&debugger);
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"break@61", "stop@63"}));
  EXPECT_EQ(m.host.calls, 1);
}

// A request made while the lib function runs (pdt's wait for input seeing
// gdb's interrupt) stops right after the interrupt; one made after an
// instruction (a watch that saw its bytes change) before the next one.
TEST(CpuDebugger, RequestsFromTheHostOrAfterAnInstructionStopAtTheNextBoundary) {
  Machine m;
  Recorder debugger;
  m.host.on_call = [](Cpu& cpu) { cpu.RequestStop(); };
  debugger.on_executed = [&](Cpu& cpu) {
    if (m.memory.Word(kData, 0x10) == 0x4242 && cpu.regs().ip == 0x66 && debugger.stops.size() == 1) {
      cpu.RequestStop();
    }
  };
  m.cpu.AttachDebugger(&debugger);
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"stop@63", "stop@66"}));
}

TEST(CpuDebugger, DetachingGoesOnWithoutStops) {
  Machine m;
  Recorder debugger;
  m.cpu.SetBreakpoint(Machine::At(0x5E));
  m.cpu.SetBreakpoint(Machine::At(0x63));
  debugger.on_stop = [&](Cpu& cpu) { cpu.AttachDebugger(nullptr); };
  m.cpu.AttachDebugger(&debugger);
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"break@5E"}));
  EXPECT_EQ(m.memory.Word(kData, 0x10), 0x4242);
  EXPECT_EQ(m.cpu.steps(), 15u);
}

TEST(CpuDebugger, TheStepLimitHoldsUnderTheDebugger) {
  Machine m;
  Recorder debugger;
  m.cpu.AttachDebugger(&debugger);
  EXPECT_EQ(m.cpu.Run(3), StopReason::kStepLimit);
  EXPECT_EQ(m.cpu.regs().ip, 0x68);
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(m.cpu.steps(), 15u);
}

TEST(CpuDebugger, AnInvalidInstructionIsShownToTheDebuggerThenReturned) {
  Machine m;
  m.memory.SetByte(kCode, 0x68, 0xF4);  // hlt: no job code form
  Recorder debugger;
  m.cpu.AttachDebugger(&debugger);
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(debugger.stops, (std::vector<std::string>{"invalid@68"}));
  EXPECT_EQ(m.cpu.regs().ip, 0x68);
}

TEST(CpuDebugger, BreakpointsWithoutADebuggerDoNothing) {
  Machine m;
  m.cpu.SetBreakpoint(Machine::At(0x5E));
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(m.memory.Word(kData, 0x10), 0x4242);
}

}  // namespace
}  // namespace terminal
