// The flat addresses by which a debugger sees the job's machine: jobgen's
// debug information (--debug-info) places the job's code and data at them,
// pdt's gdb server reads and writes memory by them, and the debug-info
// reader turns them back into offsets. Frozen: debug files carry them.
//
//   0x00000-0x0FFFF   the engine's data segment (DS = SS) by offset: the job
//                     data from 0x2AF0, the stack, every pointer job code uses
//   0x10000-0x1FFFF   the job code segment by offset (the program counter is
//                     0x10000 + IP)
//   0x100000-0x1FFFFF the whole real-mode address space, linear
#pragma once

#include <cstdint>
#include <optional>

namespace terminal {

inline constexpr uint32_t kDebugDataBase = 0x00000;
inline constexpr uint32_t kDebugCodeBase = 0x10000;
inline constexpr uint32_t kDebugLinearBase = 0x100000;
inline constexpr uint32_t kDebugWindowEnd = 0x200000;

// Where a flat debug address lies: a segment window or the linear space.
struct DebugPlace {
  enum class Window : uint8_t { kData, kCode, kLinear };
  Window window;
  uint32_t offset;  // 16-bit for the segment windows, 20-bit for the linear one
};

constexpr std::optional<DebugPlace> PlaceOfDebugAddress(uint64_t address) {
  if (address < kDebugCodeBase) return DebugPlace{DebugPlace::Window::kData, static_cast<uint32_t>(address)};
  if (address < kDebugCodeBase + 0x10000) {
    return DebugPlace{DebugPlace::Window::kCode, static_cast<uint32_t>(address - kDebugCodeBase)};
  }
  if (address >= kDebugLinearBase && address < kDebugWindowEnd) {
    return DebugPlace{DebugPlace::Window::kLinear, static_cast<uint32_t>(address - kDebugLinearBase)};
  }
  return std::nullopt;
}

}  // namespace terminal
