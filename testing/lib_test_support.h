// Calls a lib function as job code would, for tests of its handler: the
// argument words pushed (first argument lowest), AX the number, the
// interrupt's frame on the stack, then the dispatcher.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/lib_catalogue.h"

namespace engine::testing {

// Returns DX:AX as the handler leaves them. The stack is as before.
inline uint32_t CallLib(Engine& engine, std::string_view name, const std::vector<uint16_t>& words) {
  int position = FindLibFunction(name);
  if (position < 0) throw std::invalid_argument("no lib function " + std::string(name));
  const LibFunction& function = LibCatalogue()[static_cast<size_t>(position)];
  terminal::Cpu& cpu = engine.cpu();
  terminal::Registers& regs = cpu.regs();
  const uint16_t sp = regs.sp;
  for (auto it = words.rbegin(); it != words.rend(); ++it) cpu.Push(*it);
  regs.ax = function.number;
  regs.dx = 0;
  cpu.Push(regs.Flags());
  cpu.Push(0x1234);  // return CS and IP: never run
  cpu.Push(0x5678);
  uint8_t interrupt = static_cast<uint8_t>(function.interrupt);
  engine.HostInterrupt(cpu, interrupt, interrupt);
  regs.sp = sp;
  return regs.ax | uint32_t{regs.dx} << 16;
}

inline uint32_t CallLib(Engine& engine, std::string_view name, std::initializer_list<uint16_t> words) {
  return CallLib(engine, name, std::vector<uint16_t>(words));
}

// The words of a 32-bit value, low word first, for CallLib's argument list.
inline uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value); }
inline uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 16); }

}  // namespace engine::testing
