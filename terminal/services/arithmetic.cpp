// INT 61h: 32-bit integer shifts, products, quotients and comparisons, and
// IEEE 754 single-precision arithmetic, for job code that has no run-time
// library of its own.
//
// Results that the terminal leaves undefined are fixed here, so that no
// value job code passes can stop or crash the engine:
// - LongDiv and ULongDiv by 0 give all bits set (-1, 0xFFFFFFFF); LongRem
//   and ULongRem by 0 give the dividend. LongDiv(-2147483648, -1) gives
//   -2147483648 and LongRem of it 0. (The rules of RISC-V's divide.)
// - Float results follow IEEE 754: overflow gives an infinity, a division by
//   0 gives an infinity with the sign of the quotient, 0/0 gives NaN.
// - FloatToLong (and FloatToULong, the same conversion) drops the fraction,
//   gives 2147483647 or -2147483648 for a value beyond the range of a long
//   and 0 for NaN.
// Every float result is also left in the static float area (kFloatResult);
// FloatToDouble leaves its double in the static double area (kDoubleResult)
// and returns that address.
#include "terminal/services/arithmetic.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

// Every float result also lands in the static float area.
float FloatResult(Engine& engine, float value) {
  engine.ds().SetDword(kFloatResult, std::bit_cast<uint32_t>(value));
  return value;
}

// Shift counts are the low byte of their word.
unsigned Count(int16_t count) { return static_cast<uint16_t>(count) & 0xFFu; }

uint32_t LibULongShl(uint32_t value, int16_t count) { return Count(count) >= 32 ? 0 : value << Count(count); }
uint32_t LibULongShr(uint32_t value, int16_t count) { return Count(count) >= 32 ? 0 : value >> Count(count); }
int32_t LibLongShl(int32_t value, int16_t count) {
  return static_cast<int32_t>(LibULongShl(static_cast<uint32_t>(value), count));
}

int32_t LibLongShr(int32_t value, int16_t count) {
  return Count(count) >= 32 ? (value < 0 ? -1 : 0) : value >> Count(count);
}

// Products wrap at 32 bits, signed or not.
uint32_t LibULongMul(uint32_t a, uint32_t b) { return a * b; }
int32_t LibLongMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t LibLongDiv(int32_t a, int32_t b) {
  if (b == 0) return -1;
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}

int32_t LibLongRem(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}

uint32_t LibULongDiv(uint32_t a, uint32_t b) { return b == 0 ? 0xFFFFFFFFu : a / b; }
uint32_t LibULongRem(uint32_t a, uint32_t b) { return b == 0 ? a : a % b; }

// The comparisons answer 1 or 0.
template <typename T, template <typename> class Relation>
int16_t Compare(T a, T b) {
  return Relation<T>{}(a, b) ? 1 : 0;
}

float LibULongToFloat(Engine& engine, uint32_t value) { return FloatResult(engine, static_cast<float>(value)); }
float LibLongToFloat(Engine& engine, int32_t value) { return FloatResult(engine, static_cast<float>(value)); }
float LibFloatNeg(Engine& engine, float value) { return FloatResult(engine, -value); }
float LibFloatAbs(Engine& engine, float value) { return FloatResult(engine, std::fabs(value)); }
float LibFloatMul(Engine& engine, float a, float b) { return FloatResult(engine, a * b); }
float LibFloatAdd(Engine& engine, float a, float b) { return FloatResult(engine, a + b); }
float LibFloatSub(Engine& engine, float a, float b) { return FloatResult(engine, a - b); }

float LibFloatDiv(Engine& engine, float a, float b) {
  float quotient;
  if (b != 0) {
    quotient = a / b;
  } else if (a == 0 || std::isnan(a)) {
    quotient = std::numeric_limits<float>::quiet_NaN();
  } else {
    quotient = std::copysign(std::numeric_limits<float>::infinity(), std::signbit(a) != std::signbit(b) ? -1.0f : 1.0f);
  }
  return FloatResult(engine, quotient);
}

uint16_t LibFloatToDouble(Engine& engine, float value) {
  uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(value));
  engine.ds().SetDword(kDoubleResult, static_cast<uint32_t>(bits));
  engine.ds().SetDword(kDoubleResult + 4, static_cast<uint32_t>(bits >> 32));
  return kDoubleResult;
}

// Saturates; NaN gives 0. FloatToULong returns the same bits.
int32_t LibFloatToLong(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

uint32_t LibFloatToULong(float value) { return static_cast<uint32_t>(LibFloatToLong(value)); }

int16_t LibAbs(int16_t value) { return value < 0 ? static_cast<int16_t>(-static_cast<uint16_t>(value)) : value; }

// labs(LONG_MIN) stays LONG_MIN, as the 16-bit library's does.
int32_t LibLabs(int32_t value) { return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value; }

}  // namespace

void BindArithmeticLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibLongShl>("LongShl");
  bindings.Bind<LibULongShl>("ULongShl");
  bindings.Bind<LibLongShr>("LongShr");
  bindings.Bind<LibULongShr>("ULongShr");
  bindings.Bind<LibLongMul>("LongMul");
  bindings.Bind<LibULongMul>("ULongMul");
  bindings.Bind<LibLongDiv>("LongDiv");
  bindings.Bind<LibULongDiv>("ULongDiv");
  bindings.Bind<LibLongRem>("LongRem");
  bindings.Bind<LibULongRem>("ULongRem");
  bindings.Bind<Compare<int32_t, std::not_equal_to>>("LongNe");
  bindings.Bind<Compare<int32_t, std::equal_to>>("LongEq");
  bindings.Bind<Compare<int32_t, std::greater_equal>>("LongGe");
  bindings.Bind<Compare<int32_t, std::greater>>("LongGt");
  bindings.Bind<Compare<int32_t, std::less_equal>>("LongLe");
  bindings.Bind<Compare<int32_t, std::less>>("LongLt");
  bindings.Bind<Compare<uint32_t, std::greater_equal>>("ULongGe");
  bindings.Bind<Compare<uint32_t, std::greater>>("ULongGt");
  bindings.Bind<Compare<uint32_t, std::less_equal>>("ULongLe");
  bindings.Bind<Compare<uint32_t, std::less>>("ULongLt");
  bindings.Bind<LibULongToFloat>("ULongToFloat");
  bindings.Bind<LibLongToFloat>("LongToFloat");
  bindings.Bind<LibFloatNeg>("FloatNeg");
  bindings.Bind<LibFloatMul>("FloatMul");
  bindings.Bind<LibFloatDiv>("FloatDiv");
  bindings.Bind<LibFloatAdd>("FloatAdd");
  bindings.Bind<LibFloatSub>("FloatSub");
  bindings.Bind<Compare<float, std::not_equal_to>>("FloatNe");
  bindings.Bind<Compare<float, std::equal_to>>("FloatEq");
  bindings.Bind<Compare<float, std::greater_equal>>("FloatGe");
  bindings.Bind<Compare<float, std::greater>>("FloatGt");
  bindings.Bind<Compare<float, std::less_equal>>("FloatLe");
  bindings.Bind<Compare<float, std::less>>("FloatLt");
  bindings.Bind<LibFloatToDouble>("FloatToDouble");
  bindings.Bind<LibFloatToLong>("FloatToLong");
  bindings.Bind<LibFloatToULong>("FloatToULong");
  bindings.Bind<LibAbs>("abs");
  bindings.Bind<LibLabs>("labs");
  bindings.Bind<LibFloatAbs>("FloatAbs");
  BindNumberTextFunctions(bindings);
}

}  // namespace engine
