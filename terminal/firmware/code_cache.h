// Job code decoded once, per basic block, for the CPU's dispatch loop.
//
// A block is the run of instructions from one CS:IP up to and including the
// first that transfers control (jump, call, return, INT), or up to an
// invalid instruction, a limit of instructions, or an instruction that would
// cross the end of its segment. Each instruction becomes one operation with
// its operands decoded; a compare followed by a conditional jump becomes one
// operation that sets the flags exactly as the compare does and then jumps,
// and so does an add or subtract of SP, and an add to AX followed by both.
//
// The decoded bytes are marked in Memory. A write into them (by job code or
// by host code) is noted there; CheckWrites, called before decoded code runs
// again, drops every block when a noted write overlapped decoded bytes, so
// that code which writes into itself runs as written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "terminal/tables/instruction_forms.h"
#include "terminal/firmware/memory.h"

namespace terminal {

// Operations: first every Form under its own number, then these.
enum class Op : uint8_t {
  kCmpAlI8Je = kFormCount, kCmpAlI8Jne,
  kCmpAxI16Je, kCmpAxI16Jne,
  kCmpWordA16I8Je, kCmpWordA16I8Jne,
  kCmpWordBpD8I16Je, kCmpWordBpD8I16Jne,
  kSubSpI8Je, kSubSpI8Jne, kAddSpI8Je, kAddSpI8Jne,
  kAddAxBpD8CmpAxI16Je, kAddAxBpD8CmpAxI16Jne,  // add ax,[bp+d8]; cmp ax,i16; je/jne
  kContinue,  // the block ends without a transfer: go on at `ip`
  kInvalid,   // no form starts at `ip`
};
inline constexpr int kOpCount = static_cast<int>(Op::kInvalid) + 1;
constexpr uint8_t OpOf(Form form) { return static_cast<uint8_t>(form); }
constexpr uint8_t OpOf(Op op) { return static_cast<uint8_t>(op); }

struct DecodedOp {
  uint8_t op;        // a Form or an Op
  uint8_t done;      // instructions of the block up to and including this one
  uint16_t ip;       // IP of its (first) instruction
  uint16_t next_ip;  // IP after it
  uint16_t a;        // a16, i16, or d8/i8 sign-extended; the compare's operand when fused
  uint16_t b;        // the i16 or sign-extended i8 of two-operand forms; the compare's i16 after an add
  uint16_t target;   // IP that a jump or call goes to
};

struct CodeBlock {
  uint32_t key;         // CS << 16 | IP of the first instruction
  uint32_t first, end;  // the linear bytes decoded, [first, end)
  uint32_t steps;       // instructions
  uint32_t least_budget;  // steps to run it whole: at least 1, as its end may be a stop
  // The blocks that follow, found once: at the jump's target (for returns,
  // the last one returned to) and after the block's last instruction.
  CodeBlock* taken = nullptr;
  CodeBlock* next = nullptr;
  std::vector<DecodedOp> ops;
};

class CodeCache {
 public:
  explicit CodeCache(Memory& memory) : memory_(memory) {}
  ~CodeCache();
  CodeCache(const CodeCache&) = delete;
  CodeCache& operator=(const CodeCache&) = delete;

  static constexpr uint32_t Key(uint32_t cs, uint32_t ip) { return cs << 16 | ip; }

  // The block at cs:ip, decoded now when it is not yet; nullptr when the
  // instruction there crosses the end of the segment (the caller steps it).
  // The segment lies wholly inside the address space.
  CodeBlock* Find(uint16_t cs, uint16_t ip) {
    uint32_t key = Key(cs, ip);
    CodeBlock*& recent = recent_[(key ^ key >> 11) % recent_.size()];
    if (recent != nullptr && recent->key == key) [[likely]] return recent;
    CodeBlock* block = Lookup(key);
    if (block != nullptr) recent = block;
    return block;
  }

  // Takes the writes noted in Memory; drops every block when one of them
  // touched decoded bytes. True when blocks were dropped.
  bool CheckWrites() {
    if (!memory_.code_written()) [[likely]] return false;
    return DropIfWritten(memory_.TakeCodeWrites());
  }

  size_t size() const { return blocks_.size(); }

 private:
  CodeBlock* Lookup(uint32_t key);
  std::unique_ptr<CodeBlock> Decode(uint16_t cs, uint16_t ip) const;
  bool DropIfWritten(Memory::WrittenRange written);
  void DropAll();

  Memory& memory_;
  std::unordered_map<uint32_t, std::unique_ptr<CodeBlock>> blocks_;
  std::array<CodeBlock*, 256> recent_{};
};

}  // namespace terminal
