#include "terminal/firmware/cpu.h"

#include "terminal/firmware/instruction_forms.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace terminal {
namespace {

// The decoder: the form of every pair of first two bytes, indexed by the
// little-endian word they make, built from the table of job code forms. One
// lookup decides every form, with or without a second selecting byte.
constexpr Form kInvalid = static_cast<Form>(0xFF);
using DecodeTable = std::array<Form, 1u << 16>;

constexpr DecodeTable BuildDecodeTable() {
  DecodeTable table{};
  table.fill(kInvalid);
  for (const FormInfo& form : AllForms()) {
    for (unsigned second = 0; second < 256; ++second) {
      if (form.opcode_length == 1 || form.opcode[1] == second) table[form.opcode[0] | second << 8] = form.form;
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
      default:  // kInvalid: no form starts with these bytes
        ++budget;  // not executed
        stop = StopReason::kInvalidInstruction;
        save();
        return true;

      case Form::kPushAx: push(ax); ip += 1; break;
      case Form::kPushCx: push(regs_.cx); ip += 1; break;
      case Form::kPushDx: push(dx); ip += 1; break;
      case Form::kPushBx: push(regs_.bx); ip += 1; break;
      case Form::kPushBp: push(bp); ip += 1; break;
      case Form::kPopBp: bp = pop(); ip += 1; break;
      case Form::kPushWordA16: push(load_data(Word(p + 2))); ip += 4; break;
      case Form::kPushWordBpD8: push(load_stack(Offset(bp, p[2]))); ip += 3; break;
      case Form::kPushWordSiD8: push(load_data(Offset(si, p[2]))); ip += 3; break;
      case Form::kPushWordSi: push(load_data(si)); ip += 2; break;

      case Form::kMovAxI16: ax = Word(p + 1); ip += 3; break;
      case Form::kMovCxI16: regs_.cx = static_cast<uint16_t>(Word(p + 1)); ip += 3; break;
      case Form::kMovDxI16: dx = Word(p + 1); ip += 3; break;
      case Form::kMovBxI16: regs_.bx = static_cast<uint16_t>(Word(p + 1)); ip += 3; break;
      case Form::kMovAxA16: ax = load_data(Word(p + 1)); ip += 3; break;
      case Form::kMovDxA16: dx = load_data(Word(p + 2)); ip += 4; break;
      case Form::kMovA16Ax: store_data(Word(p + 1), ax); ip += 3; break;
      case Form::kMovA16Dx: store_data(Word(p + 2), dx); ip += 4; break;
      case Form::kMovWordA16I16: store_data(Word(p + 2), Word(p + 4)); ip += 6; break;
      case Form::kMovWordBpD8I16: store_stack(Offset(bp, p[2]), Word(p + 3)); ip += 5; break;
      case Form::kMovAxBpD8: ax = load_stack(Offset(bp, p[2])); ip += 3; break;
      case Form::kMovDxBpD8: dx = load_stack(Offset(bp, p[2])); ip += 3; break;
      case Form::kMovBpD8Ax: store_stack(Offset(bp, p[2]), ax); ip += 3; break;
      case Form::kMovBpD8Dx: store_stack(Offset(bp, p[2]), dx); ip += 3; break;
      case Form::kMovBpSp: bp = sp; ip += 2; break;
      case Form::kMovSpBp: sp = bp; ip += 2; break;
      case Form::kMovSiAx: si = ax; ip += 2; break;
      case Form::kLeaAxA16: ax = Word(p + 2); ip += 4; break;
      case Form::kLeaBxA16: regs_.bx = static_cast<uint16_t>(Word(p + 2)); ip += 4; break;

      case Form::kAddSpI8: flags = sp + SignExtend(p[2]); sp = flags & 0xFFFF; ip += 3; break;
      case Form::kSubSpI8: flags = sp - SignExtend(p[2]); sp = flags & 0xFFFF; ip += 3; break;
      case Form::kAddAxBpD8: flags = ax + load_stack(Offset(bp, p[2])); ax = flags & 0xFFFF; ip += 3; break;
      case Form::kAdcDxBpD8:
        flags = dx + load_stack(Offset(bp, p[2])) + ((flags >> 16) & 1);
        dx = flags & 0xFFFF;
        ip += 3;
        break;
      case Form::kCwd: dx = (ax & 0x8000) ? 0xFFFF : 0; ip += 1; break;
      case Form::kCmpAlI8: flags = ((ax & 0xFF) - p[1]) << 8; ip += 2; break;
      case Form::kCmpAxI16: flags = ax - Word(p + 1); ip += 3; break;
      case Form::kCmpWordA16I8: flags = load_data(Word(p + 2)) - SignExtend(p[4]); ip += 5; break;
      case Form::kCmpWordBpD8I16: flags = load_stack(Offset(bp, p[2])) - Word(p + 3); ip += 5; break;

      case Form::kJeRel8: ip = (ip + 2 + (ZeroFlag(flags) ? SignExtend(p[1]) : 0)) & 0xFFFF; break;
      case Form::kJneRel8: ip = (ip + 2 + (ZeroFlag(flags) ? 0 : SignExtend(p[1]))) & 0xFFFF; break;
      case Form::kJmpRel16: ip = (ip + 3 + Word(p + 1)) & 0xFFFF; break;
      case Form::kCallRel16: {
        uint32_t next = (ip + 3) & 0xFFFF;
        push(next);
        ip = (next + Word(p + 1)) & 0xFFFF;
        break;
      }
      case Form::kRet: ip = pop(); break;
      case Form::kRetf: {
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
      case Form::kInt60: case Form::kInt61: case Form::kInt62: {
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
      case Form::kNop: ip += 1; break;
    }
  }
  ip &= 0xFFFF;
  save();
  return true;
}

}  // namespace terminal
