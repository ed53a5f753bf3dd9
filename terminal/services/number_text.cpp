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

// The range from tab to carriage return also covers line feed, vertical tab and form feed,
// independent of the locale.
bool IsSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The decimal number that the text starts with (after white space), as
// strtod would read it but without hexadecimal forms, infinities or NaN.
std::string DecimalPrefix(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "."
  // and "+" are not.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with a second index and taken only if it has a digit: "2e+" gives
    // "2", and " -12.5e3x" gives "-12.5e3".
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return text.substr(start, i - start);
}

// The lowest digit comes out first, so each one is put in front: 255 in radix 16 gives 'f', then
// "ff". The loop runs at least once, which makes 0 the text "0". The radix must be 2 to 36;
// RadixText checks that.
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
  // Negating the unsigned bits gives the magnitude even for -2147483648, where negating the signed
  // value would overflow.
  if (radix == 10 && negative) return "-" + Digits(0u - bits, 10);
  return Digits(bits, radix);
}

// The text in the caller's buffer; the buffer is the result.
uint16_t Store(Engine& engine, uint16_t buffer, const std::string& text) {
  WriteCText(engine.ds(), buffer, text);
  return buffer;
}

float LibAtof(Engine& engine, uint16_t text) {
  float value = TextToFloat(ReadCText(engine.ds(), text));
  // The result is also left as raw bits in the data segment, besides being returned.
  engine.ds().SetDword(kFloatResult, std::bit_cast<uint32_t>(value));
  return value;
}

int16_t LibAtoi(Engine& engine, uint16_t text) {
  // Only the low 16 bits are kept: "70000" gives 70000 - 65536 = 4464.
  return TextToLong(ReadCText(engine.ds(), text));
}

int32_t LibAtol(Engine& engine, uint16_t text) { return TextToLong(ReadCText(engine.ds(), text)); }

uint16_t LibItoa(Engine& engine, int16_t value, uint16_t buffer, int16_t radix) {
  // In radix 10 a negative value is widened with its sign, so that RadixText can negate it in 32
  // bits. Otherwise it stays at 16 bits: -1 in radix 16 is "ffff", not "ffffffff".
  uint32_t bits = value < 0 && radix == 10 ? static_cast<uint32_t>(static_cast<int32_t>(value))
                                           : static_cast<uint16_t>(value);
  return Store(engine, buffer, RadixText(bits, value < 0, radix));
}

uint16_t LibLtoa(Engine& engine, int32_t value, uint16_t buffer, int16_t radix) {
  return Store(engine, buffer, RadixText(static_cast<uint32_t>(value), value < 0, radix));
}

uint16_t LibUltoa(Engine& engine, uint32_t value, uint16_t buffer, int16_t radix) {
  // The value is never negative here, so 0xFFFFFFFF in radix 10 gives "4294967295".
  return Store(engine, buffer, RadixText(value, false, radix));
}

// fcvt: the digits in the run time's own buffer; at most 200 after the point.
uint16_t LibFcvt(Engine& engine, float number, int16_t digits_wanted, uint16_t decimal_at, uint16_t sign_at) {
  double value = number;
  int digits = std::clamp<int>(digits_wanted, 0, 200);
  int point = 0, negative = 0;
  char buffer[kConvertBufferSize];
  if (std::isfinite(value)) {
    // The digits come without a point, whose place is returned separately: 12.5 with 2 digits
    // gives "1250" and point 2. If the conversion fails, the text is empty.
    if (::fcvt_r(value, digits, &point, &negative, buffer, sizeof buffer) != 0) buffer[0] = 0;
  } else {
    std::snprintf(buffer, sizeof buffer, "%s", std::isnan(value) ? "nan" : "inf");
    // The text carries no sign, so minus infinity is "inf" with the sign word set to 1.
    negative = std::signbit(value);
  }
  // Address 0 means that the caller does not want this value.
  if (decimal_at != 0) engine.ds().SetWord(decimal_at, static_cast<uint16_t>(point));
  if (sign_at != 0) engine.ds().SetWord(sign_at, static_cast<uint16_t>(negative != 0 ? 1 : 0));
  // Each call reuses the same buffer, so a result lasts only until the next one.
  WriteCText(engine.ds(), kConvertBuffer, buffer);
  return kConvertBuffer;
}

uint16_t LibGcvt(Engine& engine, float value, int16_t digits, uint16_t buffer) {
  char text[128];
  // The limit of 40 digits keeps the text, with sign, point and exponent, well within the 128
  // bytes.
  std::snprintf(text, sizeof text, "%.*g", std::clamp<int>(digits, 0, 40), static_cast<double>(value));
  return Store(engine, buffer, text);
}

uint16_t LibFloatToText(Engine& engine, float value, int16_t decimals, uint16_t buffer) {
  return Store(engine, buffer, FloatToText(value, decimals));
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
  // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1, and "-1" gives
  // 0xFFFFFFFF.
  return negative ? 0u - value : value;
}

float TextToFloat(std::string_view text) { return NarrowToFloat(TextToDouble(text)); }

double TextToDouble(std::string_view text) {
  std::string number = DecimalPrefix(std::string(text));
  // Cutting the text to its decimal prefix first keeps strtod from accepting more: "0x10" is read
  // as "0", and "inf" has no digits and gives 0.
  return number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
}

float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // Converting a double beyond the float range is undefined in C++, so infinity with the right
  // sign is chosen by hand.
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::string FloatToText(float value, int decimals) {
  // Zero or fewer decimals mean the default of 2, and more than 6 are cut to 6. The format below
  // depends on this, as it has room for a single digit: 3 gives "%.3f".
  if (decimals <= 0) decimals = 2;
  if (decimals > 6) decimals = 6;
  const char format[] = {'%', '.', static_cast<char>('0' + decimals), 'f', 0};
  // The largest float has 39 digits before the point; with sign, point, 6 decimals and terminator
  // that is 48 bytes.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
  return buffer;
}

void BindNumberTextFunctions(LibBindings& bindings) {
  bindings.Bind<LibAtof>("atof");
  bindings.Bind<LibAtoi>("atoi");
  bindings.Bind<LibAtol>("atol");
  bindings.Bind<LibFcvt>("fcvt");
  bindings.Bind<LibGcvt>("gcvt");
  bindings.Bind<LibItoa>("itoa");
  bindings.Bind<LibLtoa>("ltoa");
  bindings.Bind<LibUltoa>("ultoa");
  bindings.Bind<LibFloatToText>("FloatToText");
}

}  // namespace engine
