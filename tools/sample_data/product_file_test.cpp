/*
 * Checks the generated lines against the column layout the header promises, by splitting them
 * again at the commas. Columns and AllDigits are the shared helpers; the tests cover check digits,
 * layout and uniqueness over 2000 products, repeatability by seed, and agreement between master
 * and product lines.
 */
#include "tools/sample_data/product_file.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace sample_data {
namespace {

// getline reports no empty column after a final comma, so that one is added by hand: "a,," gives
// "a" and "" from the loop and a third, empty, column here.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  std::stringstream in(line);
  for (std::string column; std::getline(in, column, ',');) columns.push_back(column);
  if (!line.empty() && line.back() == ',') columns.emplace_back();
  return columns;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ProductFileTest, CheckDigitsOfKnownCodes) {
  EXPECT_EQ(EanCheckDigit("400638133393"), '1');  // 4006381333931
  EXPECT_EQ(EanCheckDigit("9638507"), '4');       // 96385074
}

TEST(ProductFileTest, LinesKeepTheSharedColumnLayout) {
  std::set<std::string> barcodes, codes;
  const uint64_t count = 2000;
  for (uint64_t i = 0; i < count; ++i) {
    std::string line = ProductLine(i, 7);
    std::vector<std::string> columns = Columns(line);
    // Must be an ASSERT: the checks below index up to columns[9].
    ASSERT_EQ(columns.size(), 10u) << line;
    const std::string& barcode = columns[0];
    ASSERT_TRUE(AllDigits(barcode) && (barcode.size() == 8 || barcode.size() == 13)) << line;
    EXPECT_EQ(barcode.back(), EanCheckDigit(std::string_view(barcode).substr(0, barcode.size() - 1))) << line;
    EXPECT_TRUE(!columns[1].empty() && columns[1].size() <= 32) << line;
    EXPECT_NE(columns[2].find('.'), std::string::npos) << line;
    EXPECT_TRUE(AllDigits(columns[5])) << line;
    EXPECT_TRUE(AllDigits(columns[7]) && columns[7].size() <= 7) << line;
    EXPECT_TRUE(columns[8].empty() && columns[9].empty()) << line;
    barcodes.insert(barcode);
    codes.insert(columns[7]);
  }
  // A set drops duplicates, so a size equal to count means that no value repeated.
  EXPECT_EQ(barcodes.size(), count);
  EXPECT_EQ(codes.size(), count);
}

TEST(ProductFileTest, SameSeedSameFile) {
  EXPECT_EQ(ProductFile(50, 1), ProductFile(50, 1));
  EXPECT_NE(ProductFile(50, 1), ProductFile(50, 2));
  std::string file = ProductFile(3, 1);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  EXPECT_EQ(file.find('\n') - 1, file.find('\r'));
}

TEST(ProductFileTest, MasterLinesAreTheFirstThreeColumns) {
  // Index 3 takes the short barcode branch (3 % 7 == 3); 0 and 999999 take the 13-digit one.
  for (uint64_t i : {0ull, 3ull, 999999ull}) {
    std::vector<std::string> master = Columns(MasterLine(i, 1));
    std::vector<std::string> product = Columns(ProductLine(i, 1));
    ASSERT_EQ(master.size(), 3u);
    EXPECT_EQ(master, std::vector<std::string>(product.begin(), product.begin() + 3));
  }
}

}  // namespace
}  // namespace sample_data
