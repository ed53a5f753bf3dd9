#include "terminal/firmware/cpu.h"
#include "testing/cpu_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace terminal {
namespace {

constexpr uint16_t kHostSegment = 0xF000;
constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint16_t kDataSegment = 0x2000;
constexpr uint16_t kStackSegment = 0x3000;  // apart from DS, to catch a wrong default segment

enum class Seg { kData, kStack };
constexpr Seg kDS = Seg::kData;
constexpr Seg kSS = Seg::kStack;

// A memory word; offset 0xFFFF wraps to offset 0 of its segment.
struct Cell {
  Seg seg;
  uint16_t offset;
  uint16_t value;
};

// One instruction: the registers and memory words before it and after it.
// CS, DS and SS are the fixture's and left out of the rows; `before.ip` is
// where the code is placed.
struct FormCase {
  std::vector<uint8_t> code;
  Registers before;
  std::vector<Cell> memory_before;
  Registers after;
  std::vector<Cell> memory_after;
};

std::string Dump(const Registers& r) {
  char text[160];
  std::snprintf(text, sizeof text,
                "ax=%04X bx=%04X cx=%04X dx=%04X si=%04X di=%04X bp=%04X sp=%04X cs=%04X ds=%04X ss=%04X "
                "ip=%04X zf=%d cf=%d",
                r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.sp, r.cs, r.ds, r.ss, r.ip, r.zf, r.cf);
  return text;
}

using testing::Hex;

class RecordingHost : public Cpu::HostInterface {
 public:
  struct Call {
    uint8_t number;
    uint16_t entry;
    uint16_t ip, cs, flags;  // the frame the INT pushed
  };

  // Serves the interrupt as the lib function dispatcher does: takes the
  // frame off the stack, sets AX and returns to the pushed CS:IP.
  void HostInterrupt(Cpu& cpu, uint8_t number, uint16_t entry) override {
    if (fail) throw std::runtime_error("host failed");
    Call call{number, entry, 0, 0, 0};
    call.ip = cpu.Pop();
    call.cs = cpu.Pop();
    call.flags = cpu.Pop();
    calls.push_back(call);
    cpu.regs().ax = 0x4242;
    cpu.regs().cs = call.cs;
    cpu.regs().ip = call.ip;
  }

  std::vector<Call> calls;
  bool fail = false;
};

struct Machine {
  Memory memory;
  RecordingHost host;
  Cpu cpu{memory, kHostSegment, host};

  Machine() {
    Registers& regs = cpu.regs();
    regs.cs = kCodeSegment;
    regs.ds = kDataSegment;
    regs.ss = kStackSegment;
  }
  Registers& regs() { return cpu.regs(); }
  void Load(uint16_t ip, const std::vector<uint8_t>& code) {
    memory.Write(regs().cs, ip, code);
    regs().ip = ip;
  }
  uint16_t SegmentOf(Seg seg) const { return seg == kDS ? kDataSegment : kStackSegment; }
  std::vector<uint8_t> Snapshot(Seg seg) const {
    std::vector<uint8_t> bytes(kSegmentSize);
    memory.Read(SegmentOf(seg), 0, bytes);
    return bytes;
  }
  // Points interrupt `number` at segment:offset.
  void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
    memory.SetWord(0, static_cast<uint16_t>(number * 4), offset);
    memory.SetWord(0, static_cast<uint16_t>(number * 4 + 2), segment);
  }
};

// Runs the case's one instruction and checks every register and every byte
// of DS and SS (only the listed words may change).
void ExpectForm(FormCase c) {
  SCOPED_TRACE(Hex(c.code));
  Machine m;
  for (Registers* r : {&c.before, &c.after}) {
    r->cs = kCodeSegment;
    r->ds = kDataSegment;
    r->ss = kStackSegment;
  }
  m.regs() = c.before;
  for (const Cell& cell : c.memory_before) m.memory.SetWord(m.SegmentOf(cell.seg), cell.offset, cell.value);
  m.Load(c.before.ip, c.code);
  std::vector<uint8_t> expected[2] = {m.Snapshot(kDS), m.Snapshot(kSS)};
  for (const Cell& cell : c.memory_after) {
    std::vector<uint8_t>& bytes = expected[cell.seg == kDS ? 0 : 1];
    bytes[cell.offset] = static_cast<uint8_t>(cell.value);
    bytes[static_cast<uint16_t>(cell.offset + 1)] = static_cast<uint8_t>(cell.value >> 8);
  }

  EXPECT_EQ(m.cpu.Run(1), StopReason::kStepLimit);
  EXPECT_EQ(m.cpu.steps(), 1u);
  EXPECT_EQ(Dump(m.regs()), Dump(c.after));
  EXPECT_TRUE(m.Snapshot(kDS) == expected[0]) << "DS differs";
  EXPECT_TRUE(m.Snapshot(kSS) == expected[1]) << "SS differs";
}

// The same case with both flags the other way, before and after.
FormCase WithFlagsFlipped(FormCase c) {
  for (Registers* r : {&c.before, &c.after}) {
    r->zf = !r->zf;
    r->cf = !r->cf;
  }
  return c;
}

// Forms that neither read nor change ZF and CF.
const FormCase kFlagKeepingCases[] = {
    {{0x50},  // push ax
     {.ax = 0x1234, .sp = 0x0100}, {}, {.ax = 0x1234, .sp = 0x00FE, .ip = 1}, {{kSS, 0x00FE, 0x1234}}},
    {{0x51},  // push cx
     {.cx = 0x2345, .sp = 0x0100}, {}, {.cx = 0x2345, .sp = 0x00FE, .ip = 1}, {{kSS, 0x00FE, 0x2345}}},
    {{0x52},  // push dx
     {.dx = 0x3456, .sp = 0x0100}, {}, {.dx = 0x3456, .sp = 0x00FE, .ip = 1}, {{kSS, 0x00FE, 0x3456}}},
    {{0x53},  // push bx
     {.bx = 0x4567, .sp = 0x0100}, {}, {.bx = 0x4567, .sp = 0x00FE, .ip = 1}, {{kSS, 0x00FE, 0x4567}}},
    {{0x55},  // push bp
     {.bp = 0x5678, .sp = 0x0100}, {}, {.bp = 0x5678, .sp = 0x00FE, .ip = 1}, {{kSS, 0x00FE, 0x5678}}},
    {{0x5D},  // pop bp
     {.sp = 0x00FE}, {{kSS, 0x00FE, 0xBEEF}}, {.bp = 0xBEEF, .sp = 0x0100, .ip = 1}, {}},
    {{0xFF, 0x36, 0x00, 0x02},  // push word [0x0200]
     {.sp = 0x0100}, {{kDS, 0x0200, 0x1111}, {kSS, 0x0200, 0x9999}},
     {.sp = 0x00FE, .ip = 4}, {{kSS, 0x00FE, 0x1111}}},
    {{0xFF, 0x76, 0xFC},  // push word [bp-4]
     {.bp = 0x0110, .sp = 0x0100}, {{kSS, 0x010C, 0x2222}, {kDS, 0x010C, 0x9999}},
     {.bp = 0x0110, .sp = 0x00FE, .ip = 3}, {{kSS, 0x00FE, 0x2222}}},
    {{0xFF, 0x74, 0x06},  // push word [si+6]
     {.si = 0x0300, .sp = 0x0100}, {{kDS, 0x0306, 0x3333}, {kSS, 0x0306, 0x9999}},
     {.si = 0x0300, .sp = 0x00FE, .ip = 3}, {{kSS, 0x00FE, 0x3333}}},
    {{0xFF, 0x34},  // push word [si]
     {.si = 0x0300, .sp = 0x0100}, {{kDS, 0x0300, 0x4444}, {kSS, 0x0300, 0x9999}},
     {.si = 0x0300, .sp = 0x00FE, .ip = 2}, {{kSS, 0x00FE, 0x4444}}},
    {{0xB8, 0x34, 0x12},  // mov ax,0x1234
     {}, {}, {.ax = 0x1234, .ip = 3}, {}},
    {{0xB9, 0x34, 0x12},  // mov cx,0x1234
     {}, {}, {.cx = 0x1234, .ip = 3}, {}},
    {{0xBA, 0x34, 0x12},  // mov dx,0x1234
     {}, {}, {.dx = 0x1234, .ip = 3}, {}},
    {{0xBB, 0x34, 0x12},  // mov bx,0x1234
     {}, {}, {.bx = 0x1234, .ip = 3}, {}},
    {{0xA1, 0x00, 0x02},  // mov ax,[0x0200]
     {}, {{kDS, 0x0200, 0x5555}, {kSS, 0x0200, 0x9999}}, {.ax = 0x5555, .ip = 3}, {}},
    {{0x8B, 0x16, 0x00, 0x02},  // mov dx,[0x0200]
     {}, {{kDS, 0x0200, 0x5555}, {kSS, 0x0200, 0x9999}}, {.dx = 0x5555, .ip = 4}, {}},
    {{0xA3, 0x00, 0x02},  // mov [0x0200],ax
     {.ax = 0x6666}, {}, {.ax = 0x6666, .ip = 3}, {{kDS, 0x0200, 0x6666}}},
    {{0x89, 0x16, 0x01, 0x02},  // mov [0x0201],dx
     {.dx = 0x6677}, {}, {.dx = 0x6677, .ip = 4}, {{kDS, 0x0201, 0x6677}}},
    {{0xC7, 0x06, 0x00, 0x02, 0x78, 0x56},  // mov word [0x0200],0x5678
     {}, {}, {.ip = 6}, {{kDS, 0x0200, 0x5678}}},
    {{0xC7, 0x46, 0xFE, 0xCD, 0xAB},  // mov word [bp-2],0xABCD
     {.bp = 0x0110}, {}, {.bp = 0x0110, .ip = 5}, {{kSS, 0x010E, 0xABCD}}},
    {{0x8B, 0x46, 0xFE},  // mov ax,[bp-2]
     {.bp = 0x0110}, {{kSS, 0x010E, 0x7777}, {kDS, 0x010E, 0x9999}}, {.ax = 0x7777, .bp = 0x0110, .ip = 3}, {}},
    {{0x8B, 0x56, 0x04},  // mov dx,[bp+4]
     {.bp = 0x0110}, {{kSS, 0x0114, 0x8888}, {kDS, 0x0114, 0x9999}}, {.dx = 0x8888, .bp = 0x0110, .ip = 3}, {}},
    {{0x89, 0x46, 0x80},  // mov [bp-128],ax
     {.ax = 0x1357, .bp = 0x0110}, {}, {.ax = 0x1357, .bp = 0x0110, .ip = 3}, {{kSS, 0x0090, 0x1357}}},
    {{0x89, 0x56, 0x7F},  // mov [bp+127],dx
     {.dx = 0x2468, .bp = 0x0110}, {}, {.dx = 0x2468, .bp = 0x0110, .ip = 3}, {{kSS, 0x018F, 0x2468}}},
    {{0x89, 0xE5},  // mov bp,sp
     {.bp = 0x1111, .sp = 0x0F00}, {}, {.bp = 0x0F00, .sp = 0x0F00, .ip = 2}, {}},
    {{0x89, 0xEC},  // mov sp,bp
     {.bp = 0x0F00, .sp = 0x1111}, {}, {.bp = 0x0F00, .sp = 0x0F00, .ip = 2}, {}},
    {{0x89, 0xC6},  // mov si,ax
     {.ax = 0x0300}, {}, {.ax = 0x0300, .si = 0x0300, .ip = 2}, {}},
    {{0x8D, 0x06, 0x34, 0x12},  // lea ax,[0x1234]
     {}, {{kDS, 0x1234, 0x9999}}, {.ax = 0x1234, .ip = 4}, {}},
    {{0x8D, 0x1E, 0x00, 0x80},  // lea bx,[0x8000]
     {}, {}, {.bx = 0x8000, .ip = 4}, {}},
    {{0x99},  // cwd
     {.ax = 0x7FFF, .dx = 0x1234}, {}, {.ax = 0x7FFF, .dx = 0x0000, .ip = 1}, {}},
    {{0x99},  // cwd
     {.ax = 0x8000}, {}, {.ax = 0x8000, .dx = 0xFFFF, .ip = 1}, {}},
    {{0x90},  // nop
     {}, {}, {.ip = 1}, {}},
    {{0xE9, 0x10, 0x00},  // jmp +0x10
     {}, {}, {.ip = 0x0013}, {}},
    {{0xE9, 0xFD, 0xFF},  // jmp $ (itself)
     {.ip = 0x0050}, {}, {.ip = 0x0050}, {}},
    {{0xE8, 0x20, 0x00},  // call +0x20
     {.sp = 0x0100, .ip = 0x0010}, {}, {.sp = 0x00FE, .ip = 0x0033}, {{kSS, 0x00FE, 0x0013}}},
    {{0xC3},  // ret
     {.sp = 0x00FE}, {{kSS, 0x00FE, 0x1234}}, {.sp = 0x0100, .ip = 0x1234}, {}},
    // Offsets wrap inside their segment.
    {{0xB8, 0x34, 0x12},  // mov ax,0x1234 across the end of CS
     {.ip = 0xFFFE}, {}, {.ax = 0x1234, .ip = 0x0001}, {}},
    {{0xE9, 0x00, 0x00},  // jmp +0 across the end of CS
     {.ip = 0xFFFE}, {}, {.ip = 0x0001}, {}},
    {{0xE9, 0x00, 0x80},  // jmp -0x8000
     {.ip = 0x1000}, {}, {.ip = 0x9003}, {}},
    {{0xE8, 0x20, 0x00},  // call +0x20 across the end of CS
     {.sp = 0x0100, .ip = 0xFFF0}, {}, {.sp = 0x00FE, .ip = 0x0013}, {{kSS, 0x00FE, 0xFFF3}}},
    {{0xA1, 0xFF, 0xFF},  // mov ax,[0xFFFF]
     {}, {{kDS, 0xFFFF, 0x1234}}, {.ax = 0x1234, .ip = 3}, {}},
    {{0xA3, 0xFF, 0xFF},  // mov [0xFFFF],ax
     {.ax = 0xABCD}, {}, {.ax = 0xABCD, .ip = 3}, {{kDS, 0xFFFF, 0xABCD}}},
    {{0xFF, 0x74, 0x01},  // push word [si+1] at 0xFFFF
     {.si = 0xFFFE, .sp = 0x0100}, {{kDS, 0xFFFF, 0x4321}},
     {.si = 0xFFFE, .sp = 0x00FE, .ip = 3}, {{kSS, 0x00FE, 0x4321}}},
    {{0x8B, 0x46, 0xFC},  // mov ax,[bp-4] below offset 0
     {.bp = 0x0002}, {{kSS, 0xFFFE, 0x5678}}, {.ax = 0x5678, .bp = 0x0002, .ip = 3}, {}},
    {{0x89, 0x56, 0x02},  // mov [bp+2],dx at 0xFFFF
     {.dx = 0x2211, .bp = 0xFFFD}, {}, {.dx = 0x2211, .bp = 0xFFFD, .ip = 3}, {{kSS, 0xFFFF, 0x2211}}},
    {{0x50},  // push ax with SP 0
     {.ax = 0x1234, .sp = 0x0000}, {}, {.ax = 0x1234, .sp = 0xFFFE, .ip = 1}, {{kSS, 0xFFFE, 0x1234}}},
    {{0x50},  // push ax with SP 1
     {.ax = 0x1234, .sp = 0x0001}, {}, {.ax = 0x1234, .sp = 0xFFFF, .ip = 1}, {{kSS, 0xFFFF, 0x1234}}},
    {{0x5D},  // pop bp at SP 0xFFFF
     {.sp = 0xFFFF}, {{kSS, 0xFFFF, 0xCAFE}}, {.bp = 0xCAFE, .sp = 0x0001, .ip = 1}, {}},
};

TEST(CpuForms, MovesPushesAndJumpsKeepTheFlags) {
  for (const FormCase& c : kFlagKeepingCases) {
    ExpectForm(c);
    ExpectForm(WithFlagsFlipped(c));
  }
}

// Forms whose flags are part of the result.
const FormCase kFlagSettingCases[] = {
    {{0x3C, 0x42},  // cmp al,0x42 (AH not compared)
     {.ax = 0x1142, .cf = true}, {}, {.ax = 0x1142, .ip = 2, .zf = true, .cf = false}, {}},
    {{0x3C, 0x42},  // cmp al,0x42: below
     {.ax = 0x0041, .zf = true}, {}, {.ax = 0x0041, .ip = 2, .zf = false, .cf = true}, {}},
    {{0x3C, 0x42},  // cmp al,0x42: above (unsigned)
     {.ax = 0x00FF, .zf = true, .cf = true}, {}, {.ax = 0x00FF, .ip = 2, .zf = false, .cf = false}, {}},
    {{0x3D, 0x00, 0x80},  // cmp ax,0x8000: below (unsigned)
     {.ax = 0x7FFF}, {}, {.ax = 0x7FFF, .ip = 3, .zf = false, .cf = true}, {}},
    {{0x3D, 0x00, 0x80},  // cmp ax,0x8000: equal
     {.ax = 0x8000, .cf = true}, {}, {.ax = 0x8000, .ip = 3, .zf = true, .cf = false}, {}},
    {{0x3D, 0x00, 0x80},  // cmp ax,0x8000: above
     {.ax = 0x8001, .zf = true, .cf = true}, {}, {.ax = 0x8001, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x83, 0x3E, 0x00, 0x02, 0xFF},  // cmp word [0x0200],-1
     {.cf = true}, {{kDS, 0x0200, 0xFFFF}, {kSS, 0x0200, 0x9999}}, {.ip = 5, .zf = true, .cf = false}, {}},
    {{0x83, 0x3E, 0x00, 0x02, 0x05},  // cmp word [0x0200],5: below
     {}, {{kDS, 0x0200, 0x0004}}, {.ip = 5, .zf = false, .cf = true}, {}},
    {{0x83, 0x3E, 0xFF, 0xFF, 0x05},  // cmp word [0xFFFF],5: equal
     {}, {{kDS, 0xFFFF, 0x0005}}, {.ip = 5, .zf = true, .cf = false}, {}},
    {{0x81, 0x7E, 0xFE, 0x34, 0x12},  // cmp word [bp-2],0x1234: equal
     {.bp = 0x0110}, {{kSS, 0x010E, 0x1234}, {kDS, 0x010E, 0x9999}}, {.bp = 0x0110, .ip = 5, .zf = true}, {}},
    {{0x81, 0x7E, 0xFE, 0x34, 0x12},  // cmp word [bp-2],0x1234: above
     {.bp = 0x0110, .zf = true, .cf = true}, {{kSS, 0x010E, 0x1235}}, {.bp = 0x0110, .ip = 5}, {}},
    {{0x83, 0xC4, 0x04},  // add sp,4
     {.sp = 0x0100, .zf = true, .cf = true}, {}, {.sp = 0x0104, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x83, 0xC4, 0xFE},  // add sp,-2: carry out
     {.sp = 0x0100}, {}, {.sp = 0x00FE, .ip = 3, .zf = false, .cf = true}, {}},
    {{0x83, 0xC4, 0x04},  // add sp,4: to zero
     {.sp = 0xFFFC}, {}, {.sp = 0x0000, .ip = 3, .zf = true, .cf = true}, {}},
    {{0x83, 0xEC, 0x06},  // sub sp,6
     {.sp = 0x0100, .zf = true, .cf = true}, {}, {.sp = 0x00FA, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x83, 0xEC, 0x04},  // sub sp,4: borrow
     {.sp = 0x0002}, {}, {.sp = 0xFFFE, .ip = 3, .zf = false, .cf = true}, {}},
    {{0x83, 0xEC, 0x04},  // sub sp,4: to zero
     {.sp = 0x0004, .cf = true}, {}, {.sp = 0x0000, .ip = 3, .zf = true, .cf = false}, {}},
    {{0x83, 0xEC, 0xFE},  // sub sp,-2: borrow of 0xFFFE
     {.sp = 0x0100}, {}, {.sp = 0x0102, .ip = 3, .zf = false, .cf = true}, {}},
    {{0x03, 0x46, 0xFE},  // add ax,[bp-2]: carry out, zero
     {.ax = 0x8000, .bp = 0x0110}, {{kSS, 0x010E, 0x8000}},
     {.ax = 0x0000, .bp = 0x0110, .ip = 3, .zf = true, .cf = true}, {}},
    {{0x03, 0x46, 0xFE},  // add ax,[bp-2]: carry in ignored
     {.ax = 0x1234, .bp = 0x0110, .zf = true, .cf = true}, {{kSS, 0x010E, 0x0001}, {kDS, 0x010E, 0x9999}},
     {.ax = 0x1235, .bp = 0x0110, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x13, 0x56, 0xFC},  // adc dx,[bp-4]: carry in
     {.dx = 0x0001, .bp = 0x0110, .cf = true}, {{kSS, 0x010C, 0x0002}, {kDS, 0x010C, 0x9999}},
     {.dx = 0x0004, .bp = 0x0110, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x13, 0x56, 0xFC},  // adc dx,[bp-4]: no carry in
     {.dx = 0x0001, .bp = 0x0110, .zf = true}, {{kSS, 0x010C, 0x0002}},
     {.dx = 0x0003, .bp = 0x0110, .ip = 3, .zf = false, .cf = false}, {}},
    {{0x13, 0x56, 0xFC},  // adc dx,[bp-4]: the carry in carries out
     {.dx = 0xFFFF, .bp = 0x0110, .cf = true}, {{kSS, 0x010C, 0x0000}},
     {.dx = 0x0000, .bp = 0x0110, .ip = 3, .zf = true, .cf = true}, {}},
    {{0x13, 0x56, 0xFC},  // adc dx,[bp-4]: 0xFFFF + 0xFFFF + 1
     {.dx = 0xFFFF, .bp = 0x0110, .cf = true}, {{kSS, 0x010C, 0xFFFF}},
     {.dx = 0xFFFF, .bp = 0x0110, .ip = 3, .zf = false, .cf = true}, {}},
};

TEST(CpuForms, CompareAndArithmeticSetZeroAndCarry) {
  for (const FormCase& c : kFlagSettingCases) ExpectForm(c);
}

// Conditional jumps: ZF decides, CF does not.
const FormCase kConditionalJumpCases[] = {
    {{0x74, 0x10},  // je +0x10, taken
     {.zf = true}, {}, {.ip = 0x0012, .zf = true}, {}},
    {{0x74, 0x10},  // je +0x10, not taken
     {.cf = true}, {}, {.ip = 0x0002, .cf = true}, {}},
    {{0x75, 0xF0},  // jne -0x10, taken
     {.ip = 0x0040, .cf = true}, {}, {.ip = 0x0032, .cf = true}, {}},
    {{0x75, 0xF0},  // jne -0x10, not taken
     {.ip = 0x0040, .zf = true}, {}, {.ip = 0x0042, .zf = true}, {}},
    {{0x74, 0xF0},  // je -0x10 to below offset 0
     {.zf = true}, {}, {.ip = 0xFFF2, .zf = true}, {}},
};

TEST(CpuForms, ConditionalJumpsFollowTheZeroFlag) {
  for (const FormCase& c : kConditionalJumpCases) ExpectForm(c);
}

TEST(Cpu, InvalidInstructionsStopAtTheFaultingBytes) {
  const std::vector<uint8_t> kInvalid[] = {
      {0x0F, 0x0B},              // ud2
      {0xCD, 0x21},              // int 21h
      {0xCD, 0x63},              // int 63h
      {0xFF, 0x06, 0x00, 0x02},  // inc word [0x0200]
      {0x83, 0xC0, 0x01},        // add ax,1
      {0x8B, 0x47, 0x02},        // mov ax,[bx+2]
      {0x89, 0xE4},              // mov sp,sp
      {0x26, 0xA1, 0x00, 0x02},  // mov ax,es:[0x0200]
      {0x54},                    // push sp
      {0xCF},                    // iret
      {0xEB, 0xFE},              // jmp short $
      {0x00, 0x00},              // add [bx+si],al
  };
  for (const std::vector<uint8_t>& code : kInvalid) {
    SCOPED_TRACE(Hex(code));
    Machine m;
    m.regs().sp = 0x0100;
    m.regs().ax = 0x1234;
    m.Load(0x0058, code);
    const std::string before = Dump(m.regs());
    EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
    EXPECT_EQ(Dump(m.regs()), before);
    EXPECT_EQ(m.cpu.steps(), 0u);
  }
}

TEST(Cpu, DescribeFaultNamesCsIpAndTheBytes) {
  Machine m;
  m.regs().cs = 0x1234;
  m.Load(0x0050, {0x90, 0xB8, 0x01, 0x00, 0x0F, 0x0B, 0x90, 0x90, 0x90});
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.cpu.steps(), 2u);
  EXPECT_EQ(m.cpu.DescribeFault(), "invalid instruction at 1234:0054: 0F 0B 90 90");
}

TEST(Cpu, InterruptThroughAHostVectorCallsTheHost) {
  Machine m;
  m.SetVector(0x62, kHostSegment, 0x0062);
  m.regs().sp = 0x0100;
  m.cpu.Push(kHostSegment);
  m.cpu.Push(0x0200);
  m.Load(0x0058, {
                     0xB8, 0x01, 0x10,  // mov ax,0x1001
                     0x3D, 0x01, 0x10,  // cmp ax,0x1001 (ZF set for the pushed flags)
                     0xCD, 0x62,        // int 62h
                     0x89, 0xC6,        // mov si,ax
                     0xCB,              // retf
                 });
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  ASSERT_EQ(m.host.calls.size(), 1u);
  const RecordingHost::Call& call = m.host.calls[0];
  EXPECT_EQ(call.number, 0x62);
  EXPECT_EQ(call.entry, 0x0062);
  EXPECT_EQ(call.ip, 0x0060);
  EXPECT_EQ(call.cs, kCodeSegment);
  EXPECT_EQ(call.flags, 0x0042);
  EXPECT_EQ(m.regs().si, 0x4242);
  EXPECT_EQ(m.regs().cs, kHostSegment);
  EXPECT_EQ(m.regs().ip, 0x0200);
  EXPECT_EQ(m.regs().sp, 0x0100);
  EXPECT_EQ(m.cpu.steps(), 5u);
}

TEST(Cpu, ExceptionsOfTheHostLeaveTheRegistersAsAtTheInterrupt) {
  Machine m;
  m.SetVector(0x60, kHostSegment, 0x0060);
  m.host.fail = true;
  m.regs().sp = 0x0100;
  m.Load(0x0058, {0xB8, 0x10, 0x11, 0xCD, 0x60});  // mov ax,0x1110; int 60h
  EXPECT_THROW(m.cpu.Run(), std::runtime_error);
  EXPECT_EQ(m.regs().ax, 0x1110);
  EXPECT_EQ(m.regs().sp, 0x00FA);
  EXPECT_EQ(m.regs().ip, 0x005D);
  EXPECT_EQ(m.memory.Word(kStackSegment, 0x00FA), 0x005D);
  EXPECT_EQ(m.cpu.steps(), 2u);
}

TEST(Cpu, InterruptThroughAJobVectorJumpsThere) {
  Machine m;
  m.SetVector(0x61, 0x1800, 0x0010);
  m.regs().sp = 0x0100;
  m.regs().cf = true;
  m.Load(0x0058, {0xCD, 0x61});  // int 61h
  EXPECT_EQ(m.cpu.Run(1), StopReason::kStepLimit);
  EXPECT_TRUE(m.host.calls.empty());
  EXPECT_EQ(m.regs().cs, 0x1800);
  EXPECT_EQ(m.regs().ip, 0x0010);
  EXPECT_EQ(m.regs().sp, 0x00FA);
  EXPECT_EQ(m.memory.Word(kStackSegment, 0x00FA), 0x005A);  // IP
  EXPECT_EQ(m.memory.Word(kStackSegment, 0x00FC), kCodeSegment);
  EXPECT_EQ(m.memory.Word(kStackSegment, 0x00FE), 0x0003);  // FLAGS with CF
}

// A job procedure entered with a near return address of the trampoline, as
// the engine calls one: it sees its argument at [bp+4] and comes back to the
// host at the trampoline's return point.
TEST(Cpu, TrampolineFarReturnsIntoTheHost) {
  Machine m;
  m.regs().sp = 0x0100;
  m.Load(0x004F, {
                     0xB9, 0x00, 0xF0,  // mov cx,0xF000 (host segment)
                     0x51,              // push cx
                     0xB9, 0x34, 0x12,  // mov cx,0x1234 (return point)
                     0x51,              // push cx
                     0xCB,              // retf
                     0x55,              // push bp
                     0x89, 0xE5,        // mov bp,sp
                     0x8B, 0x46, 0x04,  // mov ax,[bp+4]
                     0x5D,              // pop bp
                     0xC3,              // ret
                 });
  m.cpu.Push(0x0777);
  m.cpu.Push(0x004F);
  m.regs().ip = 0x0058;
  EXPECT_EQ(m.cpu.Run(), StopReason::kHostReturn);
  EXPECT_EQ(m.regs().ax, 0x0777);
  EXPECT_EQ(m.regs().cs, kHostSegment);
  EXPECT_EQ(m.regs().ip, 0x1234);
  EXPECT_EQ(m.regs().sp, 0x00FE);
  EXPECT_EQ(m.cpu.steps(), 10u);
}

// A far return to a job segment goes on there, also into a segment that
// runs past the end of the address space (its offsets wrap at 1 MiB).
TEST(Cpu, FarReturnIntoAJobSegmentGoesOn) {
  Machine m;
  m.regs().sp = 0x0100;
  m.cpu.Push(0xFFFF);  // CS
  m.cpu.Push(0x0020);  // IP: linear 0x00010
  m.Load(0x0000, {0xCB});
  m.memory.Write(0x0000, 0x0010, std::vector<uint8_t>{0xB8, 0x99, 0x00});  // mov ax,0x0099
  EXPECT_EQ(m.cpu.Run(2), StopReason::kStepLimit);
  EXPECT_EQ(m.regs().cs, 0xFFFF);
  EXPECT_EQ(m.regs().ip, 0x0023);
  EXPECT_EQ(m.regs().ax, 0x0099);
}

TEST(Cpu, SegmentsAtTheEndOfTheAddressSpaceWrapAtOneMebibyte) {
  Machine m;
  m.regs().ds = 0xFFFF;
  m.regs().ss = 0xFFFE;
  m.regs().sp = 0x0040;  // linear 0x00020
  m.memory.SetWord(0x0000, 0x0010, 0x5A5A);  // DS:0020
  m.Load(0x0000, {
                     0xA1, 0x20, 0x00,  // mov ax,[0x0020]
                     0x50,              // push ax
                     0xA3, 0x22, 0x00,  // mov [0x0022],ax
                 });
  EXPECT_EQ(m.cpu.Run(3), StopReason::kStepLimit);
  EXPECT_EQ(m.regs().ax, 0x5A5A);
  EXPECT_EQ(m.memory.Word(0x0000, 0x001E), 0x5A5A);  // SS:003E
  EXPECT_EQ(m.memory.Word(0x0000, 0x0012), 0x5A5A);  // DS:0022
}

TEST(Cpu, StepLimitStopsBeforeTheNextInstruction) {
  Machine m;
  m.Load(0x0010, {0xE9, 0xFD, 0xFF});  // jmp $
  EXPECT_EQ(m.cpu.Run(10), StopReason::kStepLimit);
  EXPECT_EQ(m.cpu.steps(), 10u);
  EXPECT_EQ(m.regs().ip, 0x0010);

  m.Load(0x0020, {0x90, 0x90, 0x90, 0x0F});  // nop x3, then an invalid byte
  EXPECT_EQ(m.cpu.Run(2), StopReason::kStepLimit);
  EXPECT_EQ(m.regs().ip, 0x0022);
  EXPECT_EQ(m.cpu.Run(2), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.regs().ip, 0x0023);
  EXPECT_EQ(m.cpu.steps(), 13u);
}

// Code that writes into itself runs as written, however it was decoded
// before: CS = DS = SS, code at 0100, each case ending at an invalid
// instruction (0F 0B).
struct SelfModifyingCase {
  const char* what;
  std::vector<uint8_t> code;
  uint16_t sp;
  uint16_t ax, dx, ip;  // at the stop
  uint64_t steps;
};

TEST(Cpu, CodeThatWritesIntoItselfRunsAsWritten) {
  const SelfModifyingCase cases[] = {
      {"a store into the rest of its block",
       {0xC7, 0x06, 0x07, 0x01, 0x34, 0x12,  // 0100 mov word [0107],1234h
        0xB8, 0x00, 0x00,                    // 0106 mov ax,0 (its immediate at 0107)
        0x0F, 0x0B},                         // 0109
       0x8000, 0x1234, 0x0000, 0x0109, 2},
      {"a loop that changes its first instruction for the next pass",
       {0xB8, 0x05, 0x00,                    // 0100 mov ax,5
        0xC7, 0x06, 0x01, 0x01, 0x07, 0x00,  // 0103 mov word [0101],7
        0x3D, 0x07, 0x00,                    // 0109 cmp ax,7
        0x75, 0xF2,                          // 010C jne 0100
        0x0F, 0x0B},                         // 010E
       0x8000, 0x0007, 0x0000, 0x010E, 8},
      {"a store into the displacement of a compare and jump",
       {0x3D, 0x01, 0x00,                    // 0100 cmp ax,1
        0x74, 0x0C,                          // 0103 je 0111, then je 0113
        0xB8, 0x01, 0x00,                    // 0105 mov ax,1
        0xC7, 0x06, 0x04, 0x01, 0x0E, 0xB8,  // 0108 mov word [0104],B80Eh (0105 keeps B8)
        0xE9, 0xEF, 0xFF,                    // 010E jmp 0100
        0x0F, 0x0B,                          // 0111
        0x0F, 0x0B},                         // 0113
       0x8000, 0x0001, 0x0000, 0x0113, 7},
      {"a push onto code ahead",
       {0xB8, 0x34, 0x12,                    // 0100 mov ax,1234h
        0x50,                                // 0103 push ax (SP 010A: into 0108)
        0x90, 0x90, 0x90,                    // 0104 nop x3
        0xBA, 0x00, 0x00,                    // 0107 mov dx,0 (its immediate at 0108)
        0x0F, 0x0B},                         // 010A
       0x010A, 0x1234, 0x1234, 0x010A, 6},
      {"a store beside the code, into the same granule",
       {0xC7, 0x06, 0x0A, 0x01, 0x55, 0xAA,  // 0100 mov word [010A],AA55h
        0xB8, 0x01, 0x00,                    // 0106 mov ax,1
        0x0F, 0x0B},                         // 0109
       0x8000, 0x0001, 0x0000, 0x0109, 2},
  };
  for (const SelfModifyingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.regs().ds = m.regs().ss = kCodeSegment;
    m.regs().sp = c.sp;
    m.Load(0x0100, c.code);
    EXPECT_EQ(m.cpu.Run(1000), StopReason::kInvalidInstruction);
    EXPECT_EQ(m.regs().ip, c.ip);
    EXPECT_EQ(m.regs().ax, c.ax);
    EXPECT_EQ(m.regs().dx, c.dx);
    EXPECT_EQ(m.cpu.steps(), c.steps);
  }
}

TEST(Cpu, CodeWrittenByTheHostBetweenRunsRunsAsWritten) {
  Machine m;
  m.Load(0x0100, {0xB8, 0x11, 0x11, 0x0F, 0x0B});  // mov ax,1111h
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.regs().ax, 0x1111);
  m.memory.SetByte(kCodeSegment, 0x0102, 0x22);  // mov ax,2211h
  m.regs().ip = 0x0100;
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.regs().ax, 0x2211);
  m.Load(0x0100, {0x90, 0xBA, 0x33, 0x33, 0x0F, 0x0B});  // nop; mov dx,3333h
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.regs().dx, 0x3333);
  EXPECT_EQ(m.regs().ip, 0x0104);
}

// Blocks cut short by the step budget, and instructions that cross the end
// of the code segment, run exactly as single steps do.
TEST(Cpu, StepBudgetsAndTheEndOfTheSegmentCutBlocksExactly) {
  Machine m;
  m.Load(0x0100, {0xB8, 0x01, 0x00, 0x3D, 0x01, 0x00, 0x74, 0x00, 0x90, 0x0F, 0x0B});
  for (uint64_t limit = 1; limit <= 4; ++limit) {
    SCOPED_TRACE(limit);
    m.regs().ip = 0x0100;
    uint64_t before = m.cpu.steps();
    EXPECT_EQ(m.cpu.Run(limit), StopReason::kStepLimit);
    EXPECT_EQ(m.cpu.steps() - before, limit);
    const uint16_t ips[] = {0x0103, 0x0106, 0x0108, 0x0109};
    EXPECT_EQ(m.regs().ip, ips[limit - 1]);
  }
  // mov ax,i16 across the end of the segment, then a jump from offset 0.
  m.Load(0xFFFE, {0xB8, 0x77});
  m.Load(0x0000, {0x66, 0xE9, 0x00, 0x01});  // ax=6677h; jmp 0104
  m.memory.Write(kCodeSegment, 0x0104, std::vector<uint8_t>{0x0F, 0x0B});
  m.regs().ip = 0xFFFE;
  EXPECT_EQ(m.cpu.Run(), StopReason::kInvalidInstruction);
  EXPECT_EQ(m.regs().ax, 0x6677);
  EXPECT_EQ(m.regs().ip, 0x0104);
}


// The operations that decoded blocks fuse (an add or subtract of SP with the
// jump after it; add ax,[bp+d8] with the compare and jump after it) end as
// the instructions do one by one: registers, flags and steps, for the whole
// run and for every step budget that ends inside them.
TEST(Cpu, FusedOperationsEndAsTheirInstructions) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t sp;
  } cases[] = {
      {"sub sp,1; jne back to zero", {0x89, 0xE5, 0x83, 0xEC, 0x01, 0x75, 0xFB, 0x89, 0xEC, 0xCB}, 0x0040},
      {"add sp,-1; jne back to zero", {0x89, 0xE5, 0x83, 0xC4, 0xFF, 0x75, 0xFB, 0x89, 0xEC, 0xCB}, 0x0040},
      {"sub sp,2; je out (taken)", {0x89, 0xE5, 0x83, 0xEC, 0x02, 0x74, 0x00, 0x89, 0xEC, 0xCB}, 0x0002},
      {"add sp,2; je out (not taken)", {0x89, 0xE5, 0x83, 0xC4, 0x02, 0x74, 0x00, 0x89, 0xEC, 0xCB}, 0x0040},
      // mov bp,sp; mov ax,0; top: add ax,[bp+4]; cmp ax,0x30; jne top; retf
      {"add, cmp, jne", {0x89, 0xE5, 0xB8, 0x00, 0x00, 0x03, 0x46, 0x04, 0x3D, 0x30, 0x00, 0x75, 0xF8, 0xCB},
       0x0040},
      // mov bp,sp; mov ax,0; top: add ax,[bp+4]; cmp ax,0x30; je out; jmp top; out: retf
      {"add, cmp, je",
       {0x89, 0xE5, 0xB8, 0x00, 0x00, 0x03, 0x46, 0x04, 0x3D, 0x30, 0x00, 0x74, 0x03, 0xE9, 0xF5, 0xFF, 0xCB}, 0x0040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A far return to the host at SP, the step word (2) above it: [bp+4].
    auto start = [&](Machine& m) {
      m.Load(0x0100, c.code);
      m.regs().sp = c.sp;
      m.cpu.Push(0x0002);
      m.cpu.Push(kHostSegment);
      m.cpu.Push(0x0000);
      m.regs().zf = m.regs().cf = false;
    };
    Machine stepped;
    stepped.cpu.DecodeBlocks(false);
    start(stepped);
    ASSERT_EQ(stepped.cpu.Run(), StopReason::kHostReturn);
    Machine decoded;
    start(decoded);
    ASSERT_EQ(decoded.cpu.Run(), StopReason::kHostReturn);
    EXPECT_EQ(Dump(decoded.regs()), Dump(stepped.regs()));
    EXPECT_EQ(decoded.cpu.steps(), stepped.cpu.steps());
    for (uint64_t limit = 1; limit < std::min<uint64_t>(stepped.cpu.steps(), 12); ++limit) {
      SCOPED_TRACE(limit);
      Machine a, b;
      a.cpu.DecodeBlocks(false);
      start(a);
      start(b);
      ASSERT_EQ(a.cpu.Run(limit), StopReason::kStepLimit);
      ASSERT_EQ(b.cpu.Run(limit), StopReason::kStepLimit);
      EXPECT_EQ(Dump(b.regs()), Dump(a.regs()));
    }
  }
}

// Stores and pushes of job code into observed bytes are told to the write
// observer, decoded or interpreted, and the code runs as it does unobserved.
TEST(Cpu, StoresIntoObservedBytesAreToldToTheWriteObserver) {
  class Recorder : public Memory::WriteObserver {
   public:
    void Written(uint32_t linear, uint32_t count) override { seen.emplace_back(linear, count); }
    std::vector<std::pair<uint32_t, uint32_t>> seen;
  };
  const std::vector<uint8_t> code = {
      0xC7, 0x06, 0x10, 0x00, 0x34, 0x12,  // 0100 mov word [0010],1234h
      0xC7, 0x06, 0x40, 0x00, 0x34, 0x12,  // 0106 mov word [0040],1234h (not observed)
      0xB8, 0x05, 0x00,                    // 010C mov ax,5
      0x50,                                // 010F push ax
      0x0F, 0x0B};                         // 0110
  for (bool decoded : {true, false}) {
    SCOPED_TRACE(decoded ? "decoded" : "interpreted");
    Machine m;
    Recorder recorder;
    m.cpu.DecodeBlocks(decoded);
    m.memory.SetWriteObserver(&recorder);
    m.memory.ObserveWrites(Memory::Linear(kDataSegment, 0x0010), 2);
    m.memory.ObserveWrites(Memory::Linear(kStackSegment, 0x7FFE), 2);
    m.regs().sp = 0x8000;
    m.Load(0x0100, code);
    EXPECT_EQ(m.cpu.Run(100), StopReason::kInvalidInstruction);
    EXPECT_EQ(m.regs().ip, 0x0110);
    EXPECT_EQ(m.cpu.steps(), 4u);
    EXPECT_EQ(m.memory.Word(kDataSegment, 0x0010), 0x1234);
    EXPECT_EQ(m.memory.Word(kStackSegment, 0x7FFE), 5);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {Memory::Linear(kDataSegment, 0x0010), 2}, {Memory::Linear(kStackSegment, 0x7FFE), 2}};
    EXPECT_EQ(recorder.seen, expected);
  }
}

}  // namespace
}  // namespace terminal
