/*
 * Turns job code into blocks of decoded operations and keeps them by CS:IP. A miss in the cache
 * decodes from raw memory, marks the bytes read as code in Memory, and stores the block. Decoding
 * reads one instruction at a time and looks ahead to fuse arithmetic or compares with the
 * conditional jump behind them. A write that overlaps a block discards all of them, since blocks
 * and the recent table point at each other's blocks directly.
 */
#include "terminal/firmware/code_cache.h"

#include "terminal/tables/form_decoder.h"

#include <algorithm>

namespace terminal {
namespace {

// Instructions of one block at most, so that `done` fits its byte and a
// block whose step budget runs short is stepped quickly.
constexpr int kMostBlockSteps = 64;

// Widened this way, a negative byte subtracts under 16-bit wraparound: 0xFE becomes 0xFFFE, that
// is -2.
uint16_t SignExtended(uint8_t byte) { return static_cast<uint16_t>(static_cast<int8_t>(byte)); }

bool EndsBlock(Form form) {
  switch (form) {
    case Form::kJeRel8: case Form::kJneRel8: case Form::kJmpRel16: case Form::kCallRel16:
    case Form::kRet: case Form::kRetf: case Form::kInt60: case Form::kInt61: case Form::kInt62:
      return true;
    default:
      return false;
  }
}

// The fused operation of a compare and the conditional jump after it, or 0.
uint8_t Fused(Form compare, Form jump) {
  // 0 can mean "not fused" because the fused operations are numbered from `kFormCount` up.
  bool je = jump == Form::kJeRel8;
  if (!je && jump != Form::kJneRel8) return 0;
  switch (compare) {
    case Form::kCmpAlI8: return OpOf(je ? Op::kCmpAlI8Je : Op::kCmpAlI8Jne);
    case Form::kCmpAxI16: return OpOf(je ? Op::kCmpAxI16Je : Op::kCmpAxI16Jne);
    case Form::kCmpWordA16I8: return OpOf(je ? Op::kCmpWordA16I8Je : Op::kCmpWordA16I8Jne);
    case Form::kCmpWordBpD8I16: return OpOf(je ? Op::kCmpWordBpD8I16Je : Op::kCmpWordBpD8I16Jne);
    case Form::kSubSpI8: return OpOf(je ? Op::kSubSpI8Je : Op::kSubSpI8Jne);
    case Form::kAddSpI8: return OpOf(je ? Op::kAddSpI8Je : Op::kAddSpI8Jne);
    default: return 0;
  }
}

// One instruction read from the segment at an offset.
struct Instruction {
  Form form = kInvalidForm;
  int length = 0;  // 0: it does not end before the end of the segment
  DecodedOp op{};
};

// A length of 0 has two meanings: with `kInvalid` in `op` no form starts here, without it the
// instruction runs past the segment. Decode therefore tests for `kInvalid` first.
Instruction Read(const uint8_t* segment, uint32_t ip) {
  Instruction in;
  uint32_t available = kSegmentSize - ip;
  // Zero padding stands in for bytes beyond the segment, which are not read.
  uint8_t p[kMaxFormLength] = {};
  for (uint32_t i = 0; i < kMaxFormLength && i < available; ++i) p[i] = segment[ip + i];
  in.form = kFormDecoder[p[0] | p[1] << 8];
  in.op.ip = static_cast<uint16_t>(ip);
  if (in.form == kInvalidForm) {
    // With only one byte left, the second that decides may lie across the end.
    if (available >= 2) in.op.op = OpOf(Op::kInvalid);
    return in;
  }
  const FormInfo& info = GetForm(in.form);
  int length = InstructionLength(in.form);
  if (static_cast<uint32_t>(length) > available) return in;
  in.length = length;
  in.op.op = OpOf(in.form);
  in.op.next_ip = static_cast<uint16_t>(ip + length);
  const uint8_t* operands = p + info.opcode_length;
  auto word = [&](int at) { return static_cast<uint16_t>(operands[at] | operands[at + 1] << 8); };
  switch (info.operands) {
    case Operands::kNone: break;
    case Operands::kA16: case Operands::kI16: in.op.a = word(0); break;
    case Operands::kD8: in.op.a = SignExtended(operands[0]); break;
    // The byte compare takes its immediate as it stands; the others widen it.
    case Operands::kI8: in.op.a = in.form == Form::kCmpAlI8 ? operands[0] : SignExtended(operands[0]); break;
    case Operands::kA16I16: in.op.a = word(0), in.op.b = word(2); break;
    case Operands::kD8I16: in.op.a = SignExtended(operands[0]), in.op.b = word(1); break;
    case Operands::kA16I8: in.op.a = word(0), in.op.b = SignExtended(operands[2]); break;
    // A jump at 0x0100 with displacement 0xFE has `next_ip` 0x0102, and 0x0102 + 0xFFFE wraps to
    // 0x0100: it jumps to itself.
    case Operands::kRel8: in.op.target = static_cast<uint16_t>(in.op.next_ip + SignExtended(operands[0])); break;
    case Operands::kRel16: in.op.target = static_cast<uint16_t>(in.op.next_ip + word(0)); break;
  }
  return in;
}

}  // namespace

CodeCache::~CodeCache() { DropAll(); }

CodeBlock* CodeCache::Lookup(uint32_t key) {
  auto it = blocks_.find(key);
  if (it != blocks_.end()) return it->second.get();
  std::unique_ptr<CodeBlock> block = Decode(static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key));
  if (!block) return nullptr;
  memory_.MarkCode(block->first, block->end - block->first);
  // The map owns blocks through pointers, so their addresses survive a rehash; `taken`, `next` and
  // `recent_` rely on that.
  return blocks_.emplace(key, std::move(block)).first->second.get();
}

std::unique_ptr<CodeBlock> CodeCache::Decode(uint16_t cs, uint16_t ip) const {
  const uint32_t base = uint32_t{cs} << 4;
  const uint8_t* segment = memory_.raw() + base;
  auto block = std::make_unique<CodeBlock>();
  block->key = Key(cs, ip);
  uint32_t at = ip;
  int steps = 0;
  for (;;) {
    Instruction in = Read(segment, at);
    if (in.op.op == OpOf(Op::kInvalid)) {
      // The invalid instruction is not counted, so `done` equals the steps that ran before it.
      in.op.done = static_cast<uint8_t>(steps);
      block->ops.push_back(in.op);
      // They belong to the block's range so that a write making them valid drops the block.
      at += 2;  // the two bytes that decided
      break;
    }
    if (in.length == 0 || steps == kMostBlockSteps) {
      // With nothing decoded yet there is no block to end, and the caller has to step this
      // instruction itself.
      if (steps == 0) return nullptr;
      DecodedOp next{};
      next.op = OpOf(Op::kContinue);
      next.done = static_cast<uint8_t>(steps);
      next.ip = static_cast<uint16_t>(at);
      block->ops.push_back(next);
      break;
    }
    ++steps;
    uint32_t after = at + static_cast<uint32_t>(in.length);
    // add ax,[bp+d8]; cmp ax,i16; je/jne: one operation, as a loop counts.
    if (in.form == Form::kAddAxBpD8 && after < kSegmentSize && steps + 2 <= kMostBlockSteps) {
      Instruction compare = Read(segment, after);
      uint32_t after_compare = after + static_cast<uint32_t>(compare.length);
      if (compare.length != 0 && compare.form == Form::kCmpAxI16 && after_compare < kSegmentSize) {
        Instruction jump = Read(segment, after_compare);
        bool je = jump.form == Form::kJeRel8;
        if (jump.length != 0 && (je || jump.form == Form::kJneRel8)) {
          steps += 2;
          in.op.op = OpOf(je ? Op::kAddAxBpD8CmpAxI16Je : Op::kAddAxBpD8CmpAxI16Jne);
          // `a` already holds the add's displacement, so the compare's immediate goes into `b`.
          // `ip` stays that of the add, while `next_ip` and `target` come from the jump.
          in.op.b = compare.op.a;
          in.op.next_ip = jump.op.next_ip;
          in.op.target = jump.op.target;
          in.op.done = static_cast<uint8_t>(steps);
          block->ops.push_back(in.op);
          at = after_compare + static_cast<uint32_t>(jump.length);
          break;
        }
      }
    }
    if (after < kSegmentSize) {
      Instruction jump = Read(segment, after);
      // The look-ahead also runs for instructions that cannot fuse; Fused then gives 0 and the
      // instruction is stored alone.
      if (uint8_t fused = jump.length != 0 ? Fused(in.form, jump.form) : 0) {
        ++steps;
        in.op.op = fused;
        in.op.next_ip = jump.op.next_ip;
        in.op.target = jump.op.target;
        in.op.done = static_cast<uint8_t>(steps);
        block->ops.push_back(in.op);
        at = after + static_cast<uint32_t>(jump.length);
        break;
      }
    }
    in.op.done = static_cast<uint8_t>(steps);
    block->ops.push_back(in.op);
    at = after;
    if (EndsBlock(in.form)) break;
  }
  block->steps = static_cast<uint32_t>(steps);
  block->least_budget = std::max<uint32_t>(block->steps, 1);
  block->first = base + ip;
  block->end = base + std::min<uint32_t>(at, kSegmentSize);
  return block;
}

bool CodeCache::DropIfWritten(Memory::WrittenRange written) {
  for (const auto& [key, block] : blocks_) {
    // Both ranges are half-open: a two-byte write at 0x0FFE ends at 0x1000 and leaves a block that
    // starts there alone.
    if (written.first < block->end && block->first < written.last) {
      DropAll();
      // Returning at once matters, as DropAll has just emptied the map being walked.
      return true;
    }
  }
  return false;
}

void CodeCache::DropAll() {
  // The marks live in Memory and outlast the blocks, so they are taken back with the same ranges
  // Lookup marked, before the blocks that hold those ranges are freed.
  for (const auto& [key, block] : blocks_) memory_.UnmarkCode(block->first, block->end - block->first);
  blocks_.clear();
  // These are raw pointers into the blocks just freed; Find would read a key through them.
  recent_.fill(nullptr);
}

}  // namespace terminal
