// The job's machine as gdb sees it through pdt's server: the i386 register
// layout of gdb's target description (architecture i8086, so that gdb
// decodes 16-bit code) filled with the 16-bit registers, and memory by the
// flat addresses of terminal/firmware/debug_address_map.h.
//
// Registers (gdb numbers 0 to 15): eax, ecx, edx, ebx, esp, ebp, esi, edi
// hold AX ... DI (the upper 16 bits 0; writes keep the low 16); eip is
// 0x10000 + IP while CS is the job code segment (0x100000 + CS*16 + IP
// otherwise); eflags holds CF and ZF (bit 1 set), the only flags job code
// has; cs, ss, ds, es are the segments. fs, gs and the FPU registers do not
// exist on this processor and are reported unavailable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/firmware/cpu.h"
#include "terminal/firmware/memory.h"

namespace terminal {

class GdbMachine {
 public:
  static constexpr int kRegisterCount = 32;
  static constexpr int kEip = 8;

  // `code_segment` is the job code segment (0 before the job is loaded: CS then).
  GdbMachine(Cpu& cpu, uint16_t code_segment) : cpu_(cpu), code_segment_(code_segment) {}

  // The target description (qXfer:features:read target.xml).
  static const std::string& TargetDescription();

  // The 'g' packet: every register in hex, unavailable ones as "xx".
  std::string AllRegisters() const;
  // One register ('p'), or nullopt for a number that is none.
  std::optional<std::string> Register(int number) const;
  // Writes one register from its little-endian hex ('P'); false when the
  // number or the value cannot be (eip outside the job code segment).
  bool SetRegister(int number, std::string_view hex);
  // Writes the 'G' packet's registers in order.
  bool SetAllRegisters(std::string_view hex);
  // gdb's program counter.
  uint32_t Pc() const;

  // One byte at a flat address; nullopt outside the windows.
  std::optional<uint8_t> ReadByte(uint64_t address) const;
  bool WriteByte(uint64_t address, uint8_t value);
  // The linear address of a flat code address (breakpoints), if it is one.
  std::optional<uint32_t> CodeLinear(uint64_t address) const;

 private:
  uint16_t CodeSegment() const { return code_segment_ != 0 ? code_segment_ : cpu_.regs().cs; }
  std::optional<uint32_t> Linear(uint64_t address) const;
  static int RegisterSize(int number);

  Cpu& cpu_;
  uint16_t code_segment_;
};

// Hex helpers of the protocol.
std::string HexBytes(std::string_view bytes);
std::optional<std::string> BytesOfHex(std::string_view hex);

}  // namespace terminal
