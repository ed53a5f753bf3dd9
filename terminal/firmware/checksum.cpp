/*
 * Continues a CRC-32C over a run of bytes, with the processor's instruction when it has one and a
 * byte table otherwise. Both ways work on the inverted register; the inversion is done once on
 * entry and once on exit, so a result can be passed back in to continue. Long inputs go through
 * three interleaved lanes whose registers are then joined, and the tables for joining are
 * themselves built from the byte table.
 */
#include "terminal/firmware/checksum.h"

#include <array>
#include <cstring>

namespace terminal {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;  // reflected

// Entry i is the register i after eight shifts. For 0x80, seven shifts bring the bit down to 1 and
// the eighth leaves `kPolynomial` itself.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

uint32_t ByTable(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The instruction takes three cycles and can start one each cycle: three
// lanes of a block run side by side, and their registers are joined by
// moving the earlier ones past the later lanes' bytes (a linear map of the
// register, as four tables of its bytes).
constexpr size_t kLane = 4096;

struct LaneShift {
  std::array<std::array<uint32_t, 256>, 4> table;
};

// A column is where one register bit ends up after `kLane` zero bytes. As the map is linear, a
// byte's entry is the XOR of its bits' columns: byte 5 of part 1 takes columns 8 and 10.
LaneShift MakeLaneShift() {
  uint32_t column[32];
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t crc = uint32_t{1} << bit;
    for (size_t i = 0; i < kLane; ++i) crc = (crc >> 8) ^ kTable[crc & 0xFF];  // a zero byte
    column[bit] = crc;
  }
  LaneShift shift{};
  for (int part = 0; part < 4; ++part) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t moved = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit & 1) != 0) moved ^= column[part * 8 + bit];
      }
      shift.table[static_cast<size_t>(part)][byte] = moved;
    }
  }
  return shift;
}

uint32_t PastLane(const LaneShift& shift, uint32_t crc) {
  return shift.table[0][crc & 0xFF] ^ shift.table[1][(crc >> 8) & 0xFF] ^ shift.table[2][(crc >> 16) & 0xFF] ^
         shift.table[3][crc >> 24];
}

__attribute__((target("sse4.2"))) uint32_t ByInstruction(uint32_t crc, const uint8_t* data, size_t length) {
  uint64_t value = crc;
  if (length >= 3 * kLane) {
    static const LaneShift shift = MakeLaneShift();
    for (; length >= 3 * kLane; data += 3 * kLane, length -= 3 * kLane) {
      // Only the first lane carries the running register; the others start at zero because what
      // precedes them is XORed in at the join.
      uint64_t first = value, second = 0, third = 0;
      for (size_t i = 0; i < kLane; i += 8) {
        uint64_t a, b, c;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + kLane + i, 8);
        std::memcpy(&c, data + 2 * kLane + i, 8);
        first = __builtin_ia32_crc32di(first, a);
        second = __builtin_ia32_crc32di(second, b);
        third = __builtin_ia32_crc32di(third, c);
      }
      // The first register moved past lane two, XOR the second, is the register after both lanes;
      // the same step then takes it past lane three.
      uint32_t joined = PastLane(shift, static_cast<uint32_t>(first)) ^ static_cast<uint32_t>(second);
      value = PastLane(shift, joined) ^ static_cast<uint32_t>(third);
    }
  }
  for (; length >= 8; data += 8, length -= 8) {
    uint64_t word;
    std::memcpy(&word, data, sizeof word);
    value = __builtin_ia32_crc32di(value, word);
  }
  auto narrow = static_cast<uint32_t>(value);
  for (; length > 0; ++data, --length) narrow = __builtin_ia32_crc32qi(narrow, *data);
  return narrow;
}

bool HasInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t crc, std::span<const uint8_t> bytes) {
  crc = ~crc;
#if defined(__x86_64__)
  if (HasInstruction()) return ~ByInstruction(crc, bytes.data(), bytes.size());
#endif
  return ~ByTable(crc, bytes.data(), bytes.size());
}

}  // namespace terminal
