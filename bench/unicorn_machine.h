// A 16-bit unicorn machine for the interpreter's benchmarks: the whole
// megabyte mapped, the code of a loop in place, the segments as the
// interpreter's benchmarks set them (cpu_loops.h).
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

#include "bench/cpu_loops.h"
#include "terminal/firmware/memory.h"

namespace terminal::bench {

inline constexpr uint64_t Linear(uint16_t segment, uint16_t offset) { return uint64_t{segment} * 16 + offset; }

// A 16-bit unicorn machine with the whole megabyte mapped and the code in
// place, segments as in Machine.
class UnicornMachine {
 public:
  explicit UnicornMachine(const Code& code) {
    ok_ = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) == UC_ERR_OK &&
          uc_mem_map(uc_, 0, kAddressSpaceSize, UC_PROT_ALL) == UC_ERR_OK &&
          uc_mem_write(uc_, Linear(kCodeSegment, 0), code.bytes().data(), code.bytes().size()) == UC_ERR_OK;
    SetReg(UC_X86_REG_DS, kDataSegment);
    SetReg(UC_X86_REG_SS, kDataSegment);
    SetReg(UC_X86_REG_CS, kCodeSegment);
  }
  ~UnicornMachine() {
    if (uc_ != nullptr) uc_close(uc_);
  }
  UnicornMachine(const UnicornMachine&) = delete;
  UnicornMachine& operator=(const UnicornMachine&) = delete;

  bool ok() const { return ok_; }
  void SetReg(int reg, uint16_t value) { uc_reg_write(uc_, reg, &value); }
  uint16_t Reg(int reg) {
    uint16_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uc_mem_write(uc_, Linear(segment, offset), bytes, 2);
  }
  // Runs from CS:offset until the code reaches `until` (a linear address).
  bool Run(uint16_t offset, uint64_t until) {
    SetReg(UC_X86_REG_CS, kCodeSegment);
    return uc_emu_start(uc_, Linear(kCodeSegment, offset), until, 0, 0) == UC_ERR_OK;
  }

 private:
  uc_engine* uc_ = nullptr;
  bool ok_ = false;
};

}  // namespace terminal::bench
