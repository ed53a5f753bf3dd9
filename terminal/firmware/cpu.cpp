#include "terminal/firmware/cpu.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace terminal {
namespace {

// One value per instruction form of job code.
enum class Op : uint8_t {
  kInvalid,
  kPushAx, kPushCx, kPushDx, kPushBx, kPushBp, kPopBp,
  kPushA16, kPushBpD8, kPushSiD8, kPushSi,
  kMovAxI16, kMovCxI16, kMovDxI16, kMovBxI16,
  kMovAxA16, kMovDxA16, kMovA16Ax, kMovA16Dx,
  kMovA16I16, kMovBpD8I16,
  kMovAxBpD8, kMovDxBpD8, kMovBpD8Ax, kMovBpD8Dx,
  kMovBpSp, kMovSpBp, kMovSiAx,
  kLeaAxA16, kLeaBxA16,
  kAddSpI8, kSubSpI8, kAddAxBpD8, kAdcDxBpD8,
  kCwd, kCmpAlI8, kCmpAxI16, kCmpA16I8, kCmpBpD8I16,
  kJe, kJne, kJmp, kCall, kRet, kRetf, kInt, kNop,
};

constexpr int kAnyByte = -1;

// The instruction forms: the opcode byte and, for the forms that need it,
// the second byte (ModRM or interrupt number) that selects the form.
struct Form {
  uint8_t opcode;
  int second;
  Op op;
};

constexpr Form kForms[] = {
    {0x50, kAnyByte, Op::kPushAx},     // push ax
    {0x51, kAnyByte, Op::kPushCx},     // push cx
    {0x52, kAnyByte, Op::kPushDx},     // push dx
    {0x53, kAnyByte, Op::kPushBx},     // push bx
    {0x55, kAnyByte, Op::kPushBp},     // push bp
    {0x5D, kAnyByte, Op::kPopBp},      // pop bp
    {0xFF, 0x36, Op::kPushA16},        // push word [a16]
    {0xFF, 0x76, Op::kPushBpD8},       // push word [bp+d8]
    {0xFF, 0x74, Op::kPushSiD8},       // push word [si+d8]
    {0xFF, 0x34, Op::kPushSi},         // push word [si]
    {0xB8, kAnyByte, Op::kMovAxI16},   // mov ax,i16
    {0xB9, kAnyByte, Op::kMovCxI16},   // mov cx,i16
    {0xBA, kAnyByte, Op::kMovDxI16},   // mov dx,i16
    {0xBB, kAnyByte, Op::kMovBxI16},   // mov bx,i16
    {0xA1, kAnyByte, Op::kMovAxA16},   // mov ax,[a16]
    {0x8B, 0x16, Op::kMovDxA16},       // mov dx,[a16]
    {0xA3, kAnyByte, Op::kMovA16Ax},   // mov [a16],ax
    {0x89, 0x16, Op::kMovA16Dx},       // mov [a16],dx
    {0xC7, 0x06, Op::kMovA16I16},      // mov word [a16],i16
    {0xC7, 0x46, Op::kMovBpD8I16},     // mov word [bp+d8],i16
    {0x8B, 0x46, Op::kMovAxBpD8},      // mov ax,[bp+d8]
    {0x8B, 0x56, Op::kMovDxBpD8},      // mov dx,[bp+d8]
    {0x89, 0x46, Op::kMovBpD8Ax},      // mov [bp+d8],ax
    {0x89, 0x56, Op::kMovBpD8Dx},      // mov [bp+d8],dx
    {0x89, 0xE5, Op::kMovBpSp},        // mov bp,sp
    {0x89, 0xEC, Op::kMovSpBp},        // mov sp,bp
    {0x89, 0xC6, Op::kMovSiAx},        // mov si,ax
    {0x8D, 0x06, Op::kLeaAxA16},       // lea ax,[a16]
    {0x8D, 0x1E, Op::kLeaBxA16},       // lea bx,[a16]
    {0x83, 0xC4, Op::kAddSpI8},        // add sp,i8
    {0x83, 0xEC, Op::kSubSpI8},        // sub sp,i8
    {0x03, 0x46, Op::kAddAxBpD8},      // add ax,[bp+d8]
    {0x13, 0x56, Op::kAdcDxBpD8},      // adc dx,[bp+d8]
    {0x99, kAnyByte, Op::kCwd},        // cwd
    {0x3C, kAnyByte, Op::kCmpAlI8},    // cmp al,i8
    {0x3D, kAnyByte, Op::kCmpAxI16},   // cmp ax,i16
    {0x83, 0x3E, Op::kCmpA16I8},       // cmp word [a16],i8 (sign-extended)
    {0x81, 0x7E, Op::kCmpBpD8I16},     // cmp word [bp+d8],i16
    {0x74, kAnyByte, Op::kJe},         // je r8
    {0x75, kAnyByte, Op::kJne},        // jne r8
    {0xE9, kAnyByte, Op::kJmp},        // jmp r16
    {0xE8, kAnyByte, Op::kCall},       // call r16
    {0xC3, kAnyByte, Op::kRet},        // ret
    {0xCB, kAnyByte, Op::kRetf},       // retf
    {0xCD, 0x60, Op::kInt},            // int 60h
    {0xCD, 0x61, Op::kInt},            // int 61h
    {0xCD, 0x62, Op::kInt},            // int 62h
    {0x90, kAnyByte, Op::kNop},        // nop
};
static_assert(std::size(kForms) == 48, "one row per instruction form");

// The decoder: the form of every pair of first two bytes, indexed by the
// little-endian word they make. One lookup decides every form, with or
// without a second selecting byte.
using DecodeTable = std::array<Op, 1u << 16>;

constexpr DecodeTable BuildDecodeTable() {
  DecodeTable table{};
  for (const Form& form : kForms) {
    for (unsigned second = 0; second < 256; ++second) {
      if (form.second == kAnyByte || form.second == static_cast<int>(second)) {
        table[form.opcode | second << 8] = form.op;
      }
    }
  }
  return table;
}

constexpr DecodeTable kDecode = BuildDecodeTable();

// Longest form: C7 06 a16 i16.
constexpr uint16_t kMaxFormLength = 6;
// Highest IP at which a whole form lies before the end of the segment.
constexpr uint16_t kLastDirectIp = kSegmentSize - kMaxFormLength;

// Words of job memory as single 16-bit loads and stores on a little-endian
// host: a word stored as two bytes and read back at once would stall the
// host's store forwarding, and job code does that all the time.
inline uint32_t Word(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8;
  }
}
inline void SetWord(uint8_t* at, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(at, &word, sizeof word);
  } else {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
  }
}
// Byte immediates and displacements sign-extended to 16 bits.
inline uint32_t SignExtend(uint8_t byte) { return static_cast<uint16_t>(static_cast<int8_t>(byte)); }
inline uint32_t Offset(uint32_t base, uint8_t d8) { return (base + SignExtend(d8)) & 0xFFFF; }

// ZF and CF live in one value, the last flag-setting result widened to 32
// bits: ZF is set when its low 16 bits are zero, CF when bit 16 is (the
// carry out of an add, the borrow of a subtraction, which sets all upper
// bits).
constexpr uint32_t kCarryBit = 0x10000;
constexpr uint32_t FlagsResult(bool zf, bool cf) { return (zf ? 0 : 1) | (cf ? kCarryBit : 0); }
constexpr bool ZeroFlag(uint32_t result) { return (result & 0xFFFF) == 0; }
constexpr bool CarryFlag(uint32_t result) { return (result & kCarryBit) != 0; }

// A segment whose 64 KiB lie wholly inside the address space, so that its
// bytes can be reached through one pointer.
constexpr bool Fits(uint16_t segment) { return uint32_t{segment} * 16 + kSegmentSize <= kAddressSpaceSize; }

}  // namespace

Cpu::Cpu(Memory& memory, uint16_t host_segment, HostInterface& host)
    : memory_(memory), host_segment_(host_segment), host_(host) {}

// Host pushes take the same single-store path as the interpreter's, so that
// job code popping the word at once does not stall.
void Cpu::Push(uint16_t value) {
  regs_.sp = static_cast<uint16_t>(regs_.sp - 2);
  if (regs_.sp != 0xFFFF && Fits(regs_.ss)) {
    SetWord(memory_.raw() + Memory::Linear(regs_.ss, regs_.sp), value);
  } else {
    memory_.SetWord(regs_.ss, regs_.sp, value);
  }
}

uint16_t Cpu::Pop() {
  uint16_t value = regs_.sp != 0xFFFF && Fits(regs_.ss)
                       ? static_cast<uint16_t>(Word(memory_.raw() + Memory::Linear(regs_.ss, regs_.sp)))
                       : memory_.Word(regs_.ss, regs_.sp);
  regs_.sp = static_cast<uint16_t>(regs_.sp + 2);
  return value;
}

std::string Cpu::DescribeFault() const {
  char text[64];
  int length = std::snprintf(text, sizeof text, "invalid instruction at %04X:%04X:", regs_.cs, regs_.ip);
  for (uint16_t i = 0; i < 4; ++i) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " %02X",
                            memory_.Byte(regs_.cs, static_cast<uint16_t>(regs_.ip + i)));
  }
  return text;
}

bool Cpu::SegmentsFit() const { return Fits(regs_.cs) && Fits(regs_.ds) && Fits(regs_.ss); }

StopReason Cpu::Run(uint64_t step_limit) {
  uint64_t budget = step_limit == 0 ? std::numeric_limits<uint64_t>::max() : step_limit;
  StopReason stop = StopReason::kStepLimit;
  while (!(SegmentsFit() ? Interpret<true>(budget, stop) : Interpret<false>(budget, stop))) {
  }
  return stop;
}

// The hot registers live in locals for the whole loop and go back to regs_
// only when it ends, so that the compiler keeps them in machine registers;
// BX, CX and the segment registers, seldom used, stay in regs_. Register
// locals are 32 bits wide holding 16-bit values. IP may run up to 5 past
// 0xFFFF after a form that ends the segment; it is wrapped wherever it is
// used as a value, and before the next fetch.
template <bool kDirect>
bool Cpu::Interpret(uint64_t& budget_left, StopReason& stop) {
  Memory& memory = memory_;
  uint8_t* const raw = memory.raw();
  uint32_t ax = regs_.ax, dx = regs_.dx, si = regs_.si, bp = regs_.bp, sp = regs_.sp, ip = regs_.ip;
  uint32_t flags = FlagsResult(regs_.zf, regs_.cf);
  const uint8_t* code = raw + (uint32_t{regs_.cs} << 4);
  uint8_t* const data = raw + (uint32_t{regs_.ds} << 4);
  uint8_t* const stack = raw + (uint32_t{regs_.ss} << 4);
  uint8_t gathered[kMaxFormLength];
  uint64_t budget = budget_left;
  uint64_t synced = budget;

  auto save = [&] {
    regs_.ax = static_cast<uint16_t>(ax), regs_.dx = static_cast<uint16_t>(dx);
    regs_.si = static_cast<uint16_t>(si), regs_.bp = static_cast<uint16_t>(bp);
    regs_.sp = static_cast<uint16_t>(sp), regs_.ip = static_cast<uint16_t>(ip);
    regs_.zf = ZeroFlag(flags), regs_.cf = CarryFlag(flags);
    steps_ += synced - budget;
    synced = budget;
    budget_left = budget;
  };
  // Word access in DS and SS. A word at offset 0xFFFF wraps to offset 0 of
  // the same segment, which Memory does.
  auto load_data = [&](uint32_t offset) -> uint32_t {
    if constexpr (kDirect) {
      if (offset != 0xFFFF) [[likely]] return Word(data + offset);
    }
    return memory.Word(regs_.ds, static_cast<uint16_t>(offset));
  };
  auto store_data = [&](uint32_t offset, uint32_t value) {
    if constexpr (kDirect) {
      if (offset != 0xFFFF) [[likely]] return SetWord(data + offset, value);
    }
    memory.SetWord(regs_.ds, static_cast<uint16_t>(offset), static_cast<uint16_t>(value));
  };
  auto load_stack = [&](uint32_t offset) -> uint32_t {
    if constexpr (kDirect) {
      if (offset != 0xFFFF) [[likely]] return Word(stack + offset);
    }
    return memory.Word(regs_.ss, static_cast<uint16_t>(offset));
  };
  auto store_stack = [&](uint32_t offset, uint32_t value) {
    if constexpr (kDirect) {
      if (offset != 0xFFFF) [[likely]] return SetWord(stack + offset, value);
    }
    memory.SetWord(regs_.ss, static_cast<uint16_t>(offset), static_cast<uint16_t>(value));
  };
  auto push = [&](uint32_t value) {
    sp = (sp - 2) & 0xFFFF;
    store_stack(sp, value);
  };
  auto pop = [&] {
    uint32_t value = load_stack(sp);
    sp = (sp + 2) & 0xFFFF;
    return value;
  };
  // A far transfer to `segment`; false when the loop variant must change.
  auto enter_code_segment = [&](uint32_t segment) {
    regs_.cs = static_cast<uint16_t>(segment);
    code = raw + (segment << 4);
    return Fits(regs_.cs) == kDirect;
  };

  for (;;) {
    if (budget == 0) [[unlikely]] {
      stop = StopReason::kStepLimit;
      break;
    }
    const uint8_t* p;
    if (kDirect && ip <= kLastDirectIp) [[likely]] {
      p = code + ip;
    } else {
      ip &= 0xFFFF;
      if (kDirect && ip <= kLastDirectIp) {
        p = code + ip;
      } else {
        for (uint32_t i = 0; i < kMaxFormLength; ++i) {
          gathered[i] = memory.Byte(regs_.cs, static_cast<uint16_t>(ip + i));
        }
        p = gathered;
      }
    }
    --budget;

    switch (kDecode[Word(p)]) {
      case Op::kInvalid:
        ++budget;  // not executed
        stop = StopReason::kInvalidInstruction;
        save();
        return true;

      case Op::kPushAx: push(ax); ip += 1; break;
      case Op::kPushCx: push(regs_.cx); ip += 1; break;
      case Op::kPushDx: push(dx); ip += 1; break;
      case Op::kPushBx: push(regs_.bx); ip += 1; break;
      case Op::kPushBp: push(bp); ip += 1; break;
      case Op::kPopBp: bp = pop(); ip += 1; break;
      case Op::kPushA16: push(load_data(Word(p + 2))); ip += 4; break;
      case Op::kPushBpD8: push(load_stack(Offset(bp, p[2]))); ip += 3; break;
      case Op::kPushSiD8: push(load_data(Offset(si, p[2]))); ip += 3; break;
      case Op::kPushSi: push(load_data(si)); ip += 2; break;

      case Op::kMovAxI16: ax = Word(p + 1); ip += 3; break;
      case Op::kMovCxI16: regs_.cx = static_cast<uint16_t>(Word(p + 1)); ip += 3; break;
      case Op::kMovDxI16: dx = Word(p + 1); ip += 3; break;
      case Op::kMovBxI16: regs_.bx = static_cast<uint16_t>(Word(p + 1)); ip += 3; break;
      case Op::kMovAxA16: ax = load_data(Word(p + 1)); ip += 3; break;
      case Op::kMovDxA16: dx = load_data(Word(p + 2)); ip += 4; break;
      case Op::kMovA16Ax: store_data(Word(p + 1), ax); ip += 3; break;
      case Op::kMovA16Dx: store_data(Word(p + 2), dx); ip += 4; break;
      case Op::kMovA16I16: store_data(Word(p + 2), Word(p + 4)); ip += 6; break;
      case Op::kMovBpD8I16: store_stack(Offset(bp, p[2]), Word(p + 3)); ip += 5; break;
      case Op::kMovAxBpD8: ax = load_stack(Offset(bp, p[2])); ip += 3; break;
      case Op::kMovDxBpD8: dx = load_stack(Offset(bp, p[2])); ip += 3; break;
      case Op::kMovBpD8Ax: store_stack(Offset(bp, p[2]), ax); ip += 3; break;
      case Op::kMovBpD8Dx: store_stack(Offset(bp, p[2]), dx); ip += 3; break;
      case Op::kMovBpSp: bp = sp; ip += 2; break;
      case Op::kMovSpBp: sp = bp; ip += 2; break;
      case Op::kMovSiAx: si = ax; ip += 2; break;
      case Op::kLeaAxA16: ax = Word(p + 2); ip += 4; break;
      case Op::kLeaBxA16: regs_.bx = static_cast<uint16_t>(Word(p + 2)); ip += 4; break;

      case Op::kAddSpI8: flags = sp + SignExtend(p[2]); sp = flags & 0xFFFF; ip += 3; break;
      case Op::kSubSpI8: flags = sp - SignExtend(p[2]); sp = flags & 0xFFFF; ip += 3; break;
      case Op::kAddAxBpD8: flags = ax + load_stack(Offset(bp, p[2])); ax = flags & 0xFFFF; ip += 3; break;
      case Op::kAdcDxBpD8:
        flags = dx + load_stack(Offset(bp, p[2])) + ((flags >> 16) & 1);
        dx = flags & 0xFFFF;
        ip += 3;
        break;
      case Op::kCwd: dx = (ax & 0x8000) ? 0xFFFF : 0; ip += 1; break;
      case Op::kCmpAlI8: flags = ((ax & 0xFF) - p[1]) << 8; ip += 2; break;
      case Op::kCmpAxI16: flags = ax - Word(p + 1); ip += 3; break;
      case Op::kCmpA16I8: flags = load_data(Word(p + 2)) - SignExtend(p[4]); ip += 5; break;
      case Op::kCmpBpD8I16: flags = load_stack(Offset(bp, p[2])) - Word(p + 3); ip += 5; break;

      case Op::kJe: ip = (ip + 2 + (ZeroFlag(flags) ? SignExtend(p[1]) : 0)) & 0xFFFF; break;
      case Op::kJne: ip = (ip + 2 + (ZeroFlag(flags) ? 0 : SignExtend(p[1]))) & 0xFFFF; break;
      case Op::kJmp: ip = (ip + 3 + Word(p + 1)) & 0xFFFF; break;
      case Op::kCall: {
        uint32_t next = (ip + 3) & 0xFFFF;
        push(next);
        ip = (next + Word(p + 1)) & 0xFFFF;
        break;
      }
      case Op::kRet: ip = pop(); break;
      case Op::kRetf: {
        ip = pop();
        uint32_t segment = pop();
        bool same_variant = enter_code_segment(segment);
        if (segment == host_segment_) {
          stop = StopReason::kHostReturn;
          save();
          return true;
        }
        if (!same_variant) {
          save();
          return false;
        }
        break;
      }
      case Op::kInt: {
        uint8_t number = p[1];
        push(0x0002 | (CarryFlag(flags) ? 0x0001 : 0) | (ZeroFlag(flags) ? 0x0040 : 0));
        push(regs_.cs);
        push((ip + 2) & 0xFFFF);
        uint16_t vector_offset = memory.Word(0, static_cast<uint16_t>(number * 4));
        uint16_t vector_segment = memory.Word(0, static_cast<uint16_t>(number * 4 + 2));
        if (vector_segment != host_segment_) {
          ip = vector_offset;
          if (!enter_code_segment(vector_segment)) {
            save();
            return false;
          }
          break;
        }
        // The handler may change any register, segments included: the loop
        // starts afresh from regs_.
        ip = (ip + 2) & 0xFFFF;
        save();
        host_.HostInterrupt(*this, number, vector_offset);
        return false;
      }
      case Op::kNop: ip += 1; break;
      default: __builtin_unreachable();
    }
  }
  ip &= 0xFFFF;
  save();
  return true;
}

}  // namespace terminal
