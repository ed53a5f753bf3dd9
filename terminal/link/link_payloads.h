// The payloads that carry the protocol's version, the transfer and the
// record numbers: the hello, the welcome and version 2's record piece
// (PROTOCOL.md, "Versions").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::link {

// The highest version this side speaks.
inline constexpr int kVersion = 2;
// A record piece's payload: record number (4 bytes), flags (1 byte), text.
inline constexpr size_t kPieceHeader = 5;
inline constexpr uint8_t kPieceEndsRecord = 0x01;
// The longest hello: "pdt-link " with the version and the transfer id.
inline constexpr size_t kMaxHello = 64;

struct Hello {
  int version = 1;
  uint64_t transfer = 0;  // version 2 and later
};
// "pdt-link 1", or "pdt-link N XXXXXXXXXXXXXXXX" (16 hex digits) for N >= 2.
std::string EncodeHello(const Hello& hello);
// Nothing when it is not a hello of this protocol.
std::optional<Hello> ParseHello(std::string_view payload);

struct Welcome {
  bool ready = false;
  int version = 1;
  uint32_t last_stored = 0;  // version 2: the transfer's last record stored
};
// One byte for version 1; ready, version and last_stored (6 bytes) after.
std::string EncodeWelcome(const Welcome& welcome);
// Nothing when the payload is empty or names no version.
std::optional<Welcome> ParseWelcome(std::string_view payload);

struct RecordPiece {
  uint32_t record = 0;  // from 1 in the transfer
  bool ends_record = false;
  std::string_view text;
};
std::string EncodePiece(uint32_t record, bool ends_record, std::string_view text);
// Nothing when the payload is shorter than its header.
std::optional<RecordPiece> ParsePiece(std::string_view payload);

}  // namespace terminal::link
