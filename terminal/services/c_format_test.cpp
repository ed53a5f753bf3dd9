/*
 * Checks the printf and scanf families by calling them by name through Call16, as a job would. The
 * tests put texts and arguments into the job's memory as 16-bit words, make the call, and compare
 * the returned word with the stored bytes or the terminal's output. Wider values are passed as
 * several words, lowest first, so the tables also pin down the argument sizes. The last test needs
 * no job and checks the 80-bit conversions directly.
 */
#include "terminal/services/c_format.h"

#include "testing/c_test_support.h"

namespace engine::testing {
namespace {

class PrintfTest : public CRunTimeTest {};

// The words stand as the job would lay them on the stack: %ld takes two, low word first, so
// {0x0000, 0x8000} is -2147483648. In "%d %ld %d" the final 3 comes out only if %ld used exactly
// two words.
TEST_F(PrintfTest, SprintfReadsItsArgumentsFromTheStack) {
  const uint16_t name = Put("ORDER");
  struct Case {
    const char* format;
    std::vector<uint16_t> words;
    std::string expected;
  } cases[] = {
      {"%d", {42}, "42"},
      {"%d", {0xFFFF}, "-1"},
      {"%u", {0xFFFF}, "65535"},
      {"%5d|%-5d|%05d", {12, 12, 12}, "   12|12   |00012"},
      {"%+d % d", {7, 7}, "+7  7"},
      {"%x %X %o %#x", {255, 255, 8, 255}, "ff FF 10 0xff"},
      {"%ld", {0x0000, 0x8000}, "-2147483648"},
      {"%lu", {0xFFFF, 0xFFFF}, "4294967295"},
      {"%lx", {0x5678, 0x1234}, "12345678"},
      {"%d %ld %d", {1, 2, 0, 3}, "1 2 3"},
      {"%c%c", {'O', 'K'}, "OK"},
      {"%s,%s", {name, name}, "ORDER,ORDER"},
      {"[%8s][%-8s][%.3s]", {name, name, name}, "[   ORDER][ORDER   ][ORD]"},
      {"%*d|%-*d|%.*s", {4, 7, 4, 7, 2, name}, "   7|7   |OR"},
      {"%s", {0}, ""},  // the null pointer reads as an empty text
      {"%p", {0x2AF0}, "2AF0"},
      {"%Fs", {name, kDataSegment}, "ORDER"},
      {"100%% %y", {}, "100% y"},
      {"%hd", {0xFFFE}, "-2"},
      {"end%", {}, "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    uint16_t buffer = Buffer();
    uint16_t length = Call16("sprintf", Join({buffer, Put(c.format)}, c.words));
    EXPECT_EQ(Text(buffer), c.expected);
    EXPECT_EQ(length, c.expected.size());
  }
}

TEST_F(PrintfTest, FloatsAreEightByteDoubles) {
  struct Case {
    const char* format;
    double value;
    std::string expected;
  } cases[] = {
      {"%f", 2.5, "2.500000"},
      {"%.2f", 1.005, "1.00"},
      {"%8.3f", -3.14159, "  -3.142"},
      {"%e", 12345.678, "1.234568e+04"},
      {"%g", 0.0001, "0.0001"},
      {"%G", 1e-10, "1E-10"},
      {"%.0f", 0.5, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    uint16_t buffer = Buffer();
    Call16("sprintf", Join(Join({buffer, Put(c.format)}, DoubleWords(c.value)), {Put("x")}));
    EXPECT_EQ(Text(buffer), c.expected);
  }
  uint16_t buffer = Buffer();
  Call16("sprintf", Join(Join({buffer, Put("%.1f|%d")}, DoubleWords(9.25)), {17}));
  EXPECT_EQ(Text(buffer), "9.2|17");  // the next argument follows the double's four words
}

TEST_F(PrintfTest, CountedAndListForms) {
  const uint16_t format = Put("%s-%d");
  const uint16_t word = Put("abc");
  struct Case {
    uint16_t count;
    int16_t result;
    std::string stored;  // bytes up to the first 0xEE of the buffer's filling
  } cases[] = {
      {10, 5, std::string("abc-7\0", 6)},
      {5, 5, "abc-7"},  // fits exactly: no zero byte
      {3, -1, "abc"},
      {0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    uint16_t buffer = Buffer(16);
    // The text is "abc-7", five characters: a count of 10 also leaves room for the zero byte, 5
    // holds the text alone, and 3 and 0 cut it and give -1.
    EXPECT_EQ(static_cast<int16_t>(Call16("_snprintf", {buffer, c.count, format, word, 7})), c.result);
    std::string bytes;
    // Bytes still at 0xEE were not written, so the loop collects just what the call stored, a zero
    // byte included.
    for (uint16_t i = 0; engine_.ds().Byte(static_cast<uint16_t>(buffer + i)) != 0xEE; ++i) {
      bytes.push_back(static_cast<char>(engine_.ds().Byte(static_cast<uint16_t>(buffer + i))));
    }
    EXPECT_EQ(bytes, c.stored);
  }
  // A va_list is a near pointer to the arguments.
  uint16_t list = Buffer(4);
  engine_.ds().SetWord(list, word);
  engine_.ds().SetWord(static_cast<uint16_t>(list + 2), 9);
  uint16_t buffer = Buffer();
  EXPECT_EQ(Call16("vsprintf", {buffer, format, list}), 5);
  EXPECT_EQ(Text(buffer), "abc-9");
  // The list can be used again because a call moves its own offset and leaves the list in memory
  // unchanged.
  EXPECT_EQ(Call16("_vsnprintf", {buffer, 2, format, list}), 0xFFFF);
}

// From 0xFFFC four bytes are left, enough for "ABC" and the zero byte, so the result is 3 although
// the text has eight characters.
TEST_F(PrintfTest, OutputStopsAtTheSegmentEnd) {
  const uint16_t at_end = 0xFFFC;
  EXPECT_EQ(Call16("sprintf", {at_end, Put("%s"), Put("ABCDEFGH")}), 3);
  EXPECT_EQ(engine_.ds().ReadText(at_end), "ABC");
  EXPECT_EQ(engine_.ds().Byte(0xFFFF), 0);
  EXPECT_EQ(engine_.ds().Byte(0x0000), 0);  // nothing wrapped to the segment's start
  Call16("printf", {Put("%d items\n"), 3});
  EXPECT_EQ(terminal_.output, "3 items\n");
}

class ScanfTest : public CRunTimeTest {};

// Input that ends before the first conversion gives -1, while input that is there but does not
// match gives 0: compare "" and "abc" for %d. A directive with * takes no pointer and is not
// counted, so "5 6" stores just the 6.
TEST_F(ScanfTest, SscanfStoresThroughPointers) {
  struct Case {
    const char* input;
    const char* format;
    int16_t count;
    std::vector<uint32_t> values;  // words (or dwords for %l) stored
  } cases[] = {
      {"12 34", "%d %d", 2, {12, 34}},
      {"-5,0x1F", "%d,%x", 2, {0xFFFB, 0x1F}},
      {"077 0x10 9", "%i %i %i", 3, {63, 16, 9}},
      {"70000", "%ld", 1, {70000}},
      {"123456", "%3d%d", 2, {123, 456}},
      {"7 x", "%d %d", 1, {7}},
      {"", "%d", -1, {}},
      {"   ", "%d", -1, {}},
      {"abc", "%d", 0, {}},
      {"5 6", "%*d %d", 1, {6}},
      {"ab12", "ab%d", 1, {12}},
      {"xy", "ab%d", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.format);
    uint16_t out = Buffer(16);
    // Slots of four bytes leave room for a dword without touching the next item.
    std::vector<uint16_t> pointers = {static_cast<uint16_t>(out), static_cast<uint16_t>(out + 4),
                                      static_cast<uint16_t>(out + 8)};
    EXPECT_EQ(static_cast<int16_t>(Call16("sscanf", Join({Put(c.input), Put(c.format)}, pointers))), c.count);
    for (size_t i = 0; i < c.values.size(); ++i) {
      uint32_t stored = std::string(c.format).find('l') != std::string::npos
                            ? engine_.ds().Dword(pointers[i])
                            : engine_.ds().Word(pointers[i]);
      EXPECT_EQ(stored, c.values[i]) << "item " << i;
    }
  }
}

TEST_F(ScanfTest, TextsCharactersAndFloats) {
  uint16_t word = Buffer(16), rest = Buffer(16), ch = Buffer(2), f = Buffer(4), d = Buffer(8), n = Buffer(2);
  // Five items are counted because %n does not count. It stores 24, the number of characters read
  // up to the end of "tail", the leading space included.
  EXPECT_EQ(Call16("sscanf", {Put(" ORDER  12.5 x 2.25:tail"), Put("%s %f %c %lf:%[a-z]%n"), word, f, ch, d,
                              rest, n}),
            5);
  EXPECT_EQ(Text(word), "ORDER");
  EXPECT_EQ(std::bit_cast<float>(engine_.ds().Dword(f)), 12.5f);
  EXPECT_EQ(engine_.ds().Byte(ch), 'x');
  uint64_t bits = engine_.ds().Dword(d) | uint64_t{engine_.ds().Dword(static_cast<uint16_t>(d + 4))} << 32;
  EXPECT_EQ(std::bit_cast<double>(bits), 2.25);
  EXPECT_EQ(Text(rest), "tail");
  EXPECT_EQ(engine_.ds().Word(n), 24);
}

// The backspace takes the x out of the line before scanf sees it, which leaves "42 7". On the
// terminal it shows as back, space, back, and the carriage return as a newline.
TEST_F(ScanfTest, ScanfReadsALineFromTheKeypad) {
  for (uint8_t key : {'4', '2', 'x', '\b', ' ', '7', '\r'}) terminal_.keys.push_back(key);
  uint16_t a = Buffer(2), b = Buffer(2);
  EXPECT_EQ(Call16("scanf", {Put("%d %d"), a, b}), 2);
  EXPECT_EQ(engine_.ds().Word(a), 42);
  EXPECT_EQ(engine_.ds().Word(b), 7);
  EXPECT_EQ(terminal_.output, "42x\b \b 7\n");  // echoed, with the backspace
}

// Exact equality can be asked for because a 64-bit mantissa and a 15-bit exponent hold these
// doubles without rounding. The constant is 1.0, low byte first: mantissa 2^63, exponent 0x3FFF.
TEST(ExtendedDouble, RoundTrips) {
  for (double value : {0.0, 1.0, -2.5, 1e300, -1e-300, 3.141592653589793}) {
    uint8_t bytes[10];
    DoubleToExtended(value, bytes);
    EXPECT_EQ(ExtendedToDouble(bytes), value);
  }
  const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(ExtendedToDouble(one), 1.0);
}

}  // namespace
}  // namespace engine::testing
