// Product files in the column layout that all the shop jobs share, one CR LF
// line per product:
//
//   1 barcode (8 or 13 digits with a valid EAN check digit)  2 name
//   3 price  4 order history text  5 margin in percent  6 case size
//   7 promotion text  8 product code (1 to 7 digits)  9, 10 spare (empty)
//
// No field holds a comma, so every column is found by its separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sample_data {

// The EAN check digit of the digits before it (7 for EAN-8, 12 for EAN-13).
char EanCheckDigit(std::string_view digits);

// Product `index` (from 0) of a file made with `seed`: the same arguments
// always give the same line, without its CR LF. Barcodes and product codes
// are unique for indexes below 9,000,000.
std::string ProductLine(uint64_t index, uint32_t seed);

// `count` lines, each ended by CR LF.
std::string ProductFile(uint64_t count, uint32_t seed);

// The line of product `index` in the master file of the aisle run
// ("Master.csv"): barcode, name and recommended selling price, the first
// three columns of its ProductLine.
std::string MasterLine(uint64_t index, uint32_t seed);

}  // namespace sample_data
