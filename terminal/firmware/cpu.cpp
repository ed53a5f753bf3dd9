#include "terminal/firmware/cpu.h"

#include "terminal/firmware/code_cache.h"
#include "terminal/tables/form_decoder.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace terminal {
namespace {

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
    : memory_(memory), host_segment_(host_segment), host_(host), code_(std::make_unique<CodeCache>(memory)) {}

Cpu::~Cpu() = default;

// Host pushes take the same single-store path as the interpreter's, so that
// job code popping the word at once does not stall.
void Cpu::Push(uint16_t value) {
  regs_.sp = static_cast<uint16_t>(regs_.sp - 2);
  if (regs_.sp != 0xFFFF && Fits(regs_.ss)) {
    uint32_t linear = Memory::Linear(regs_.ss, regs_.sp);
    SetWord(memory_.raw() + linear, value);
    if (memory_.MayHoldCode(linear)) [[unlikely]] memory_.NoteCodeWrite(linear, 2);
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
  if (debugger_ != nullptr) [[unlikely]] return RunDebugged(step_limit);
  uint64_t budget = step_limit == 0 ? std::numeric_limits<uint64_t>::max() : step_limit;
  StopReason stop = StopReason::kStepLimit;
  auto run_fitting = [&] { return decode_blocks_ ? RunDecoded(budget, stop) : Interpret<true>(budget, stop); };
  while (!(SegmentsFit() ? run_fitting() : Interpret<false>(budget, stop))) {
  }
  return stop;
}

StopReason Cpu::RunDebugged(uint64_t step_limit) {
  uint64_t budget = step_limit == 0 ? std::numeric_limits<uint64_t>::max() : step_limit;
  bool resumed = false;  // the instruction at CS:IP runs once without its breakpoint
  for (;;) {
    if (debugger_ == nullptr) {
      // Detached: the rest of the budget on the fast paths.
      if (budget == 0) return StopReason::kStepLimit;
      return Run(budget == std::numeric_limits<uint64_t>::max() ? 0 : budget);
    }
    if (budget == 0) return StopReason::kStepLimit;
    if (!resumed && (stop_requested_ || breakpoints_.contains(Memory::Linear(regs_.cs, regs_.ip)))) {
      DebugStop why = stop_requested_ ? DebugStop::kRequested : DebugStop::kBreakpoint;
      stop_requested_ = false;
      debugger_->Stopped(*this, why);
      resumed = true;
      continue;
    }
    resumed = false;
    uint64_t slice = 1;
    StopReason stop = StopReason::kStepLimit;
    bool stopped = SegmentsFit() ? Interpret<true>(slice, stop) : Interpret<false>(slice, stop);
    if (stopped && stop == StopReason::kInvalidInstruction) {
      if (debugger_ != nullptr) debugger_->Stopped(*this, DebugStop::kInvalidInstruction);
      return stop;
    }
    budget -= 1 - slice;
    if (debugger_ != nullptr) debugger_->Executed(*this);
    if (stopped && stop == StopReason::kHostReturn) return stop;
  }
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
  // Writes into decoded code are noted for the code cache (Memory notes its
  // own).
  auto store_data = [&](uint32_t offset, uint32_t value) {
    if constexpr (kDirect) {
      if (offset != 0xFFFF) [[likely]] {
        SetWord(data + offset, value);
        uint32_t linear = (uint32_t{regs_.ds} << 4) + offset;
        if (memory.MayHoldCode(linear)) [[unlikely]] memory.NoteCodeWrite(linear, 2);
        return;
      }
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
      if (offset != 0xFFFF) [[likely]] {
        SetWord(stack + offset, value);
        uint32_t linear = (uint32_t{regs_.ss} << 4) + offset;
        if (memory.MayHoldCode(linear)) [[unlikely]] memory.NoteCodeWrite(linear, 2);
        return;
      }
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

    switch (kFormDecoder[Word(p)]) {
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

// The dispatch loop over decoded blocks. As in Interpret, the hot registers
// live in 32-bit locals holding 16-bit values. Each operation jumps straight
// to the next one's handler; the budget is taken a block at a time and given
// back for the part of a block not run. IP is kept only where control leaves
// a block (each operation knows its own IP).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // labels as values: the handlers' table
bool Cpu::RunDecoded(uint64_t& budget_left, StopReason& stop) {
  CodeCache& cache = *code_;
  cache.CheckWrites();
  Memory& memory = memory_;
  uint8_t* const raw = memory.raw();
  uint32_t ax = regs_.ax, dx = regs_.dx, si = regs_.si, bp = regs_.bp, sp = regs_.sp;
  uint32_t ip = regs_.ip, cs = regs_.cs;
  uint32_t flags = FlagsResult(regs_.zf, regs_.cf);
  const uint32_t ds_base = uint32_t{regs_.ds} << 4, ss_base = uint32_t{regs_.ss} << 4;
  uint8_t* const data = raw + ds_base;
  uint8_t* const stack = raw + ss_base;
  uint64_t budget = budget_left;
  uint64_t synced = budget;
  CodeBlock* block = nullptr;
  const DecodedOp* op = nullptr;

  auto save = [&] {
    regs_.ax = static_cast<uint16_t>(ax), regs_.dx = static_cast<uint16_t>(dx);
    regs_.si = static_cast<uint16_t>(si), regs_.bp = static_cast<uint16_t>(bp);
    regs_.sp = static_cast<uint16_t>(sp), regs_.ip = static_cast<uint16_t>(ip);
    regs_.cs = static_cast<uint16_t>(cs);
    regs_.zf = ZeroFlag(flags), regs_.cf = CarryFlag(flags);
    steps_ += synced - budget;
    synced = budget;
    budget_left = budget;
  };
  auto load_data = [&](uint32_t offset) -> uint32_t {
    if (offset != 0xFFFF) [[likely]] return Word(data + offset);
    return memory.Word(regs_.ds, static_cast<uint16_t>(offset));
  };
  auto load_stack = [&](uint32_t offset) -> uint32_t {
    if (offset != 0xFFFF) [[likely]] return Word(stack + offset);
    return memory.Word(regs_.ss, static_cast<uint16_t>(offset));
  };
  // Stores answer whether they may have written decoded code (noted then).
  auto store = [&](uint8_t* segment, uint32_t base, uint16_t selector, uint32_t offset, uint32_t value) {
    if (offset != 0xFFFF) [[likely]] {
      SetWord(segment + offset, value);
      if (!memory.MayHoldCode(base + offset)) [[likely]] return false;
      memory.NoteCodeWrite(base + offset, 2);
      return memory.code_written();  // false when only observed bytes were written
    }
    memory.SetWord(selector, static_cast<uint16_t>(offset), static_cast<uint16_t>(value));
    return memory.code_written();
  };
  auto store_data = [&](uint32_t offset, uint32_t value) { return store(data, ds_base, regs_.ds, offset, value); };
  auto store_stack = [&](uint32_t offset, uint32_t value) {
    return store(stack, ss_base, regs_.ss, offset, value);
  };
  auto push = [&](uint32_t value) {
    sp = (sp - 2) & 0xFFFF;
    return store_stack(sp, value);
  };
  auto pop = [&] {
    uint32_t value = load_stack(sp);
    sp = (sp + 2) & 0xFFFF;
    return value;
  };
  auto bp_plus = [&](uint16_t d8) { return (bp + d8) & 0xFFFF; };

  // Indexed by operation: every Form in its order, then the Ops.
  static const void* const kHandlers[kOpCount] = {
      &&push_ax, &&push_cx, &&push_dx, &&push_bx, &&push_bp,
      &&pop_bp,
      &&push_word_a16, &&push_word_bp_d8, &&push_word_si_d8, &&push_word_si,
      &&mov_ax_i16, &&mov_cx_i16, &&mov_dx_i16, &&mov_bx_i16,
      &&mov_ax_a16, &&mov_dx_a16,
      &&mov_a16_ax, &&mov_a16_dx,
      &&mov_word_a16_i16, &&mov_word_bp_d8_i16,
      &&mov_ax_bp_d8, &&mov_dx_bp_d8,
      &&mov_bp_d8_ax, &&mov_bp_d8_dx,
      &&mov_bp_sp, &&mov_sp_bp, &&mov_si_ax,
      &&lea_ax_a16, &&lea_bx_a16,
      &&add_sp_i8, &&sub_sp_i8,
      &&add_ax_bp_d8, &&adc_dx_bp_d8,
      &&cwd,
      &&cmp_al_i8, &&cmp_ax_i16,
      &&cmp_word_a16_i8, &&cmp_word_bp_d8_i16,
      &&je, &&jne, &&jmp,
      &&call, &&ret, &&retf,
      &&interrupt, &&interrupt, &&interrupt,
      &&nop,
      &&cmp_al_i8_je, &&cmp_al_i8_jne,
      &&cmp_ax_i16_je, &&cmp_ax_i16_jne,
      &&cmp_word_a16_i8_je, &&cmp_word_a16_i8_jne,
      &&cmp_word_bp_d8_i16_je, &&cmp_word_bp_d8_i16_jne,
      &&sub_sp_i8_je, &&sub_sp_i8_jne, &&add_sp_i8_je, &&add_sp_i8_jne,
      &&add_ax_bp_d8_cmp_ax_i16_je, &&add_ax_bp_d8_cmp_ax_i16_jne,
      &&go_on, &&invalid,
  };
  static_assert(OpOf(Form::kNop) == 47 && OpOf(Op::kCmpAlI8Je) == 48 && kOpCount == 64,
                "kHandlers follows Form, then Op");

#define TASKEL_NEXT() \
  do {                \
    ++op;             \
    goto* kHandlers[op->op]; \
  } while (0)
// After a store into decoded code: the block ends after this instruction.
#define TASKEL_STORED(written)                  \
  do {                                          \
    if (written) [[unlikely]] {                 \
      ip = op->next_ip;                         \
      budget += block->steps - op->done;        \
      goto code_written;                        \
    }                                           \
    TASKEL_NEXT();                              \
  } while (0)

find_block:
  block = cache.Find(static_cast<uint16_t>(cs), static_cast<uint16_t>(ip));
  if (block == nullptr) [[unlikely]] goto step_one;
enter_block:
  if (budget < block->least_budget) [[unlikely]] goto step_rest;
  budget -= block->steps;
  op = block->ops.data();
  goto* kHandlers[op->op];

push_ax: TASKEL_STORED(push(ax));
push_cx: TASKEL_STORED(push(regs_.cx));
push_dx: TASKEL_STORED(push(dx));
push_bx: TASKEL_STORED(push(regs_.bx));
push_bp: TASKEL_STORED(push(bp));
pop_bp: bp = pop(); TASKEL_NEXT();
push_word_a16: TASKEL_STORED(push(load_data(op->a)));
push_word_bp_d8: TASKEL_STORED(push(load_stack(bp_plus(op->a))));
push_word_si_d8: TASKEL_STORED(push(load_data((si + op->a) & 0xFFFF)));
push_word_si: TASKEL_STORED(push(load_data(si)));
mov_ax_i16: ax = op->a; TASKEL_NEXT();
mov_cx_i16: regs_.cx = op->a; TASKEL_NEXT();
mov_dx_i16: dx = op->a; TASKEL_NEXT();
mov_bx_i16: regs_.bx = op->a; TASKEL_NEXT();
mov_ax_a16: ax = load_data(op->a); TASKEL_NEXT();
mov_dx_a16: dx = load_data(op->a); TASKEL_NEXT();
mov_a16_ax: TASKEL_STORED(store_data(op->a, ax));
mov_a16_dx: TASKEL_STORED(store_data(op->a, dx));
mov_word_a16_i16: TASKEL_STORED(store_data(op->a, op->b));
mov_word_bp_d8_i16: TASKEL_STORED(store_stack(bp_plus(op->a), op->b));
mov_ax_bp_d8: ax = load_stack(bp_plus(op->a)); TASKEL_NEXT();
mov_dx_bp_d8: dx = load_stack(bp_plus(op->a)); TASKEL_NEXT();
mov_bp_d8_ax: TASKEL_STORED(store_stack(bp_plus(op->a), ax));
mov_bp_d8_dx: TASKEL_STORED(store_stack(bp_plus(op->a), dx));
mov_bp_sp: bp = sp; TASKEL_NEXT();
mov_sp_bp: sp = bp; TASKEL_NEXT();
mov_si_ax: si = ax; TASKEL_NEXT();
lea_ax_a16: ax = op->a; TASKEL_NEXT();
lea_bx_a16: regs_.bx = op->a; TASKEL_NEXT();
add_sp_i8: flags = sp + op->a; sp = flags & 0xFFFF; TASKEL_NEXT();
sub_sp_i8: flags = sp - op->a; sp = flags & 0xFFFF; TASKEL_NEXT();
add_ax_bp_d8: flags = ax + load_stack(bp_plus(op->a)); ax = flags & 0xFFFF; TASKEL_NEXT();
adc_dx_bp_d8: flags = dx + load_stack(bp_plus(op->a)) + ((flags >> 16) & 1); dx = flags & 0xFFFF; TASKEL_NEXT();
cwd: dx = (ax & 0x8000) ? 0xFFFF : 0; TASKEL_NEXT();
cmp_al_i8: flags = ((ax & 0xFF) - op->a) << 8; TASKEL_NEXT();
cmp_ax_i16: flags = ax - op->a; TASKEL_NEXT();
cmp_word_a16_i8: flags = load_data(op->a) - op->b; TASKEL_NEXT();
cmp_word_bp_d8_i16: flags = load_stack(bp_plus(op->a)) - op->b; TASKEL_NEXT();
nop: TASKEL_NEXT();

// The fused compares and jumps set the flags as the compare does.
cmp_al_i8_je: flags = ((ax & 0xFF) - op->a) << 8; goto je;
cmp_al_i8_jne: flags = ((ax & 0xFF) - op->a) << 8; goto jne;
cmp_ax_i16_je: flags = ax - op->a; goto je;
cmp_ax_i16_jne: flags = ax - op->a; goto jne;
cmp_word_a16_i8_je: flags = load_data(op->a) - op->b; goto je;
cmp_word_a16_i8_jne: flags = load_data(op->a) - op->b; goto jne;
cmp_word_bp_d8_i16_je: flags = load_stack(bp_plus(op->a)) - op->b; goto je;
cmp_word_bp_d8_i16_jne: flags = load_stack(bp_plus(op->a)) - op->b; goto jne;
// The arithmetic that jumps on its own flags, and the add that a compare
// follows (its flags are the compare's).
sub_sp_i8_je: flags = sp - op->a; sp = flags & 0xFFFF; goto je;
sub_sp_i8_jne: flags = sp - op->a; sp = flags & 0xFFFF; goto jne;
add_sp_i8_je: flags = sp + op->a; sp = flags & 0xFFFF; goto je;
add_sp_i8_jne: flags = sp + op->a; sp = flags & 0xFFFF; goto jne;
add_ax_bp_d8_cmp_ax_i16_je: ax = (ax + load_stack(bp_plus(op->a))) & 0xFFFF; flags = ax - op->b; goto je;
add_ax_bp_d8_cmp_ax_i16_jne: ax = (ax + load_stack(bp_plus(op->a))) & 0xFFFF; flags = ax - op->b; goto jne;

// Transfers: the successor block is linked once and then followed directly.
je:
  if (ZeroFlag(flags)) goto jmp;
  goto fall_through;
jne:
  if (ZeroFlag(flags)) goto fall_through;
  goto jmp;
jmp: {
  ip = op->target;
  CodeBlock* next = block->taken;
  if (next == nullptr) [[unlikely]] {
    next = cache.Find(static_cast<uint16_t>(cs), static_cast<uint16_t>(ip));
    if (next == nullptr) goto step_one;
    block->taken = next;
  }
  block = next;
  goto enter_block;
}
go_on:
  ip = op->ip;
  goto follow_next;
fall_through:
  ip = op->next_ip;
follow_next: {
  CodeBlock* next = block->next;
  if (next == nullptr) [[unlikely]] {
    next = cache.Find(static_cast<uint16_t>(cs), static_cast<uint16_t>(ip));
    if (next == nullptr) goto step_one;
    block->next = next;
  }
  block = next;
  goto enter_block;
}
call:
  if (push(op->next_ip)) [[unlikely]] {
    ip = op->target;
    goto code_written;
  }
  goto jmp;
ret:
  ip = pop();
// A transfer to an IP known only now: the last block reached from here is
// tried first.
follow_return: {
  CodeBlock* next = block->taken;
  if (next == nullptr || next->key != CodeCache::Key(cs, ip)) [[unlikely]] {
    next = cache.Find(static_cast<uint16_t>(cs), static_cast<uint16_t>(ip));
    if (next == nullptr) goto step_one;
    block->taken = next;
  }
  block = next;
  goto enter_block;
}
retf:
  ip = pop();
  cs = pop();
  if (cs == host_segment_) {
    stop = StopReason::kHostReturn;
    save();
    return true;
  }
  if (!Fits(static_cast<uint16_t>(cs))) {
    save();
    return false;
  }
  goto follow_return;
interrupt: {
  const uint8_t number = static_cast<uint8_t>(0x60 + (op->op - OpOf(Form::kInt60)));
  bool written = push(0x0002 | (CarryFlag(flags) ? 0x0001 : 0) | (ZeroFlag(flags) ? 0x0040 : 0));
  written |= push(cs);
  written |= push(op->next_ip);
  const uint16_t vector_offset = memory.Word(0, static_cast<uint16_t>(number * 4));
  const uint16_t vector_segment = memory.Word(0, static_cast<uint16_t>(number * 4 + 2));
  if (vector_segment != host_segment_) {
    ip = vector_offset;
    cs = vector_segment;
    if (!Fits(vector_segment)) {
      save();
      return false;
    }
    if (written) goto code_written;
    goto find_block;
  }
  // The handler may change any register, segments included: the loop
  // starts afresh from regs_.
  ip = op->next_ip;
  save();
  host_.HostInterrupt(*this, number, vector_offset);
  return false;
}
invalid:
  // As Interpret does, the step budget is looked at before the bytes.
  ip = op->ip;
  budget += block->steps - op->done;
  stop = budget == 0 ? StopReason::kStepLimit : StopReason::kInvalidInstruction;
  save();
  return true;

code_written:
  // The blocks may be gone: nothing of the old block is used after this.
  cache.CheckWrites();
  goto find_block;

step_rest:
  // Fewer steps left than the block holds: stepped to the exact end.
  save();
  return Interpret<true>(budget_left, stop);

step_one: {
  // An instruction across the end of the segment: one step of Interpret.
  save();
  if (budget_left == 0) {
    stop = StopReason::kStepLimit;
    return true;
  }
  uint64_t slice = 1;
  bool stopped = Interpret<true>(slice, stop);
  budget_left -= 1 - slice;
  return stopped && !(stop == StopReason::kStepLimit && slice == 0 && budget_left != 0);
}
#undef TASKEL_STORED
#undef TASKEL_NEXT
}
#pragma GCC diagnostic pop

}  // namespace terminal
