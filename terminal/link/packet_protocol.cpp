/*
 * Turns frames into bytes and takes them back out of a byte stream. EncodeFrame writes header,
 * payload and CRC; FrameReader::Next checks the same layout at the unread end of the buffer that
 * Feed fills. One Feed can complete several frames, so Next has to be called until it returns
 * kNeedMore. SplitHostPort stands apart from this and only parses an address text.
 */
#include "terminal/link/packet_protocol.h"

#include <array>

namespace terminal::link {

namespace {

// Tables of the table-driven form of the bitwise definition: kCrcTables[0]
// is the CRC of each byte value; kCrcTables[k] the same followed by k zero
// bytes, so that eight bytes are taken in one step.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;
// Built at compile time. Each table after the first sends one more zero byte through the entry
// before it: tables[0][1] is 0x1021, so tables[1][1] is 0x2100 ^ tables[0][0x10] = 0x2100 ^ 0x1231
// = 0x3331.
constexpr CrcTables kCrcTables = [] {
  CrcTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    tables[0][byte] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}();

}  // namespace

// With no final xor, a result passed back as `crc` continues the sum over further bytes.
uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  const CrcTables& t = kCrcTables;
  for (; left >= 8; left -= 8, at += 8) {
    // The 16-bit register reaches only the first two bytes; the other six are looked up alone.
    // at[0] has seven bytes after it and so uses t[7], at[7] has none and uses t[0].
    crc = static_cast<uint16_t>(t[7][at[0] ^ (crc >> 8)] ^ t[6][at[1] ^ (crc & 0xFF)] ^ t[5][at[2]] ^ t[4][at[3]] ^
                                t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]]);
  }
  for (; left > 0; --left, ++at) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *at) & 0xFF]);
  return crc;
}

namespace {

void PutWord(std::string& out, uint16_t word) {
  out.push_back(static_cast<char>(word >> 8));
  out.push_back(static_cast<char>(word & 0xFF));
}

// The casts through uint8_t keep a byte of 0x80 or more from being sign-extended into the other
// half. The caller makes sure that at + 1 is inside `bytes`.
uint16_t GetWord(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

// A type added to FrameType must be added here too, or Next reports its frames as kBroken.
bool KnownType(uint8_t type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::kHello:
    case FrameType::kWelcome:
    case FrameType::kStatus:
    case FrameType::kData:
    case FrameType::kRecord:
    case FrameType::kPlain:
    case FrameType::kEnd:
    case FrameType::kAck:
    case FrameType::kNak:
      return true;
  }
  return false;
}

}  // namespace

std::string EncodeFrame(const Frame& frame) {
  std::string out;
  out.reserve(kHeaderSize + frame.payload.size() + kCrcSize);
  out.push_back(static_cast<char>(kFrameStart));
  out.push_back(static_cast<char>(frame.type));
  PutWord(out, frame.sequence);
  PutWord(out, static_cast<uint16_t>(frame.payload.size()));
  out += frame.payload;
  // The start byte is left out of the CRC; Next sums the same range.
  PutWord(out, Crc16(std::string_view(out).substr(1)));
  return out;
}

// kNeedMore and kBroken leave start_ where it was, so the next call begins again at the same
// frame; kFrame and kBadCrc both move past it.
FrameReader::Result FrameReader::Next(Frame& frame) {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.size() < kHeaderSize) return Result::kNeedMore;
  size_t length = GetWord(rest, 4);
  // The header is judged before the body is awaited, so a foreign stream is refused at once
  // instead of waiting for a length it never meant.
  if (static_cast<uint8_t>(rest[0]) != kFrameStart || !KnownType(static_cast<uint8_t>(rest[1])) ||
      length > kMaxPayload) {
    return Result::kBroken;
  }
  size_t total = kHeaderSize + length + kCrcSize;
  if (rest.size() < total) return Result::kNeedMore;
  frame.type = static_cast<FrameType>(rest[1]);
  frame.sequence = GetWord(rest, 2);
  bool good = Crc16(rest.substr(1, kHeaderSize - 1 + length)) == GetWord(rest, kHeaderSize + length);
  // `rest` is a view into buffer_, so the CRC check and this copy must come before the buffer is
  // cleared or erased below.
  frame.payload.assign(rest.substr(kHeaderSize, length));
  start_ += total;
  // Drop what was read once it is more than what waits.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    // Erasing moves the waiting bytes to the front; the 65536 threshold keeps that from happening
    // after each small frame.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return good ? Result::kFrame : Result::kBadCrc;
}

std::optional<HostPort> SplitHostPort(std::string_view text) {
  // The last colon splits, so that the colons inside "[::1]:80" stay with the host.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned value = 0;
  for (char ch : port) {
    // Checking before the multiplication bounds the value at 6553 * 10 + 9 = 65539, so no number
    // of digits can overflow it; 65536 to 65539 are caught after the loop.
    if (ch < '0' || ch > '9' || value > 6553) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  if (value > 65535) return std::nullopt;
  return HostPort{std::string(host), static_cast<uint16_t>(value)};
}

}  // namespace terminal::link
