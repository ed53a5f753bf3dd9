/*
 * Generates repeatable sample product lines from an index and a seed. Mix turns the pair, with a
 * different salt for each varying field, into a number whose remainder picks a table entry or an
 * offset. No state is kept between calls, so a line can be made alone or in any order. ProductFile
 * and MasterLine both build on ProductLine, so a change to its columns reaches them too.
 */
#include "tools/sample_data/product_file.h"

#include <array>
#include <cstdio>

namespace sample_data {
namespace {

constexpr std::array<std::string_view, 16> kBrands = {
    "Harbour", "Fairfield", "Oakmoor", "Glenview", "Brookside", "Redcliff", "Meadow", "Saltmarsh",
    "Tidewell", "Kingsgate", "Northdown", "Elmfield", "Ashby", "Westray", "Larkhill", "Coldharbour"};

struct Item {
  std::string_view name;
  int price_pence;  // typical shelf price
  int case_size;
};
constexpr std::array<Item, 32> kItems = {{
    {"Whole Milk 2L", 145, 6},       {"Semi Milk 1L", 95, 12},     {"Butter 250g", 225, 20},
    {"Cheddar 400g", 365, 12},       {"Eggs Free Range 6", 210, 10}, {"White Bread 800g", 125, 12},
    {"Brown Bread 800g", 135, 12},   {"Cornflakes 500g", 189, 10}, {"Porridge Oats 1kg", 155, 8},
    {"Baked Beans 415g", 79, 24},    {"Chopped Tomato 400g", 65, 24}, {"Tuna Chunks 145g", 119, 24},
    {"Spaghetti 500g", 85, 20},      {"Basmati Rice 1kg", 249, 10}, {"Plain Flour 1.5kg", 99, 10},
    {"Sugar 1kg", 109, 15},          {"Tea Bags 80", 275, 12},     {"Instant Coffee 200g", 499, 6},
    {"Orange Juice 1L", 169, 8},     {"Cola 2L", 199, 6},          {"Still Water 6x500ml", 249, 4},
    {"Crisps Ready Salted 6", 175, 12}, {"Digestives 400g", 119, 16}, {"Milk Chocolate 100g", 109, 24},
    {"Washing Up Liquid 500ml", 129, 12}, {"Toilet Roll 9", 549, 5}, {"Kitchen Roll 2", 229, 12},
    {"Bleach 750ml", 99, 12},        {"Dog Food 400g", 89, 24},    {"Cat Litter 5L", 399, 4},
    {"Bananas 5", 95, 20},           {"Apples Gala 6", 189, 10},
}};

constexpr size_t kNameLimit = 32;

// The three empty entries act as weights: about half of the products get no promotion.
constexpr std::array<std::string_view, 6> kPromotions = {"", "", "", "2 for 1", "3 for 2", "Half Price"};

// A small deterministic mixer, so that every platform makes the same file.
uint32_t Mix(uint64_t index, uint32_t seed, uint32_t salt) {
  // Unsigned overflow wraps by definition, and the ull constant widens seed to 64 bits before the
  // multiplication.
  uint64_t x = index * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull + salt;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<uint32_t>(x);
}

}  // namespace

char EanCheckDigit(std::string_view digits) {
  // Weights 3 and 1 alternate from the digit next to the check digit.
  int sum = 0;
  int weight = 3;
  for (size_t i = digits.size(); i-- > 0;) {
    sum += (digits[i] - '0') * weight;
    weight = 4 - weight;
  }
  // For 9638507 the sum is 21+0+15+8+9+6+27 = 86, so the digit is 10 - 6 = 4. The outer % 10 turns
  // 10 into 0 when the sum is a multiple of ten.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string ProductLine(uint64_t index, uint32_t seed) {
  char buffer[64];
  std::string barcode;
  // Every seventh product carries a short EAN-8 code.
  if (index % 7 == 3) {
    // The modulo holds the body to seven digits, which the check digit brings to 8.
    std::snprintf(buffer, sizeof buffer, "2%06llu", static_cast<unsigned long long>(index % 1000000));
  } else {
    std::snprintf(buffer, sizeof buffer, "50%010llu", static_cast<unsigned long long>(index));
  }
  barcode = buffer;
  barcode += EanCheckDigit(barcode);

  const Item& item = kItems[Mix(index, seed, 1) % kItems.size()];
  // "Coldharbour Washing Up Liquid 500ml" has 35 characters, so it loses its brand rather than the
  // size at its end.
  std::string name = std::string(kBrands[Mix(index, seed, 2) % kBrands.size()]) + " " + std::string(item.name);
  // The jobs show at most 32 characters of a name.
  if (name.size() > kNameLimit) name = std::string(item.name);
  // Shifts the table price by -20 to +20 pence: 145 becomes 125 to 165.
  int pence = item.price_pence + static_cast<int>(Mix(index, seed, 3) % 41) - 20;
  if (pence < 19) pence = 19;
  std::string history;
  for (int week = 0; week < 4; ++week) {
    // Salts 10 to 13 stay clear of 1 to 5 above and below, so the weeks don't repeat another
    // field's number.
    history.append(week ? " " : "").append(std::to_string(Mix(index, seed, 10 + week) % 25));
  }
  // Tenths of a percent, 150 to 399, printed below as 15.0 to 39.9 without floating point.
  int margin_tenths = 150 + static_cast<int>(Mix(index, seed, 4) % 250);
  std::string_view promotion = kPromotions[Mix(index, seed, 5) % kPromotions.size()];
  std::snprintf(buffer, sizeof buffer, "%d.%02d", pence / 100, pence % 100);
  std::string price = buffer;
  std::snprintf(buffer, sizeof buffer, "%d.%d", margin_tenths / 10, margin_tenths % 10);
  std::string margin = buffer;
  std::string code = std::to_string(1000 + index);
  return barcode + "," + name + "," + price + "," + history + "," + margin + "," + std::to_string(item.case_size) +
         "," + std::string(promotion) + "," + code + ",,";
}

std::string ProductFile(uint64_t count, uint32_t seed) {
  std::string file;
  for (uint64_t i = 0; i < count; ++i) file += ProductLine(i, seed) + "\r\n";
  return file;
}

std::string MasterLine(uint64_t index, uint32_t seed) {
  std::string line = ProductLine(index, seed);
  // Ends at the third comma, which substr then leaves out.
  size_t comma = line.find(',');
  comma = line.find(',', comma + 1);
  comma = line.find(',', comma + 1);
  return line.substr(0, comma);
}

}  // namespace sample_data
