// The catalogue of the 283 lib functions that job code calls through
// INT 60h (C library), INT 61h (arithmetic) and INT 62h (terminal and engine).
//
// This table is the one place where a lib function's number lives: the
// engine's dispatch tables are built from it, and jobgen reads it so that job
// sources call lib functions by name.
//
// Argument and result forms are one letter each, in the order of the C
// prototype (the first argument lies lowest on the job's stack):
//   i  int, one word               u  unsigned int, one word
//   l  long, two words (low first) L  unsigned long, two words
//   f  float, two words (IEEE single, low word first)
//   p  near pointer (a text, a buffer, or an int *), one word
//   n  near pointer to the name of one of the job's nodes, one word
//   F  FILE *, a near pointer to a stream structure, one word
//   .  variable arguments follow (printf family); always last
// Result letters are the same plus:
//   v  no result
//   D  address of an 8-byte double in the engine's static double area (AX)
// 16-bit results come back in AX, 32-bit ones in DX:AX (DX high); a float
// result is its four bytes in DX:AX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

enum class LibInterrupt : uint8_t { kCLibrary = 0x60, kArithmetic = 0x61, kTerminal = 0x62 };

struct LibFunction {
  LibInterrupt interrupt;
  uint16_t number;
  std::string_view name;
  std::string_view args;  // argument form letters
  char result;            // result form letter
  std::string_view meaning;  // what it does, in one line (jobgen --functions)
};

inline constexpr size_t kLibFunctionCount = 283;
inline constexpr size_t kCLibraryCount = 116;
inline constexpr size_t kArithmeticCount = 48;
inline constexpr size_t kTerminalCount = 119;

// All lib functions: INT 60h first, then 61h, then 62h, each in number order.
std::span<const LibFunction> LibCatalogue();

// Position of a function in LibCatalogue(), or -1.
int FindLibFunction(LibInterrupt interrupt, uint16_t number);
int FindLibFunction(std::string_view name);

// Number of stack words that the fixed arguments occupy.
int ArgumentWords(const LibFunction& function);

}  // namespace engine
