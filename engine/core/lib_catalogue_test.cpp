/*
 * Checks the lib function catalogue from three sides: its layout, its lookups and the contents of
 * chosen rows. The layout test walks the whole span and holds it to the declared counts and to
 * interrupt-then-number order. The lookup tests take positions from both FindLibFunction
 * overloads, expecting the row's own index on a hit and -1 on a miss. The last two tests compare
 * hand-written rows with the catalogue, so changing a number, form string or result letter listed
 * there means changing the row here as well.
 */
#include "engine/core/lib_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace engine {
namespace {

// The digits are the interrupt numbers in hex, so k60 stands for INT 60h.
constexpr LibInterrupt k60 = LibInterrupt::kCLibrary;
constexpr LibInterrupt k61 = LibInterrupt::kArithmetic;
constexpr LibInterrupt k62 = LibInterrupt::kTerminal;

TEST(LibCatalogueTest, InterruptsInTurnNumbersAscending) {
  const auto all = LibCatalogue();
  // A wrong total ends the test here, before the per-interrupt counts are compared.
  ASSERT_EQ(all.size(), kLibFunctionCount);
  size_t per_interrupt[3] = {};
  for (size_t i = 0; i < all.size(); ++i) {
    // The enumerators run from 0x60 to 0x62 without a gap, so subtracting 0x60 gives slots 0 to 2.
    // An enumerator outside that range would need a larger array.
    ++per_interrupt[static_cast<int>(all[i].interrupt) - 0x60];
    if (i == 0) continue;
    const LibFunction& a = all[i - 1];
    const LibFunction& b = all[i];
    ASSERT_LE(a.interrupt, b.interrupt) << b.name;
    // Numbers need to rise only within one interrupt. At a boundary they may drop, as from
    // isxdigit's block (0x411A under 60h) to LongShl's (0x0111 under 61h). The strict comparison
    // also rejects a number listed twice under one interrupt.
    if (a.interrupt == b.interrupt) {
      EXPECT_LT(a.number, b.number) << a.name << " before " << b.name;
    }
  }
  EXPECT_EQ(per_interrupt[0], kCLibraryCount);
  EXPECT_EQ(per_interrupt[1], kArithmeticCount);
  EXPECT_EQ(per_interrupt[2], kTerminalCount);
}

TEST(LibCatalogueTest, EveryEntryFoundByNameAndByNumber) {
  const auto all = LibCatalogue();
  std::set<std::string> names;
  for (size_t i = 0; i < all.size(); ++i) {
    // insert() reports false in second for a name already seen. Names must be unique across all
    // three interrupts, because the lookup by name takes no interrupt to tell two apart.
    EXPECT_TRUE(names.insert(std::string(all[i].name)).second) << all[i].name;
    // The lookups return int so that -1 can mean a miss, hence the cast of the index.
    EXPECT_EQ(FindLibFunction(all[i].name), static_cast<int>(i));
    EXPECT_EQ(FindLibFunction(all[i].interrupt, all[i].number), static_cast<int>(i)) << all[i].name;
  }
}

TEST(LibCatalogueTest, LookupsThatMiss) {
  // 0x2600 lies in a gap between numbers that 62h does use, such as 0x2552 and 0x3011, so a search
  // that returned the nearest entry would fail here.
  EXPECT_EQ(FindLibFunction(k62, 0x2600), -1);
  EXPECT_EQ(FindLibFunction(k60, 0x1001), -1);  // GetProperty's number, other interrupt
  EXPECT_EQ(FindLibFunction(k61, 0x0000), -1);
  EXPECT_EQ(FindLibFunction(""), -1);
  EXPECT_EQ(FindLibFunction("getproperty"), -1);  // names match exactly
  // Extends the real name StrPut by one letter, so a match on the prefix alone would be caught.
  EXPECT_EQ(FindLibFunction("StrPutX"), -1);
}

// The same number under different interrupts names different functions.
TEST(LibCatalogueTest, NumberMeansNothingWithoutItsInterrupt) {
  // Four numbers appear twice: 0x1111, 0x1120, 0x1410 and 0x2111, each under 60h and 62h with
  // different names. A lookup that ignored the interrupt would get one of each pair wrong.
  struct {
    LibInterrupt interrupt;
    uint16_t number;
    std::string_view name;
  } cases[] = {
      {k60, 0x1110, "clearerr"}, {k62, 0x1111, "ClearScreen"}, {k60, 0x1111, "fclose"},
      {k60, 0x1120, "fread"},    {k62, 0x1120, "PutWideChar"}, {k60, 0x1410, "chsize"},
      {k62, 0x1410, "SetComLine2"}, {k60, 0x2111, "malloc"},   {k62, 0x2111, "CountRecords"},
      {k61, 0x1010, "abs"},      {k61, 0x0111, "LongShl"},     {k62, 0x5010, "Trace"},
  };
  for (const auto& c : cases) {
    const int index = FindLibFunction(c.interrupt, c.number);
    // Must be an ASSERT: on a miss the index is -1, and using it on the span below would read out
    // of bounds.
    ASSERT_GE(index, 0) << c.name;
    EXPECT_EQ(LibCatalogue()[index].name, c.name);
  }
}

TEST(LibCatalogueTest, SampleForms) {
  struct {
    std::string_view name;
    LibInterrupt interrupt;
    uint16_t number;
    std::string_view args;
    char result;
    // Stack words of the fixed arguments only, counted by hand. For fseek, "Fli" is 1 + 2 + 1 = 4;
    // for printf, "p." is 1, since the dot adds nothing. The result does not count either: ftell
    // returns a long but has 1.
    int words;
  } cases[] = {
      // C library: 16-bit int, 32-bit long, near pointers, FILE * one word.
      {"fopen", k60, 0x111C, "pp", 'F', 2},
      {"fgetc", k60, 0x1117, "F", 'i', 1},
      {"getc", k60, 0x1210, "F", 'i', 1},
      {"fread", k60, 0x1120, "puuF", 'u', 4},
      {"fseek", k60, 0x1123, "Fli", 'i', 4},
      {"ftell", k60, 0x1125, "F", 'l', 1},
      {"printf", k60, 0x1215, "p.", 'i', 1},
      {"fprintf", k60, 0x111D, "Fp.", 'i', 2},
      {"_snprintf", k60, 0x121D, "pup.", 'i', 3},
      {"vprintf", k60, 0x1224, "pp", 'i', 2},
      {"lseek", k60, 0x1418, "ili", 'l', 4},
      {"chsize", k60, 0x1410, "il", 'i', 3},
      {"filelength", k60, 0x1417, "i", 'l', 1},
      {"realloc", k60, 0x2112, "pu", 'p', 2},
      {"free", k60, 0x2113, "p", 'v', 1},
      {"rand", k60, 0x2120, "", 'i', 0},
      {"exit", k60, 0x2140, "i", 'v', 1},
      {"bdos", k60, 0x2150, "iui", 'i', 3},
      {"strtok", k60, 0x3224, "pp", 'p', 2},
      {"putw", k60, 0x1219, "iF", 'i', 2},
      {"isxdigit", k60, 0x411A, "i", 'i', 1},
      // Arithmetic: longs and floats take two words.
      {"LongShr", k61, 0x0112, "li", 'l', 3},
      {"ULongShl", k61, 0x0113, "Li", 'L', 3},
      {"ULongMul", k61, 0x0119, "LL", 'L', 4},
      {"ULongLt", k61, 0x012A, "LL", 'i', 4},
      {"FloatAdd", k61, 0x021E, "ff", 'f', 4},
      {"FloatLt", k61, 0x0226, "ff", 'i', 4},
      {"FloatToDouble", k61, 0x0231, "f", 'D', 2},
      {"FloatToLong", k61, 0x0235, "f", 'l', 2},
      {"atof", k61, 0x1020, "p", 'f', 1},
      {"fcvt", k61, 0x1023, "fipp", 'p', 5},
      {"ltoa", k61, 0x1026, "lpi", 'p', 4},
      {"FloatToText", k61, 0x1028, "fip", 'p', 4},
      // Terminal and engine.
      {"GetProperty", k62, 0x1001, "u", 'u', 1},
      {"PrintAt", k62, 0x111A, "iip.", 'i', 3},
      {"FillField", k62, 0x1118, "iiiii", 'v', 5},
      {"GetCursorPos", k62, 0x1105, "", 'i', 0},
      {"ReadScan", k62, 0x1301, "ppp", 'i', 3},
      {"SendData", k62, 0x1409, "pii", 'i', 3},
      {"SearchByte", k62, 0x1601, "Fipi", 'l', 4},
      {"SearchFixedField", k62, 0x1603, "Fpiii.", 'l', 5},
      {"TruncateFile", k62, 0x1605, "Fl", 'i', 3},
      {"SeekFile", k62, 0x1607, "Fli", 'l', 4},
      {"ReadRecord", k62, 0x2112, "pui", 'p', 3},
      {"OpenDataFile", k62, 0x2123, "ppip", 'F', 4},
      {"StoreRecordFields", k62, 0x211B, "i", 'v', 1},
      {"FindRecordText", k62, 0x2214, "ppiiiuip", 'u', 8},
      {"FindField", k62, 0x2221, "pippp", 'i', 5},
      {"SearchSortedFile", k62, 0x2485, "piiilpp", 'l', 8},
      {"GetEnteredData", k62, 0x2552, "", 'p', 0},
      {"CallInterrupt", k62, 0x3011, "iuuuu", 'i', 5},
      {"StrPut", k62, 0x4010, "pipii", 'p', 5},
      {"Trace", k62, 0x5010, "p.", 'v', 1},
  };
  for (const auto& c : cases) {
    // Rows are found by name, so a wrong interrupt or number shows up as a mismatch in that field
    // and not as a failed lookup.
    const int index = FindLibFunction(c.name);
    ASSERT_GE(index, 0) << c.name;
    const LibFunction& f = LibCatalogue()[index];
    EXPECT_EQ(f.interrupt, c.interrupt) << c.name;
    EXPECT_EQ(f.number, c.number) << c.name;
    EXPECT_EQ(f.args, c.args) << c.name;
    EXPECT_EQ(f.result, c.result) << c.name;
    // Computed from the catalogue's own form letters, so this tests the letter widths as well as
    // the row.
    EXPECT_EQ(ArgumentWords(f), c.words) << c.name;
  }
}

}  // namespace
}  // namespace engine
