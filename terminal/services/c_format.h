// The printf and scanf engines of the C run time, with the 16-bit
// library's argument sizes: %d, %u, %x, %c one word, %ld two, %f an 8-byte
// double (%Lf a 10-byte long double), %s and %n a near pointer (%Fs a far
// one, offset first), %p a near pointer shown as four hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/firmware/memory.h"

namespace engine {

// Reads variable arguments one after the other from the job's stack or from
// a va_list, which is a near pointer to the same layout.
class StackArgs {
 public:
  StackArgs(terminal::SegmentView ds, uint16_t offset) : ds_(ds), offset_(offset) {}
  uint16_t Word();
  uint32_t Long();
  double Double();
  double LongDouble();

 private:
  terminal::SegmentView ds_;
  uint16_t offset_;
};

// The most that one call formats; the rest is dropped (no segment can take more).
inline constexpr size_t kFormatLimit = 0x10000;

// printf's text for `format` and the arguments.
std::string FormatC(terminal::SegmentView ds, std::string_view format, StackArgs& args);

// Where scanf reads from: Get gives 0 to 255 or -1 at the end.
class ScanInput {
 public:
  virtual ~ScanInput() = default;
  virtual int Get() = 0;
  virtual void Unget(int ch) = 0;
};

// scanf: the number of items stored, or -1 when the input ended before the
// first conversion. Results go through the pointers among the arguments.
int ScanC(terminal::SegmentView ds, std::string_view format, ScanInput& input, StackArgs& args);

// 80-bit extended values, as the 16-bit library's long double.
double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

}  // namespace engine
