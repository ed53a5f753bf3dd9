// CRC-32C (the Castagnoli polynomial, as iSCSI and ext4 use it), for the
// disk's journal: with the processor's CRC instruction where it has one.
#pragma once

#include <cstdint>
#include <span>

namespace terminal {

// The checksum of `bytes` continued from `crc` (0 to start).
uint32_t Crc32c(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace terminal
