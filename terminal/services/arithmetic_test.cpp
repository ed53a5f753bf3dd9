/*
 * Calls the arithmetic functions by name with their arguments laid out as 16-bit words, and
 * compares the returned registers, the static result areas or the text written to a buffer. The
 * cases sit in tables, and SCOPED_TRACE names the one that failed. Most of them are edges: shift
 * counts of 32 and more, division by zero, saturation, NaN and texts that end in foreign
 * characters.
 */
#include "terminal/services/arithmetic.h"

#include <cmath>
#include <limits>

#include "testing/c_test_support.h"

namespace engine::testing {
namespace {

class ArithmeticTest : public CRunTimeTest {};

// A 32-bit argument is passed as two words, the low one first.
std::vector<uint16_t> L(uint32_t value) { return {Low(value), High(value)}; }
std::vector<uint16_t> L(uint32_t a, uint32_t b) { return Join(L(a), L(b)); }
std::vector<uint16_t> F(float a) { return FloatWords(a); }
std::vector<uint16_t> F(float a, float b) { return Join(FloatWords(a), FloatWords(b)); }
// Floats are compared by their bits, which tells 0 from -0 where == would not.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t S(int32_t value) { return static_cast<uint32_t>(value); }

// Some results worth tracing: 0x10000 * 0x10001 is 0x100010000, whose low 32 bits are 0x10000; a
// shift count of 0x0103 counts as 3, so 1 becomes 8; a count of 40 gives 0, not a shift by 40
// modulo 32. abs of 0x8000 stays 0x8000, because 32768 does not fit a signed word.
TEST_F(ArithmeticTest, IntegerEdgeCases) {
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t expected;  // DX:AX (AX alone for int results)
  } cases[] = {
      {"LongShr", Join(L(S(-8)), {1}), S(-4)},
      {"ULongShr", Join(L(0xFFFFFFF8), {1}), 0x7FFFFFFC},
      {"LongShl", Join(L(1), {40}), 0},
      {"LongShl", Join(L(1), {0x0103}), 8},  // the count is the low byte
      {"LongShr", Join(L(S(-8)), {32}), S(-1)},
      {"ULongShl", Join(L(0x80000001), {1}), 2},
      {"LongMul", L(0x10000, 0x10001), 0x10000},  // low 32 bits
      {"ULongMul", L(0xFFFFFFFF, 2), 0xFFFFFFFE},
      {"LongDiv", L(S(-7), 2), S(-3)},
      {"LongRem", L(S(-7), 2), S(-1)},
      {"ULongDiv", L(0xFFFFFFFF, 16), 0x0FFFFFFF},
      {"ULongRem", L(100, 7), 2},
      {"LongDiv", L(5, 0), S(-1)},  // division by zero: all bits set
      {"ULongDiv", L(5, 0), 0xFFFFFFFF},
      {"LongRem", L(S(-5), 0), S(-5)},  // remainder by zero: the dividend
      {"ULongRem", L(5, 0), 5},
      {"LongDiv", L(0x80000000, S(-1)), 0x80000000},
      {"LongRem", L(0x80000000, S(-1)), 0},
      {"LongGt", L(S(-1), 0), 0},
      {"ULongGt", L(0xFFFFFFFF, 0), 1},
      {"LongLt", L(S(-1), 0), 1},
      {"ULongLt", L(0xFFFFFFFF, 0), 0},
      {"LongGe", L(3, 3), 1},
      {"LongLe", L(4, 3), 0},
      {"LongEq", L(3, 3), 1},
      {"LongNe", L(3, 3), 0},
      {"ULongGe", L(0x80000000, 1), 1},
      {"ULongLe", L(1, 0x80000000), 1},
      {"abs", {0xFFF9}, 7},
      {"abs", {0x8000}, 0x8000},
      {"labs", L(S(-70000)), 70000},
      {"FloatToLong", F(-2.7f), S(-2)},
      {"FloatToLong", F(1e20f), 0x7FFFFFFF},
      {"FloatToLong", F(-1e20f), 0x80000000},
      {"FloatToLong", F(std::numeric_limits<float>::quiet_NaN()), 0},
      {"FloatToULong", F(3.9f), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t result = Call(c.name, c.words);
    const LibFunction& function = LibCatalogue()[static_cast<size_t>(FindLibFunction(c.name))];
    // An int result is the low word alone, so the high word is masked off before comparing with
    // the table.
    if (function.result == 'i') result &= 0xFFFF;
    EXPECT_EQ(result, c.expected);
  }
}

// The expected sums and quotients are computed in single precision as well, so that they carry the
// same rounding as the functions under test and can be matched bit for bit.
TEST_F(ArithmeticTest, SinglePrecisionFloats) {
  const float inf = std::numeric_limits<float>::infinity();
  // 0xFFFFFFFF needs 32 significant bits and a float holds 24, so ULongToFloat rounds it up to
  // 4294967296.
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    float expected;
  } cases[] = {
      {"FloatAdd", F(0.1f, 0.2f), 0.1f + 0.2f},
      {"FloatSub", F(1.0f, 0.01f), 1.0f - 0.01f},
      {"FloatMul", F(2.5f, 100.0f), 250.0f},
      {"FloatDiv", F(1.0f, 3.0f), 1.0f / 3.0f},
      {"FloatDiv", F(1.0f, 0.0f), inf},
      {"FloatDiv", F(-1.0f, 0.0f), -inf},
      {"FloatDiv", F(1.0f, -0.0f), -inf},
      {"FloatMul", F(3e38f, 10.0f), inf},  // overflow
      {"FloatNeg", F(2.0f), -2.0f},
      {"FloatAbs", F(-2.0f), 2.0f},
      {"LongToFloat", L(S(-3)), -3.0f},
      {"ULongToFloat", L(0xFFFFFFFF), 4294967296.0f},
      {"atof", {}, 0},  // filled below
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text must first be put in the engine's memory, and its address is the argument. Reading
    // skips the space, takes -12.5e1 as -125 and stops at the x.
    if (std::string(c.name) == "atof") {
      c.words = {Put(" -12.5e1xyz")};
      c.expected = -125.0f;
    }
    uint32_t result = Call(c.name, c.words);
    EXPECT_EQ(result, Bits(c.expected));
    // Holds for the functions in this table because each returns a float; the comparisons and
    // FloatToLong do not write this area.
    EXPECT_EQ(engine_.ds().Dword(kFloatResult), Bits(c.expected));  // also in the static area
  }
  // Kept out of the table because NaN has many bit patterns; only its being a NaN is checked.
  uint32_t nan = Call("FloatDiv", F(0.0f, 0.0f));
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(nan)));
  // NaN is unequal even to itself, so the same value passed twice must answer 1.
  EXPECT_EQ(Call16("FloatNe", F(std::bit_cast<float>(nan), std::bit_cast<float>(nan))), 1);
  EXPECT_EQ(Call16("FloatEq", F(1.0f, 1.0f)), 1);
  EXPECT_EQ(Call16("FloatLt", F(-1.0f, 0.0f)), 1);
  // 0 and -0 differ in their bits but compare as equal, so "greater or equal" holds.
  EXPECT_EQ(Call16("FloatGe", F(0.0f, -0.0f)), 1);
  EXPECT_EQ(Call16("FloatGt", F(0.0f, 0.0f)), 0);
  EXPECT_EQ(Call16("FloatLe", F(2.0f, 1.0f)), 0);
  uint16_t wide = Call16("FloatToDouble", F(0.1f));
  EXPECT_EQ(wide, kDoubleResult);
  // The double lies in memory with its low half first and its high half four bytes on.
  uint64_t bits = engine_.ds().Dword(wide) | uint64_t{engine_.ds().Dword(static_cast<uint16_t>(wide + 4))} << 32;
  // The expected value is the widened 0.1f and not 0.1: widening is exact and keeps the float's
  // rounding error.
  EXPECT_EQ(std::bit_cast<double>(bits), static_cast<double>(0.1f));
}

TEST_F(ArithmeticTest, TextConversions) {
  // The table is written before a buffer exists, so this marker is replaced by the real address in
  // each case. No other argument word in the table may have this value, or it would be replaced
  // too.
  constexpr uint16_t kBuf = 0xBEEF;  // stands for the result buffer
  // FloatToText turns 0 and 0xFFFF (-1) decimals into 2, and 9 into 6. itoa reads 0xFFFF as -1 in
  // base 10 but as unsigned in base 16, and base 37 leaves an empty text. gcvt counts significant
  // digits: 1234.5 has four before the point, more than the 3 asked for, so the exponent form is
  // used.
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    std::string expected;
  } cases[] = {
      {"FloatToText", Join(F(2.5f), {0, kBuf}), "2.50"},
      {"FloatToText", Join(F(2.5f), {9, kBuf}), "2.500000"},
      {"FloatToText", Join(F(-1.0f), {0xFFFF, kBuf}), "-1.00"},
      {"FloatToText", Join(F(0.125f), {1, kBuf}), "0.1"},
      {"FloatToText", Join(F(1e30f), {2, kBuf}), "1000000015047466219876688855040.00"},
      {"itoa", {0xFFFF, kBuf, 10}, "-1"},
      {"itoa", {0xFFFF, kBuf, 16}, "ffff"},
      {"itoa", {5, kBuf, 2}, "101"},
      {"itoa", {5, kBuf, 37}, ""},
      {"ltoa", Join(L(S(-70000)), {kBuf, 10}), "-70000"},
      {"ltoa", Join(L(0xFFFFFFFF), {kBuf, 16}), "ffffffff"},
      {"ultoa", Join(L(0xFFFFFFFF), {kBuf, 10}), "4294967295"},
      {"gcvt", Join(F(1234.5f), {3, kBuf}), "1.23e+03"},
      {"gcvt", Join(F(0.5f), {6, kBuf}), "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t buffer = Buffer(64);
    std::vector<uint16_t> words = c.words;
    std::replace(words.begin(), words.end(), kBuf, buffer);
    // These functions return the address of the buffer they were given.
    EXPECT_EQ(Call16(c.name, words), buffer);
    EXPECT_EQ(Text(buffer), c.expected);
  }
  EXPECT_EQ(FloatToText(2.5f, 0), "2.50");

  uint16_t point = Buffer(2), sign = Buffer(2);
  // fcvt returns bare digits and reports the rest through two words: "32" with the point after 1
  // digit and the sign word 1 means -3.2.
  uint16_t digits = Call16("fcvt", Join(F(-3.25f), {1, point, sign}));
  EXPECT_EQ(Text(digits), "32");  // -3.25 to one decimal: the exact tie goes to the even digit
  EXPECT_EQ(engine_.ds().Word(point), 1);
  EXPECT_EQ(engine_.ds().Word(sign), 1);

  struct Number {
    const char* text;
    uint32_t atol;
  } numbers[] = {{"  42abc", 42}, {"-17", S(-17)}, {"+8", 8}, {"x1", 0}, {"", 0}, {"70000", 70000}};
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    uint16_t text = Put(n.text);
    EXPECT_EQ(Call("atol", {text}), n.atol);
    // atoi keeps the low 16 bits of the same number: 70000 is 0x11170, which leaves 0x1170, or
    // 4464.
    EXPECT_EQ(Call16("atoi", {text}), static_cast<uint16_t>(n.atol));
  }
  EXPECT_EQ(Call("atof", {Put("abc")}), 0u);
  // The number is too large for a float, and for a double as well, and must arrive as infinity.
  EXPECT_EQ(Call("atof", {Put("1e999")}), Bits(std::numeric_limits<float>::infinity()));
  // Reading stops at the x, so only the leading 0 counts.
  EXPECT_EQ(Call("atof", {Put("0x10")}), 0u);  // no hexadecimal forms
}

}  // namespace
}  // namespace engine::testing
