// The run-time arithmetic of job code (INT 61h) and the conversions that
// the engine itself shares with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class LibBindings;

// The value as FloatToText writes it: widened to double, formatted with
// "%.Nf" where N is `decimals` clamped (0 or less becomes 2, more than 6
// becomes 6).
std::string FloatToText(float value, int decimals);

// atol and atof as the 16-bit library reads a text: white space, a sign,
// decimal digits (and for atof a fraction and an exponent); no digits give 0.
// The integer wraps as the library's does.
uint32_t TextToLong(std::string_view text);
float TextToFloat(std::string_view text);
// The same number as TextToFloat reads, as a double.
double TextToDouble(std::string_view text);

// double to float with overflow going to an infinity (never undefined).
float NarrowToFloat(double value);

// The text conversions of INT 61h (atof to FloatToText), bound by
// BindArithmeticLibFunctions.
void BindNumberTextFunctions(LibBindings& bindings);

}  // namespace engine
