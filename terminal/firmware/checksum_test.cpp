#include "terminal/firmware/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Bit by bit, as the polynomial defines it.
uint32_t Slow(uint32_t crc, std::span<const uint8_t> bytes) {
  crc = ~crc;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0);
  }
  return ~crc;
}

TEST(Crc32cTest, KnownValuesAndAnyLengthInPieces) {
  EXPECT_EQ(Crc32c(0, Bytes("123456789")), 0xE3069283u);  // the standard check value
  EXPECT_EQ(Crc32c(0, {}), 0u);
  std::mt19937 random(7);
  std::vector<uint8_t> data(40000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  // Lengths around the three-lane blocks, whole and continued in two pieces.
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{12287}, size_t{12288}, size_t{12289}, size_t{40000}}) {
    SCOPED_TRACE(length);
    std::span<const uint8_t> bytes(data.data(), length);
    const uint32_t expected = Slow(0, bytes);
    EXPECT_EQ(Crc32c(0, bytes), expected);
    EXPECT_EQ(Crc32c(Crc32c(0, bytes.first(length / 3)), bytes.subspan(length / 3)), expected);
  }
}

}  // namespace
}  // namespace terminal
