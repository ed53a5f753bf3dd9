// The text conversions of INT 61h: atof, atoi, atol, fcvt, gcvt, itoa,
// ltoa, ultoa and FloatToText. Float arguments are widened to double first.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/core/c_runtime.h"
#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/arithmetic.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

bool IsSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The decimal number that the text starts with (after white space), as
// strtod would read it but without hexadecimal forms, infinities or NaN.
std::string DecimalPrefix(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return text.substr(start, i - start);
}

std::string Digits(uint32_t value, int radix) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % static_cast<uint32_t>(radix)]);
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  return text;
}

// itoa and its kin: radix 10 shows a sign, the others the bits unsigned; a
// radix outside 2 to 36 gives the empty text.
std::string RadixText(uint32_t bits, bool negative, int radix) {
  if (radix < 2 || radix > 36) return {};
  if (radix == 10 && negative) return "-" + Digits(0u - bits, 10);
  return Digits(bits, radix);
}

void Store(Engine& engine, LibCall& call, uint16_t buffer, const std::string& text) {
  WriteCText(engine.ds(), buffer, text);
  call.Return(buffer);
}

void LibAtof(Engine& engine, LibCall& call) {
  float value = TextToFloat(ReadCText(engine.ds(), call.Pointer(0)));
  engine.ds().SetDword(kFloatResult, std::bit_cast<uint32_t>(value));
  call.ReturnFloat(value);
}

void LibAtoi(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(TextToLong(ReadCText(engine.ds(), call.Pointer(0)))));
}

void LibAtol(Engine& engine, LibCall& call) { call.ReturnLong(TextToLong(ReadCText(engine.ds(), call.Pointer(0)))); }

void LibItoa(Engine& engine, LibCall& call) {
  int16_t value = call.Int(0);
  Store(engine, call, call.Pointer(1),
        RadixText(value < 0 && call.Int(2) == 10 ? static_cast<uint32_t>(static_cast<int32_t>(value)) : call.Word(0),
                  value < 0, call.Int(2)));
}

void LibLtoa(Engine& engine, LibCall& call) {
  uint32_t bits = call.Long(0);
  Store(engine, call, call.Pointer(1), RadixText(bits, static_cast<int32_t>(bits) < 0, call.Int(2)));
}

void LibUltoa(Engine& engine, LibCall& call) { Store(engine, call, call.Pointer(1), RadixText(call.Long(0), false, call.Int(2))); }

// fcvt: the digits in the run time's own buffer; at most 200 after the point.
void LibFcvt(Engine& engine, LibCall& call) {
  double value = call.Float(0);
  int digits = std::clamp<int>(call.Int(1), 0, 200);
  int point = 0, negative = 0;
  char buffer[kConvertBufferSize];
  if (std::isfinite(value)) {
    if (::fcvt_r(value, digits, &point, &negative, buffer, sizeof buffer) != 0) buffer[0] = 0;
  } else {
    std::snprintf(buffer, sizeof buffer, "%s", std::isnan(value) ? "nan" : "inf");
    negative = std::signbit(value);
  }
  if (call.Pointer(2) != 0) engine.ds().SetWord(call.Pointer(2), static_cast<uint16_t>(point));
  if (call.Pointer(3) != 0) engine.ds().SetWord(call.Pointer(3), static_cast<uint16_t>(negative != 0 ? 1 : 0));
  WriteCText(engine.ds(), kConvertBuffer, buffer);
  call.Return(kConvertBuffer);
}

void LibGcvt(Engine& engine, LibCall& call) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*g", std::clamp<int>(call.Int(1), 0, 40), static_cast<double>(call.Float(0)));
  Store(engine, call, call.Pointer(2), buffer);
}

void LibFloatToText(Engine& engine, LibCall& call) {
  Store(engine, call, call.Pointer(2), FloatToText(call.Float(0), call.Int(1)));
}

}  // namespace

// atol: white space, a sign, digits; the value wraps as the 16-bit library's does.
uint32_t TextToLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  uint32_t value = 0;
  while (i < text.size() && IsDigit(text[i])) value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
  return negative ? 0u - value : value;
}

float TextToFloat(std::string_view text) { return NarrowToFloat(TextToDouble(text)); }

double TextToDouble(std::string_view text) {
  std::string number = DecimalPrefix(std::string(text));
  return number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
}

float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::string FloatToText(float value, int decimals) {
  if (decimals <= 0) decimals = 2;
  if (decimals > 6) decimals = 6;
  const char format[] = {'%', '.', static_cast<char>('0' + decimals), 'f', 0};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
  return buffer;
}

void BindNumberTextFunctions(LibBindings& bindings) {
  bindings.Bind("atof", LibAtof);
  bindings.Bind("atoi", LibAtoi);
  bindings.Bind("atol", LibAtol);
  bindings.Bind("fcvt", LibFcvt);
  bindings.Bind("gcvt", LibGcvt);
  bindings.Bind("itoa", LibItoa);
  bindings.Bind("ltoa", LibLtoa);
  bindings.Bind("ultoa", LibUltoa);
  bindings.Bind("FloatToText", LibFloatToText);
}

}  // namespace engine
