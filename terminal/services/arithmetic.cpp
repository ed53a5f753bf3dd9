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
#include <limits>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

void ReturnFloat(Engine& engine, LibCall& call, float value) {
  engine.ds().SetDword(kFloatResult, std::bit_cast<uint32_t>(value));
  call.ReturnFloat(value);
}

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

// Shift counts are the low byte of their word.
unsigned Count(const LibCall& call) { return call.Word(1) & 0xFFu; }

void LibLongShl(Engine&, LibCall& call) { call.ReturnLong(Count(call) >= 32 ? 0 : call.Long(0) << Count(call)); }
void LibULongShr(Engine&, LibCall& call) { call.ReturnLong(Count(call) >= 32 ? 0 : call.Long(0) >> Count(call)); }

void LibLongShr(Engine&, LibCall& call) {
  int32_t value = Signed(call.Long(0));
  call.ReturnLong(Bits(Count(call) >= 32 ? (value < 0 ? -1 : 0) : value >> Count(call)));
}

void LibLongMul(Engine&, LibCall& call) { call.ReturnLong(call.Long(0) * call.Long(1)); }

void LibLongDiv(Engine&, LibCall& call) {
  int32_t a = Signed(call.Long(0)), b = Signed(call.Long(1));
  if (b == 0) return call.ReturnLong(0xFFFFFFFFu);
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return call.ReturnLong(Bits(a));
  call.ReturnLong(Bits(a / b));
}

void LibLongRem(Engine&, LibCall& call) {
  int32_t a = Signed(call.Long(0)), b = Signed(call.Long(1));
  if (b == 0) return call.ReturnLong(Bits(a));
  if (b == -1) return call.ReturnLong(0);
  call.ReturnLong(Bits(a % b));
}

void LibULongDiv(Engine&, LibCall& call) {
  uint32_t b = call.Long(1);
  call.ReturnLong(b == 0 ? 0xFFFFFFFFu : call.Long(0) / b);
}

void LibULongRem(Engine&, LibCall& call) {
  uint32_t b = call.Long(1);
  call.ReturnLong(b == 0 ? call.Long(0) : call.Long(0) % b);
}

template <typename Compare>
void CompareSigned(LibCall& call, Compare compare) {
  call.Return(compare(Signed(call.Long(0)), Signed(call.Long(1))) ? 1 : 0);
}

template <typename Compare>
void CompareUnsigned(LibCall& call, Compare compare) {
  call.Return(compare(call.Long(0), call.Long(1)) ? 1 : 0);
}

template <typename Compare>
void CompareFloat(LibCall& call, Compare compare) {
  call.Return(compare(call.Float(0), call.Float(1)) ? 1 : 0);
}

void LibLongNe(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a != b; }); }
void LibLongEq(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a == b; }); }
void LibLongGe(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a >= b; }); }
void LibLongGt(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a > b; }); }
void LibLongLe(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a <= b; }); }
void LibLongLt(Engine&, LibCall& call) { CompareSigned(call, [](int32_t a, int32_t b) { return a < b; }); }
void LibULongGe(Engine&, LibCall& call) { CompareUnsigned(call, [](uint32_t a, uint32_t b) { return a >= b; }); }
void LibULongGt(Engine&, LibCall& call) { CompareUnsigned(call, [](uint32_t a, uint32_t b) { return a > b; }); }
void LibULongLe(Engine&, LibCall& call) { CompareUnsigned(call, [](uint32_t a, uint32_t b) { return a <= b; }); }
void LibULongLt(Engine&, LibCall& call) { CompareUnsigned(call, [](uint32_t a, uint32_t b) { return a < b; }); }
void LibFloatNe(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a != b; }); }
void LibFloatEq(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a == b; }); }
void LibFloatGe(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a >= b; }); }
void LibFloatGt(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a > b; }); }
void LibFloatLe(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a <= b; }); }
void LibFloatLt(Engine&, LibCall& call) { CompareFloat(call, [](float a, float b) { return a < b; }); }

void LibULongToFloat(Engine& engine, LibCall& call) { ReturnFloat(engine, call, static_cast<float>(call.Long(0))); }
void LibLongToFloat(Engine& engine, LibCall& call) { ReturnFloat(engine, call, static_cast<float>(Signed(call.Long(0)))); }
void LibFloatNeg(Engine& engine, LibCall& call) { ReturnFloat(engine, call, -call.Float(0)); }
void LibFloatAbs(Engine& engine, LibCall& call) { ReturnFloat(engine, call, std::fabs(call.Float(0))); }
void LibFloatMul(Engine& engine, LibCall& call) { ReturnFloat(engine, call, call.Float(0) * call.Float(1)); }
void LibFloatAdd(Engine& engine, LibCall& call) { ReturnFloat(engine, call, call.Float(0) + call.Float(1)); }
void LibFloatSub(Engine& engine, LibCall& call) { ReturnFloat(engine, call, call.Float(0) - call.Float(1)); }

void LibFloatDiv(Engine& engine, LibCall& call) {
  float a = call.Float(0), b = call.Float(1);
  float quotient;
  if (b != 0) {
    quotient = a / b;
  } else if (a == 0 || std::isnan(a)) {
    quotient = std::numeric_limits<float>::quiet_NaN();
  } else {
    quotient = std::copysign(std::numeric_limits<float>::infinity(), std::signbit(a) != std::signbit(b) ? -1.0f : 1.0f);
  }
  ReturnFloat(engine, call, quotient);
}

void LibFloatToDouble(Engine& engine, LibCall& call) {
  uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(call.Float(0)));
  engine.ds().SetDword(kDoubleResult, static_cast<uint32_t>(bits));
  engine.ds().SetDword(kDoubleResult + 4, static_cast<uint32_t>(bits >> 32));
  call.Return(kDoubleResult);
}

void LibFloatToLong(Engine&, LibCall& call) {
  float value = call.Float(0);
  int32_t result;
  if (std::isnan(value)) {
    result = 0;
  } else if (value >= 2147483648.0f) {
    result = std::numeric_limits<int32_t>::max();
  } else if (value < -2147483648.0f) {
    result = std::numeric_limits<int32_t>::min();
  } else {
    result = static_cast<int32_t>(value);
  }
  call.ReturnLong(Bits(result));
}

void LibAbs(Engine&, LibCall& call) {
  int16_t value = call.Int(0);
  call.Return(static_cast<uint16_t>(value < 0 ? -static_cast<uint16_t>(value) : value));
}

void LibLabs(Engine&, LibCall& call) {
  uint32_t value = call.Long(0);
  call.ReturnLong(Signed(value) < 0 ? 0u - value : value);
}

}  // namespace

void BindArithmeticLibFunctions(LibBindings& bindings) {
  bindings.Bind("LongShl", LibLongShl);
  bindings.Bind("ULongShl", LibLongShl);
  bindings.Bind("LongShr", LibLongShr);
  bindings.Bind("ULongShr", LibULongShr);
  bindings.Bind("LongMul", LibLongMul);
  bindings.Bind("ULongMul", LibLongMul);
  bindings.Bind("LongDiv", LibLongDiv);
  bindings.Bind("ULongDiv", LibULongDiv);
  bindings.Bind("LongRem", LibLongRem);
  bindings.Bind("ULongRem", LibULongRem);
  bindings.Bind("LongNe", LibLongNe);
  bindings.Bind("LongEq", LibLongEq);
  bindings.Bind("LongGe", LibLongGe);
  bindings.Bind("LongGt", LibLongGt);
  bindings.Bind("LongLe", LibLongLe);
  bindings.Bind("LongLt", LibLongLt);
  bindings.Bind("ULongGe", LibULongGe);
  bindings.Bind("ULongGt", LibULongGt);
  bindings.Bind("ULongLe", LibULongLe);
  bindings.Bind("ULongLt", LibULongLt);
  bindings.Bind("ULongToFloat", LibULongToFloat);
  bindings.Bind("LongToFloat", LibLongToFloat);
  bindings.Bind("FloatNeg", LibFloatNeg);
  bindings.Bind("FloatMul", LibFloatMul);
  bindings.Bind("FloatDiv", LibFloatDiv);
  bindings.Bind("FloatAdd", LibFloatAdd);
  bindings.Bind("FloatSub", LibFloatSub);
  bindings.Bind("FloatNe", LibFloatNe);
  bindings.Bind("FloatEq", LibFloatEq);
  bindings.Bind("FloatGe", LibFloatGe);
  bindings.Bind("FloatGt", LibFloatGt);
  bindings.Bind("FloatLe", LibFloatLe);
  bindings.Bind("FloatLt", LibFloatLt);
  bindings.Bind("FloatToDouble", LibFloatToDouble);
  bindings.Bind("FloatToLong", LibFloatToLong);
  bindings.Bind("FloatToULong", LibFloatToLong);
  bindings.Bind("abs", LibAbs);
  bindings.Bind("labs", LibLabs);
  bindings.Bind("FloatAbs", LibFloatAbs);
  BindNumberTextFunctions(bindings);
}

}  // namespace engine
