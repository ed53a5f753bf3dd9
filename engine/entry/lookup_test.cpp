/*
 * Runs the lookup check and the functions on its matched line against a small file, Prod.csv,
 * written anew for the cases. A check leaves its match position in the node's settings, and
 * reading the line number, reading a column and replacing one all start from that position by node
 * name. A test therefore has to run a check before it asks about a line, and a match left by one
 * case can steer the next.
 */
#include "engine/entry/lookup.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/lookup_test_support.h"

namespace engine::testing {
namespace {

// The first two are start rules and a check needs one of them; the third only narrows what counts
// as equal.
constexpr uint8_t kFirst = collect_settings::kLookupFromFirstLine;
constexpr uint8_t kAfter = collect_settings::kLookupAfterMatch;
constexpr uint8_t kWhole = collect_settings::kLookupWholeColumn;

// The nodes share a file but have separate settings, so a match of one does not move another.
constexpr uint8_t kProduct = 20;  // "Product": Prod.csv, key column 1 of 3
constexpr uint8_t kCode = 21;     // "Code": Prod.csv, key column 3 of 3
constexpr uint8_t kWalk = 22;     // "Walk": Prod.csv, from the line after the last match
constexpr uint8_t kNoFile = 23;   // "NoFile": no item 6

class LookupTest : public LookupJobTest {
 protected:
  void SetUp() override {
    FixtureJob job;
    AddLookupNode(job, {.id = kProduct, .name = "Product"});
    AddLookupNode(job, {.id = kCode, .name = "Code", .key_column = 3});
    AddLookupNode(job, {.id = kWalk, .name = "Walk", .flags = kAfter | kWhole});
    AddLookupNode(job, {.id = kNoFile, .name = "NoFile", .file = std::nullopt});
    Load(job);
  }
  // Changes the loaded settings in place; the flags stay for later checks in the same test.
  void SetFlags(uint8_t id, uint8_t flags) { Settings(id).SetByte(collect_settings::kLookupFlags, flags); }
  uint16_t Line(std::string_view node) { return GetLookupLineNumber(engine_, node); }
  // Reading a column overwrites the input buffer, so the data of an earlier check is gone
  // afterwards.
  std::string Column(std::string_view node, int column) { return Text(GetLookupData(engine_, node, column)); }
};

// Key 502 begins key 5021, and 12 begins 123 in the last column, so whole-column and prefix
// searches give different lines.
const std::string kProducts = Lines({"501,Tea,1.20", "502,Coffee,3.40", "5021,Cocoa,12", "503,Milk,123"});

TEST_F(LookupTest, SequentialMatchesFindTheirLine) {
  WriteFile("Prod.csv", kProducts);
  struct Case {
    uint8_t node;
    uint8_t flags;
    std::string data;
    uint16_t line;  // 0: not found
  } cases[] = {
      {kProduct, kFirst | kWhole, "502", 2},
      {kProduct, kFirst | kWhole, "5021", 3},
      {kProduct, kFirst | kWhole, "50", 0},
      {kProduct, kFirst, "50", 1},       // the column begins with the data
      {kProduct, kFirst, "5021", 3},
      {kCode, kFirst | kWhole, "12", 3},  // the last column compares up to the CR
      {kCode, kFirst, "12", 3},          // "1.20" does not begin with "12"
      {kCode, kFirst | kWhole, "123", 4},
      {kCode, kFirst, "123", 4},
      {kProduct, kFirst | kWhole, "", 0},
      {kProduct, kFirst | kWhole, std::string(33, '5'), 0},  // a key of more than 32 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SetFlags(c.node, c.flags);
    EXPECT_EQ(Check(c.node, c.data), c.line != 0 ? 1 : 0);
    // A failed search stores -1, which is also why the line number is then 0.
    EXPECT_EQ(Match(c.node) == -1, c.line == 0);
    EXPECT_EQ(Line(c.node == kProduct ? "Product" : "Code"), c.line);
  }
  EXPECT_EQ(File("Prod.csv"), kProducts);
}

// As a prefix, "12" stops at whichever line comes first, even one with 123; as a whole column it
// passes 123 and needs the CR after 12.
TEST_F(LookupTest, WholeColumnOnTheLastColumn) {
  struct Case {
    std::string file;
    uint8_t flags;
    uint16_t line;
  } cases[] = {
      {Lines({"a,b,123", "c,d,12"}), kFirst | kWhole, 2},
      {Lines({"a,b,123", "c,d,12"}), kFirst, 1},
      {Lines({"c,d,12", "a,b,123"}), kFirst, 1},
      {"a,b,123\r\nc,d,12", kFirst | kWhole, 0},  // the last line without CR LF has no CR to end it
  };
  for (const Case& c : cases) {
    WriteFile("Prod.csv", c.file);
    SetFlags(kCode, c.flags);
    Check(kCode, "12");
    EXPECT_EQ(Line("Code"), c.line) << c.file;
  }
}

TEST_F(LookupTest, AfterLastMatchWalksEqualKeysAndWraps) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint16_t> lines;  // of successive checks; 0 = failed
  } cases[] = {
      {"last line without line feed", "7,a\r\n8,b\r\n7,c\r\n7,d", {1, 3, 4, 1, 3}},
      {"last line with line feed", Lines({"7,a", "8,b", "7,c", "7,d"}), {1, 3, 4, 0, 1, 3}},
      {"one match", Lines({"8,a", "7,b"}), {2, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("Prod.csv", c.file);
    // The position outlives the file it came from; without this reset, the first check of a case
    // would start after the previous case's match.
    Settings(kWalk).set_match_position(-1);
    for (uint16_t line : c.lines) {
      EXPECT_EQ(Check(kWalk, "7"), line != 0 ? 1 : 0);
      EXPECT_EQ(Line("Walk"), line);
    }
  }
}

TEST_F(LookupTest, FailuresThatLeaveTheMatchAlone) {
  WriteFile("Prod.csv", kProducts);
  ASSERT_EQ(Check(kProduct, "502"), 1);
  const int32_t match = Match(kProduct);

  SetFlags(kProduct, kWhole);  // no start rule
  EXPECT_EQ(Check(kProduct, "501"), 0);
  EXPECT_EQ(Match(kProduct), match);

  SetFlags(kProduct, kFirst | kWhole);
  std::filesystem::remove(terminal_.dir().path() / "Prod.csv");
  terminal_.keys = {'k'};
  // Drops earlier output, so the comparison below sees the messages of this one check.
  terminal_.output.clear();
  EXPECT_EQ(Check(kProduct, "501"), 0);
  EXPECT_EQ(terminal_.output, "\nFile not found!\nProd.csv\n\nOpen lookup\nfile fail\n");
  EXPECT_EQ(Match(kProduct), match);

  // With no file name the check does not try to open anything, so only its own message appears and
  // not the one about a file not found.
  terminal_.output.clear();
  EXPECT_EQ(Check(kNoFile, "501"), 0);
  EXPECT_EQ(terminal_.output, "\nOpen lookup\nfile fail\n");
}

// Lines are counted by line feeds alone, so the CR may be missing and binary bytes do no harm. The
// strings with a NUL are given their lengths, 16 and 9, because the literal would otherwise end at
// the NUL.
TEST_F(LookupTest, FilesOfOtherShapes) {
  struct Case {
    const char* what;
    std::string file;
    const char* data;
    uint16_t line;
    const char* column2;
  } cases[] = {
      {"line feeds without CR", "501,Tea\n502,Jam\n", "502", 2, "Jam"},
      {"binary bytes before the match", std::string("\0\xff,\x01\x02\r\n501,Tea\r\n", 16), "501", 2, "Tea"},
      {"a NUL inside a column", std::string("501,T\0a\r\n", 9), "501", 1, "T"},
      {"no line end at all", "501,Tea", "501", 1, "Tea"},
      {"empty file", "", "501", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("Prod.csv", c.file);
    EXPECT_EQ(Check(kProduct, c.data), c.line != 0 ? 1 : 0);
    EXPECT_EQ(Line("Product"), c.line);
    EXPECT_EQ(Column("Product", 2), c.column2);
    EXPECT_EQ(File("Prod.csv"), c.file);
  }
}

TEST_F(LookupTest, SeparatorZeroFindsNothing) {
  WriteFile("Prod.csv", kProducts);
  Settings(kProduct).SetByte(collect_settings::kLookupSeparator, 0);
  EXPECT_EQ(Check(kProduct, "501"), 0);
  EXPECT_EQ(Match(kProduct), -1);
}

TEST_F(LookupTest, ColumnsOfTheMatchedLine) {
  const std::string long_name(129, 'n');
  WriteFile("Prod.csv", Lines({"501,Tea,1.20", "502,,3.40", "503," + long_name + ",1", "504,Jam"}) + "505,Ham,2");
  struct Case {
    const char* data;
    int column;
    std::string text;
  } cases[] = {
      {"501", 1, "501"},  {"501", 2, "Tea"}, {"501", 3, "1.20"}, {"501", 4, ""},
      {"501", 0, ""},     {"502", 2, ""},    {"503", 2, ""},     {"503", 3, "1"},
      {"504", 2, "Jam"},  {"504", 3, ""},    {"505", 3, "2"},    {"999", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " column " + std::to_string(c.column));
    Check(kProduct, c.data);
    EXPECT_EQ(Column("Product", c.column), c.text);
  }
  // An unknown name gives node 0, which ends the call with the buffer already emptied.
  EXPECT_EQ(Column("NoSuchNode", 1), "");
}

TEST_F(LookupTest, AFailedCheckLeavesNoLineAndNoColumn) {
  WriteFile("Prod.csv", kProducts);
  ASSERT_EQ(Check(kProduct, "502"), 1);
  EXPECT_EQ(Line("Product"), 2);
  ASSERT_EQ(Check(kProduct, "999"), 0);
  EXPECT_EQ(Match(kProduct), -1);
  EXPECT_EQ(Column("Product", 2), "");
  EXPECT_EQ(Line("Product"), 0);
}

// The line has 1109 characters and 1024 are read. Column 2 ends at offset 7, well inside. Column 3
// starts at 8 and fills the remaining 1016, so its true end is unknown and it is neither returned
// nor replaced.
TEST_F(LookupTest, ColumnOfALineLongerThanTheReadLimit) {
  const std::string tail(1100, 't');
  WriteFile("Prod.csv", Lines({"501,Tea,x" + tail}));
  Check(kProduct, "501");
  EXPECT_EQ(Column("Product", 2), "Tea");
  EXPECT_EQ(Column("Product", 3), "");  // runs past the 1024 characters read
  EXPECT_EQ(SetLookupData(engine_, "Product", 3, "y"), 0);
  EXPECT_EQ(File("Prod.csv"), Lines({"501,Tea,x" + tail}));
}

TEST_F(LookupTest, SetLookupDataResizesOneColumnInPlace) {
  // The added last line has no line end; it shows that the bytes behind an edit move intact and
  // that a column at the end of the file can be replaced.
  const std::string before = kProducts + "999,Tail";
  struct Case {
    const char* data;
    int column;
    std::string text;
    int result;
    std::string after;  // when the result is 1
  } cases[] = {
      {"502", 2, "Decaf Coffee", 1,
       Lines({"501,Tea,1.20", "502,Decaf Coffee,3.40", "5021,Cocoa,12", "503,Milk,123"}) + "999,Tail"},
      {"502", 2, "Tu", 1, Lines({"501,Tea,1.20", "502,Tu,3.40", "5021,Cocoa,12", "503,Milk,123"}) + "999,Tail"},
      {"502", 2, "Cafe!!", 1,
       Lines({"501,Tea,1.20", "502,Cafe!!,3.40", "5021,Cocoa,12", "503,Milk,123"}) + "999,Tail"},
      {"503", 3, "7", 1, Lines({"501,Tea,1.20", "502,Coffee,3.40", "5021,Cocoa,12", "503,Milk,7"}) + "999,Tail"},
      {"501", 1, "601", 1, Lines({"601,Tea,1.20", "502,Coffee,3.40", "5021,Cocoa,12", "503,Milk,123"}) + "999,Tail"},
      {"999", 2, "Head", 1, kProducts + "999,Head"},
      {"502", 2, "", 1, Lines({"501,Tea,1.20", "502,,3.40", "5021,Cocoa,12", "503,Milk,123"}) + "999,Tail"},
      {"502", 4, "x", 0, ""},        // a column the line lacks
      {"502", 0, "x", 0, ""},
      {"502", 2, "a\r\nb", 0, ""},  // would split the line
      {"000", 2, "x", 0, ""},        // no match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " column " + std::to_string(c.column) + " " + c.text);
    // A successful case changes the file, so each one starts from a fresh copy.
    WriteFile("Prod.csv", before);
    Check(kProduct, c.data);
    EXPECT_EQ(SetLookupData(engine_, "Product", c.column, c.text), c.result);
    EXPECT_EQ(File("Prod.csv"), c.result == 1 ? c.after : before);
  }
}

TEST_F(LookupTest, LibFunctions) {
  WriteFile("Prod.csv", kProducts);
  // Free places in the data segment, far enough apart for the short texts not to overlap.
  constexpr uint16_t kName = 0x3000, kData = 0x3040, kTable = 0x3100;
  // Returns the offset, so that a text can be written and passed as an argument in one expression.
  auto put = [&](uint16_t at, std::string_view text) {
    engine_.ds().WriteText(at, text);
    return at;
  };
  EXPECT_EQ(Text(static_cast<uint16_t>(CallLib(engine_, "GetLookupFileName", {put(kName, "Product")}))), "Prod.csv");
  // A node without a lookup file and an unknown name both give 0.
  EXPECT_EQ(CallLib(engine_, "GetLookupFileName", {put(kName, "NoFile")}), 0u);
  EXPECT_EQ(CallLib(engine_, "GetLookupFileName", {put(kName, "Nobody")}), 0u);
  Check(kProduct, "5021");
  EXPECT_EQ(CallLib(engine_, "GetLookupLineNumber", {put(kName, "Product")}), 3u);
  // The name written for the previous call is still at kName.
  EXPECT_EQ(CallLib(engine_, "GetLookupData", {kName, 2}), kInputBuffer);
  EXPECT_EQ(Input(), "Cocoa");
  // The function returns 16 bits, so the upper half of the call's result is masked off.
  EXPECT_EQ(CallLib(engine_, "SetLookupData", {kName, 2, put(kData, "Choc")}) & 0xFFFF, 1u);
  EXPECT_EQ(File("Prod.csv"), Lines({"501,Tea,1.20", "502,Coffee,3.40", "5021,Choc,12", "503,Milk,123"}));

  const uint16_t words[] = {1, 3, 3, 7};
  // Words take two bytes each, so the four entries stand at 0x3100 to 0x3106.
  for (int i = 0; i < 4; ++i) engine_.ds().SetWord(static_cast<uint16_t>(kTable + 2 * i), words[i]);
  // The value 3 stands at indexes 1 and 2, and 1 is expected. The value 4 would fall between 3 and
  // 7, so the next call gives 0xFFFF.
  EXPECT_EQ(CallLib(engine_, "BinarySearchWords", {kTable, 0, 3, 3}) & 0xFFFF, 1u);
  EXPECT_EQ(CallLib(engine_, "BinarySearchWords", {kTable, 0, 3, 4}) & 0xFFFF, 0xFFFFu);
}

}  // namespace
}  // namespace engine::testing
