// The interpreter against a real x86 emulator: random sequences of the job
// code forms run on both from the same registers and memory, and must end
// with the same registers, ZF, CF and DS and SS contents.
//
// Two things of the 8086 that unicorn does differently stay out of the
// sequences: a word at offset 0xFFFF (unicorn reads past the segment's end
// instead of wrapping) and code across the end of CS. Jumps and calls go
// forward only, so every sequence ends at its final byte.
#ifdef TASKEL_HAVE_UNICORN

#include <unicorn/unicorn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "terminal/firmware/cpu.h"
#include "testing/cpu_test_support.h"

namespace terminal {
namespace {

constexpr uint16_t kHostSegment = 0xF000;
constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint16_t kDataSegment = 0x2000;
constexpr uint16_t kStackSegment = 0x3000;
constexpr uint16_t kStart = 0x0100;
constexpr uint16_t kStackTop = 0x8000;
constexpr int kSequences = 3000;

// What both sides do for INT 60h to 62h: a made-up lib function of AX.
void ServeInterrupt(uint8_t number, uint16_t& ax, uint16_t& dx) {
  uint16_t in = ax;
  ax = static_cast<uint16_t>(in * 3 + number);
  dx = static_cast<uint16_t>(in ^ 0x5A5A);
}

class OracleHost : public Cpu::HostInterface {
 public:
  void HostInterrupt(Cpu& cpu, uint8_t number, uint16_t) override {
    Registers& regs = cpu.regs();
    regs.ip = cpu.Pop();
    regs.cs = cpu.Pop();
    cpu.Pop();
    ServeInterrupt(number, regs.ax, regs.dx);
  }
};

// Unicorn hands INT to the hook without pushing anything; the frame that
// the interpreter pushes (and the host pops) is left below SP, so it is
// written there as well, with FLAGS reduced to the bits the interpreter keeps.
void OnUnicornInterrupt(uc_engine* uc, uint32_t number, void*) {
  auto read = [&](int reg) {
    uint16_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
  };
  uint16_t ax = read(UC_X86_REG_AX), dx = read(UC_X86_REG_DX), sp = read(UC_X86_REG_SP);
  uint16_t flags = read(UC_X86_REG_FLAGS);
  uint16_t frame[3] = {read(UC_X86_REG_IP), read(UC_X86_REG_CS),
                       static_cast<uint16_t>(0x0002 | (flags & 0x0041))};
  for (int i = 0; i < 3; ++i) {
    uint8_t bytes[2] = {static_cast<uint8_t>(frame[i]), static_cast<uint8_t>(frame[i] >> 8)};
    uint16_t offset = static_cast<uint16_t>(sp - 6 + 2 * i);
    uc_mem_write(uc, Memory::Linear(read(UC_X86_REG_SS), offset), bytes, 2);
  }
  ServeInterrupt(static_cast<uint8_t>(number), ax, dx);
  uc_reg_write(uc, UC_X86_REG_AX, &ax);
  uc_reg_write(uc, UC_X86_REG_DX, &dx);
}

// Random code of the job forms. Registers used as addresses keep to ranges
// where no word crosses offset 0xFFFF: BP and SP near kStackTop, SI and the
// a16 operands low in DS; BP and SI get new values only through pairs that
// load a fitting value first.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Immediates and memory words: often an edge value, so that compares hit
  // equality and adds carry.
  uint16_t Value() {
    static constexpr uint16_t kEdges[] = {0x0000, 0x0001, 0x0002, 0x007F, 0x0080, 0x00FF,
                                          0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    return Below(2) == 0 ? kEdges[Below(std::size(kEdges))] : static_cast<uint16_t>(Below(0x10000));
  }
  uint8_t Byte() { return static_cast<uint8_t>(Below(2) == 0 ? Value() : Below(256)); }
  uint16_t SafeBp() { return static_cast<uint16_t>(kStackTop - 0x100 + Below(0x200)); }
  uint16_t SafeSi() { return static_cast<uint16_t>(0x0400 + Below(0x80)); }
  uint16_t A16() { return static_cast<uint16_t>(0x0400 + Below(0x80)); }
  uint8_t D8() { return static_cast<uint8_t>(Below(256)); }

  // The code of one sequence placed at kStart, ending with ud2.
  std::vector<uint8_t> Sequence(int units);

 private:
  struct Unit {
    std::vector<uint8_t> bytes;
    int displacement_end = -1;  // where a jump's displacement ends inside bytes
    bool short_jump = false;
    size_t target = 0;  // unit index; the unit count stands for the end
  };
  Unit RandomUnit();

  std::mt19937 rng_;
};

Generator::Unit Generator::RandomUnit() {
  Unit unit;
  std::vector<uint8_t>& b = unit.bytes;
  auto word = [&](uint16_t value) {
    b.push_back(static_cast<uint8_t>(value));
    b.push_back(static_cast<uint8_t>(value >> 8));
  };
  auto op = [&](std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); };
  switch (Below(36)) {
    case 0: op({static_cast<uint8_t>(0x50 + Below(4))}); break;  // push ax/cx/dx/bx
    case 1: op({0x55}); break;                                   // push bp
    case 2: op({0xB8}), word(SafeBp()), op({0x50, 0x5D}); break; // mov ax,bp'; push ax; pop bp
    case 3: op({0xFF, 0x36}), word(A16()); break;                // push word [a16]
    case 4: op({0xFF, 0x76, D8()}); break;                       // push word [bp+d8]
    case 5: op({0xFF, 0x74, D8()}); break;                       // push word [si+d8]
    case 6: op({0xFF, 0x34}); break;                             // push word [si]
    case 7: op({static_cast<uint8_t>(0xB8 + Below(4))}), word(Value()); break;  // mov r16,i16
    case 8: op({0xA1}), word(A16()); break;                      // mov ax,[a16]
    case 9: op({0x8B, 0x16}), word(A16()); break;                // mov dx,[a16]
    case 10: op({0xA3}), word(A16()); break;                     // mov [a16],ax
    case 11: op({0x89, 0x16}), word(A16()); break;               // mov [a16],dx
    case 12: op({0xC7, 0x06}), word(A16()), word(Value()); break;  // mov word [a16],i16
    case 13: op({0xC7, 0x46, D8()}), word(Value()); break;       // mov word [bp+d8],i16
    case 14: op({0x8B, 0x46, D8()}); break;                      // mov ax,[bp+d8]
    case 15: op({0x8B, 0x56, D8()}); break;                      // mov dx,[bp+d8]
    case 16: op({0x89, 0x46, D8()}); break;                      // mov [bp+d8],ax
    case 17: op({0x89, 0x56, D8()}); break;                      // mov [bp+d8],dx
    case 18: op({0x89, 0xE5}); break;                            // mov bp,sp
    case 19: op({0x89, 0xEC}); break;                            // mov sp,bp
    case 20: op({0xB8}), word(SafeSi()), op({0x89, 0xC6}); break;  // mov ax,si'; mov si,ax
    case 21: op({0x8D, Below(2) == 0 ? uint8_t{0x06} : uint8_t{0x1E}}), word(Value()); break;  // lea ax/bx
    case 22: op({0x83, Below(2) == 0 ? uint8_t{0xC4} : uint8_t{0xEC}, D8()}); break;  // add/sub sp,i8
    case 23: op({0x03, 0x46, D8()}); break;                      // add ax,[bp+d8]
    case 24: op({0x13, 0x56, D8()}); break;                      // adc dx,[bp+d8]
    case 25: op({0x03, 0x46, D8(), 0x13, 0x56, D8()}); break;    // add ax,..; adc dx,.. (a 32-bit add)
    case 26: op({0x99}); break;                                  // cwd
    case 27: op({0x3C, Byte()}); break;                          // cmp al,i8
    case 28: op({0x3D}), word(Value()); break;                   // cmp ax,i16
    case 29: op({0x83, 0x3E}), word(A16()), op({Byte()}); break; // cmp word [a16],i8
    case 30: op({0x81, 0x7E, D8()}), word(Value()); break;       // cmp word [bp+d8],i16
    case 31:                                                     // je/jne forward; nop x3
      op({Below(2) == 0 ? uint8_t{0x74} : uint8_t{0x75}, 0x00, 0x90, 0x90, 0x90});
      unit.displacement_end = 2;
      unit.short_jump = true;
      break;
    case 32:  // jmp forward
      op({0xE9, 0x00, 0x00});
      unit.displacement_end = 3;
      break;
    case 33: op({0xE8, 0x03, 0x00, 0xE9, 0x01, 0x00, 0xC3}); break;  // call +3; jmp +1; ret
    case 34: op({0xB8}), word(Value()), op({0xCD, static_cast<uint8_t>(0x60 + Below(3))}); break;  // int 6xh
    default: op({0x90}); break;                                  // nop
  }
  return unit;
}

std::vector<uint8_t> Generator::Sequence(int count) {
  std::vector<Unit> units;
  for (int i = 0; i < count; ++i) units.push_back(RandomUnit());
  std::vector<size_t> offsets;  // of each unit, then of the end
  size_t at = kStart;
  for (const Unit& unit : units) {
    offsets.push_back(at);
    at += unit.bytes.size();
  }
  offsets.push_back(at);

  std::vector<uint8_t> code;
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& unit = units[i];
    if (unit.displacement_end >= 0) {
      // Short jumps reach a few units ahead at most (every unit is under
      // 128 bytes from the next eight).
      size_t reach = unit.short_jump ? 8 : units.size();
      size_t target = std::min(units.size(), i + 1 + static_cast<size_t>(Below(static_cast<int>(reach))));
      uint16_t displacement = static_cast<uint16_t>(offsets[target] - (offsets[i] + unit.displacement_end));
      unit.bytes[unit.displacement_end - (unit.short_jump ? 1 : 2)] = static_cast<uint8_t>(displacement);
      if (!unit.short_jump) unit.bytes[unit.displacement_end - 1] = static_cast<uint8_t>(displacement >> 8);
    }
    code.insert(code.end(), unit.bytes.begin(), unit.bytes.end());
  }
  code.insert(code.end(), {0x0F, 0x0B});  // ud2: our interpreter stops here, unicorn just before
  return code;
}

using testing::Hex;

struct State {
  uint16_t ax, bx, cx, dx, si, bp, sp, ip;
  bool zf, cf;
  std::string Dump() const {
    char text[128];
    std::snprintf(text, sizeof text, "ax=%04X bx=%04X cx=%04X dx=%04X si=%04X bp=%04X sp=%04X ip=%04X zf=%d cf=%d",
                  ax, bx, cx, dx, si, bp, sp, ip, zf, cf);
    return text;
  }
};

class CpuOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc_, 0, kAddressSpaceSize, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_hook_add(uc_, &hook_, UC_HOOK_INTR, reinterpret_cast<void*>(OnUnicornInterrupt), nullptr, 1, 0),
              UC_ERR_OK);
    for (uint8_t number : {0x60, 0x61, 0x62}) {
      memory_.SetWord(0, static_cast<uint16_t>(number * 4), number);
      memory_.SetWord(0, static_cast<uint16_t>(number * 4 + 2), kHostSegment);
    }
  }
  void TearDown() override {
    if (uc_ != nullptr) uc_close(uc_);
  }

  // Random words where the sequences address memory, zero elsewhere.
  std::vector<uint8_t> SegmentImage(Generator& gen, bool data, bool stack) {
    std::vector<uint8_t> image(kSegmentSize, 0);
    auto fill = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; i += 2) {
        uint16_t value = gen.Value();
        image[i] = static_cast<uint8_t>(value);
        image[i + 1] = static_cast<uint8_t>(value >> 8);
      }
    };
    if (data) fill(0x0300, 0x0600);
    if (stack) fill(kStackTop - 0x1000, kStackTop + 0x1000);
    return image;
  }

  void WriteUnicorn(int reg, uint16_t value) { uc_reg_write(uc_, reg, &value); }
  uint16_t ReadUnicorn(int reg) {
    uint16_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
  }
  std::vector<uint8_t> UnicornSegment(uint16_t segment) {
    std::vector<uint8_t> bytes(kSegmentSize);
    uc_mem_read(uc_, uint64_t{segment} << 4, bytes.data(), bytes.size());
    return bytes;
  }
  std::vector<uint8_t> OurSegment(uint16_t segment) {
    std::vector<uint8_t> bytes(kSegmentSize);
    memory_.Read(segment, 0, bytes);
    return bytes;
  }

  // Runs one sequence on both sides; false after the first difference.
  bool RunBoth(uint32_t seed) {
    Generator gen(seed);
    const uint16_t ss = gen.Below(4) == 0 ? kDataSegment : kStackSegment;
    const std::vector<uint8_t> code = gen.Sequence(1 + gen.Below(40));
    const std::vector<uint8_t> data = SegmentImage(gen, true, ss == kDataSegment);
    const std::vector<uint8_t> stack = SegmentImage(gen, false, true);
    State start{gen.Value(), gen.Value(), gen.Value(), gen.Value(), gen.SafeSi(), gen.SafeBp(), kStackTop,
                kStart, gen.Below(2) == 0, gen.Below(2) == 0};
    const uint16_t end = static_cast<uint16_t>(kStart + code.size() - 2);

    memory_.Write(kCodeSegment, kStart, code);
    memory_.Write(kDataSegment, 0, data);
    if (ss != kDataSegment) memory_.Write(ss, 0, stack);
    Registers& regs = cpu_.regs();
    regs = Registers{.ax = start.ax, .bx = start.bx, .cx = start.cx, .dx = start.dx, .si = start.si,
                     .bp = start.bp, .sp = start.sp, .cs = kCodeSegment, .ds = kDataSegment, .ss = ss,
                     .ip = start.ip, .zf = start.zf, .cf = start.cf};
    StopReason stop = cpu_.Run(10000);
    State ours{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.bp, regs.sp, regs.ip, regs.zf, regs.cf};

    uc_mem_write(uc_, Memory::Linear(kCodeSegment, kStart), code.data(), code.size());
    uc_ctl_remove_cache(uc_, Memory::Linear(kCodeSegment, kStart), Memory::Linear(kCodeSegment, kStart) + code.size());
    uc_mem_write(uc_, Memory::Linear(kDataSegment, 0), data.data(), data.size());
    if (ss != kDataSegment) uc_mem_write(uc_, Memory::Linear(ss, 0), stack.data(), stack.size());
    const std::pair<int, uint16_t> kRegs[] = {
        {UC_X86_REG_AX, start.ax}, {UC_X86_REG_BX, start.bx},   {UC_X86_REG_CX, start.cx},
        {UC_X86_REG_DX, start.dx}, {UC_X86_REG_SI, start.si},   {UC_X86_REG_BP, start.bp},
        {UC_X86_REG_SP, start.sp}, {UC_X86_REG_CS, kCodeSegment}, {UC_X86_REG_DS, kDataSegment},
        {UC_X86_REG_SS, ss},
    };
    for (const auto& [reg, value] : kRegs) WriteUnicorn(reg, value);
    WriteUnicorn(UC_X86_REG_FLAGS, static_cast<uint16_t>(0x0002 | (start.cf ? 0x0001 : 0) | (start.zf ? 0x0040 : 0)));
    uc_err error = uc_emu_start(uc_, Memory::Linear(kCodeSegment, kStart), Memory::Linear(kCodeSegment, end), 0, 10000);
    uint16_t flags = ReadUnicorn(UC_X86_REG_FLAGS);
    State theirs{ReadUnicorn(UC_X86_REG_AX), ReadUnicorn(UC_X86_REG_BX), ReadUnicorn(UC_X86_REG_CX),
                 ReadUnicorn(UC_X86_REG_DX), ReadUnicorn(UC_X86_REG_SI), ReadUnicorn(UC_X86_REG_BP),
                 ReadUnicorn(UC_X86_REG_SP), ReadUnicorn(UC_X86_REG_IP), (flags & 0x0040) != 0,
                 (flags & 0x0001) != 0};

    SCOPED_TRACE("seed " + std::to_string(seed) + ", code " + Hex(code));
    EXPECT_EQ(error, UC_ERR_OK);
    EXPECT_EQ(stop, StopReason::kInvalidInstruction);
    EXPECT_EQ(ours.ip, end);
    EXPECT_EQ(ours.Dump(), theirs.Dump());
    for (uint16_t segment : {kDataSegment, ss}) {
      std::vector<uint8_t> mine = OurSegment(segment), real = UnicornSegment(segment);
      auto [a, b] = std::mismatch(mine.begin(), mine.end(), real.begin());
      EXPECT_TRUE(a == mine.end()) << "segment " << segment << " differs at offset " << (a - mine.begin());
    }
    return !::testing::Test::HasFailure();
  }

  uc_engine* uc_ = nullptr;
  uc_hook hook_{};
  Memory memory_;
  OracleHost host_;
  Cpu cpu_{memory_, kHostSegment, host_};
};

TEST_F(CpuOracle, RandomSequencesMatchUnicorn) {
  for (uint32_t seed = 1; seed <= kSequences; ++seed) {
    if (!RunBoth(seed)) break;
  }
}

}  // namespace
}  // namespace terminal

#endif  // TASKEL_HAVE_UNICORN
