// The frame of one lib function call and the typed view that handlers get.
#pragma once

#include <cstdint>

#include "engine/core/lib_catalogue.h"
#include "terminal/firmware/memory.h"

namespace engine {

// What the dispatcher keeps of the call in progress (one call at a time).
struct LibFrame {
  uint16_t return_offset = 0;
  uint16_t return_segment = 0;
  uint16_t flags = 0;
  uint16_t number = 0;
  uint8_t interrupt = 0;
  int position = -1;  // the function's position in the catalogue
};

// The job's arguments on its stack, by position in the function's argument
// forms, and the result registers.
class LibCall {
 public:
  LibCall(const LibFunction& function, terminal::SegmentView stack, uint16_t args_offset)
      : function_(function), stack_(stack), args_offset_(args_offset) {}

  const LibFunction& function() const { return function_; }

  uint16_t Word(int arg) const { return stack_.Word(ArgOffset(arg)); }
  int16_t Int(int arg) const { return static_cast<int16_t>(Word(arg)); }
  uint16_t Pointer(int arg) const { return Word(arg); }
  uint32_t Long(int arg) const { return stack_.Dword(ArgOffset(arg)); }
  float Float(int arg) const;
  // Stack offset of the first variadic word (after the fixed arguments).
  uint16_t VarArgs() const {
    // The '.' that marks them is no argument of its own.
    size_t fixed = function_.args.find('.');
    return ArgOffset(static_cast<int>(fixed == std::string_view::npos ? function_.args.size() : fixed));
  }
  // Stack offset of argument `arg` (its low word).
  uint16_t ArgOffset(int arg) const;
  // The word and the double word `bytes` past the first argument: what the
  // typed binding reads, its offsets computed from the handler's signature.
  uint16_t WordAt(uint16_t bytes) const { return stack_.Word(static_cast<uint16_t>(args_offset_ + bytes)); }
  uint32_t DwordAt(uint16_t bytes) const { return stack_.Dword(static_cast<uint16_t>(args_offset_ + bytes)); }

  void Return(uint16_t ax) { ax_ = ax; }
  void ReturnLong(uint32_t dx_ax) {
    ax_ = static_cast<uint16_t>(dx_ax);
    dx_ = static_cast<uint16_t>(dx_ax >> 16);
    sets_dx_ = true;
  }
  void ReturnFloat(float value);

  uint16_t ax() const { return ax_; }
  uint16_t dx() const { return dx_; }
  bool sets_dx() const { return sets_dx_; }

 private:
  const LibFunction& function_;
  terminal::SegmentView stack_;
  uint16_t args_offset_;
  uint16_t ax_ = 0;
  uint16_t dx_ = 0;
  bool sets_dx_ = false;
};

class Engine;
using LibHandler = void (*)(Engine& engine, LibCall& call);

}  // namespace engine
