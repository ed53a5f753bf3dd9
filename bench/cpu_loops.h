// Loops of job code forms for the interpreter's benchmarks (cpu_bench in
// process, cpu_loop as a whole process), each ending at a far return, with
// nothing in them that does no work.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace terminal::bench {

constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint16_t kDataSegment = 0x2000;  // DS = SS, as job code runs
constexpr uint16_t kHostSegment = 0xF000;
constexpr uint16_t kHostReturnPoint = 0x0100;
constexpr uint16_t kStackTop = 0xF000;
constexpr uint16_t kCounter = 0x0100;  // data word the loop counts in
constexpr uint16_t kLoopIterations = 60000;
constexpr uint16_t kStep = 1;  // the frame word [bp+4] that the loops add

// Little-endian byte emitter with backward and forward relative jumps.
class Code {
 public:
  Code& Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) bytes_.push_back(byte);
    return *this;
  }
  Code& Word(uint16_t word) { return Bytes({static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}); }
  uint16_t here() const { return static_cast<uint16_t>(bytes_.size()); }
  // A short jump's displacement byte to `target`, the jump being 2 bytes long.
  Code& Short(uint8_t opcode, uint16_t target) {
    return Bytes({opcode, static_cast<uint8_t>(target - (here() + 2))});
  }
  // Placeholder of a near jump's displacement; Patch fills it once the
  // target is known.
  uint16_t Near(uint8_t opcode) {
    Bytes({opcode, 0, 0});
    return here();
  }
  void Patch(uint16_t after_jump, uint16_t target) {
    uint16_t displacement = static_cast<uint16_t>(target - after_jump);
    bytes_[after_jump - 2u] = static_cast<uint8_t>(displacement);
    bytes_[after_jump - 1u] = static_cast<uint8_t>(displacement >> 8);
  }
  void PatchShort(uint16_t after_jump, uint16_t target) {
    bytes_[after_jump - 1u] = static_cast<uint8_t>(target - after_jump);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The loops, each ending at a far return, with nothing in them that does no
// work: `instructions` counts every instruction of one run, final far return
// excluded.
struct Loop {
  Code code;
  uint16_t end = 0;  // offset of the final far return
  uint64_t instructions = 0;
  uint16_t final_ax = 0;
  // SP starts at N, below the frame at BP, which the loop comes back to
  // (RegisterLoop).
  bool sp_passes = false;
};

// add/cmp/jne without a store: AX counts up by the word in the frame.
//   mov ax,0; top: add ax,[bp+4]; cmp ax,N; jne top
inline Loop StoreFreeLoop() {
  Loop loop;
  loop.code.Bytes({0xB8}).Word(0);                      // mov ax,0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x03, 0x46, 0x04})                    // add ax,[bp+4]
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 3;
  loop.final_ax = kLoopIterations;
  return loop;
}

// The same loop storing AX into data memory on each pass.
inline Loop StoreLoop() {
  Loop loop;
  loop.code.Bytes({0xB8}).Word(0);                      // mov ax,0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x03, 0x46, 0x04})                    // add ax,[bp+4]
      .Bytes({0xA3}).Word(kCounter)                      // mov [counter],ax
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 4;
  loop.final_ax = kLoopIterations;
  return loop;
}

// A 32-bit counter kept half in data memory, half in the frame, incremented
// with add/adc until the low word reaches the limit, as generated code keeps
// a long: loads, stores and compares of memory on every pass.
inline Loop CounterLoop() {
  Loop loop;
  Code& code = loop.code;
  code.Bytes({0x55})                                    // push bp
      .Bytes({0x89, 0xE5})                              // mov bp,sp
      .Bytes({0x83, 0xEC, 0x06})                        // sub sp,6
      .Bytes({0xC7, 0x46, 0xFE}).Word(0)                // mov word [bp-2],0 (high word)
      .Bytes({0xC7, 0x46, 0xFC}).Word(1)                // mov word [bp-4],1
      .Bytes({0xC7, 0x46, 0xFA}).Word(0)                // mov word [bp-6],0
      .Bytes({0xC7, 0x06}).Word(kCounter).Word(0);      // mov word [counter],0
  uint16_t top = code.here();
  code.Bytes({0xA1}).Word(kCounter)                     // mov ax,[counter]
      .Bytes({0x03, 0x46, 0xFC})                        // add ax,[bp-4]
      .Bytes({0xA3}).Word(kCounter)                     // mov [counter],ax
      .Bytes({0x8B, 0x56, 0xFE})                        // mov dx,[bp-2]
      .Bytes({0x13, 0x56, 0xFA})                        // adc dx,[bp-6]
      .Bytes({0x89, 0x56, 0xFE})                        // mov [bp-2],dx
      .Bytes({0x3D}).Word(kLoopIterations)              // cmp ax,N
      .Short(0x75, top)                                 // jne top
      .Bytes({0x89, 0xEC})                              // mov sp,bp
      .Bytes({0x5D});                                   // pop bp
  loop.end = code.here();
  code.Bytes({0xCB});                                   // retf
  loop.instructions = 7 + uint64_t{kLoopIterations} * 8 + 2;
  loop.final_ax = kLoopIterations;
  return loop;
}


// Register only: SP counts down by 1 from N to zero (sub sets ZF), BP
// keeps the frame.   top: sub sp,1; jne top; mov sp,bp
inline Loop RegisterLoop() {
  Loop loop;
  loop.code.Bytes({0xB8}).Word(kLoopIterations);        // mov ax,N (the result looked at)
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x83, 0xEC, 0x01})                    // sub sp,1
      .Short(0x75, top);                                 // jne top
  loop.code.Bytes({0x89, 0xEC});                         // mov sp,bp
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 2 + 1;
  loop.final_ax = kLoopIterations;
  loop.sp_passes = true;
  return loop;
}

// Loads and stores through BP: a local word counts up by the frame word.
//   top: mov ax,[bp-2]; add ax,[bp+4]; mov [bp-2],ax; cmp ax,N; jne top
inline Loop BpLoadStoreLoop() {
  Loop loop;
  loop.code.Bytes({0xC7, 0x46, 0xFE}).Word(0);          // mov word [bp-2],0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0x8B, 0x46, 0xFE})                    // mov ax,[bp-2]
      .Bytes({0x03, 0x46, 0x04})                         // add ax,[bp+4]
      .Bytes({0x89, 0x46, 0xFE})                         // mov [bp-2],ax
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 5;
  loop.final_ax = kLoopIterations;
  return loop;
}

// Loads and stores through the job data: a data word counts up.
//   top: mov ax,[counter]; add ax,[bp+4]; mov [counter],ax; cmp ax,N; jne top
inline Loop DataLoadStoreLoop() {
  Loop loop;
  loop.code.Bytes({0xC7, 0x06}).Word(kCounter).Word(0);  // mov word [counter],0
  uint16_t top = loop.code.here();
  loop.code.Bytes({0xA1}).Word(kCounter)                 // mov ax,[counter]
      .Bytes({0x03, 0x46, 0x04})                         // add ax,[bp+4]
      .Bytes({0xA3}).Word(kCounter)                      // mov [counter],ax
      .Bytes({0x3D}).Word(kLoopIterations)               // cmp ax,N
      .Short(0x75, top);                                 // jne top
  loop.end = loop.code.here();
  loop.code.Bytes({0xCB});                               // retf
  loop.instructions = 1 + uint64_t{kLoopIterations} * 5;
  loop.final_ax = kLoopIterations;
  return loop;
}

// Call and return: a near routine with its own frame adds the step.
//   top: call step; cmp ax,N; jne top; ...; step: push bp; mov bp,sp;
//   add ax,[bp+d]; pop bp; ret   (d reaches the frame word of the caller)
inline Loop CallLoop() {
  Loop loop;
  Code& code = loop.code;
  code.Bytes({0xB8}).Word(0);                           // mov ax,0
  uint16_t top = code.here();
  uint16_t call = code.Near(0xE8);                      // call step
  code.Bytes({0x3D}).Word(kLoopIterations)              // cmp ax,N
      .Short(0x75, top);                                // jne top
  loop.end = code.here();
  code.Bytes({0xCB});                                   // retf
  code.Patch(call, code.here());
  code.Bytes({0x55})                                    // push bp
      .Bytes({0x89, 0xE5})                              // mov bp,sp
      .Bytes({0x03, 0x46, 0x08})                        // add ax,[bp+8]: the caller's [bp+4]
      .Bytes({0x5D})                                    // pop bp
      .Bytes({0xC3});                                   // ret
  loop.instructions = 1 + uint64_t{kLoopIterations} * 8;
  loop.final_ax = kLoopIterations;
  return loop;
}

}  // namespace terminal::bench
