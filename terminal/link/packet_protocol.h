// The packet protocol between pdt's serial link and pdt-receiver on a TCP
// connection: frames, their CRC and an incremental reader. PROTOCOL.md
// beside this file describes the protocol; the numbers here are frozen by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::link {

inline constexpr uint8_t kFrameStart = 0x01;
// Frame header: start byte, type, sequence number (2 bytes), payload length
// (2 bytes); the CRC (2 bytes) follows the payload. Big-endian.
inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kCrcSize = 2;
inline constexpr size_t kMaxPayload = 4096;
// The longest packet text in a data frame or a record piece: 120 data
// bytes, one of which may travel as two.
inline constexpr size_t kMaxPacketText = 121;
// A packet text of fewer bytes than this is the last of its record;
// version 1 also ends a record at a text that ends in a line feed.
inline constexpr size_t kFullPacket = 120;

enum class FrameType : uint8_t {
  kHello = 'H',    // terminal -> receiver: EncodeHello (link_payloads.h)
  kWelcome = 'W',  // receiver -> terminal: EncodeWelcome, the ready state first
  kStatus = 'S',   // receiver -> terminal: payload 1 byte, the ready state changed
  kData = 'D',     // terminal -> receiver, version 1: one packet's text; answered by kAck or kNak
  kRecord = 'R',   // terminal -> receiver, version 2: a record piece (link_payloads.h); answered
  kPlain = 'P',    // terminal -> receiver: bytes of the raw path; not answered
  kEnd = 'E',      // terminal -> receiver: the raw path's bytes so far are complete; answered
  kAck = 'A',      // receiver -> terminal: the frame of this sequence number is taken
  kNak = 'N',      // receiver -> terminal: refused; payload 1 byte, a NakReason
};

enum class NakReason : uint8_t {
  kBadFrame = 'C',   // the CRC did not match: send it again
  kCannotStore = 'S',  // the receiver cannot write it: do not send it again
  kOutOfOrder = 'Q',   // not the sequence number expected
};


// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no
// reflection, no final xor).
uint16_t Crc16(std::string_view bytes, uint16_t crc = 0xFFFF);

struct Frame {
  FrameType type;
  uint16_t sequence = 0;
  std::string payload;
};

// The bytes of `frame` on the wire. The payload must be at most kMaxPayload.
std::string EncodeFrame(const Frame& frame);

// Takes the bytes of a connection as they arrive and hands out whole frames.
class FrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kBadCrc, kBroken };

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // kFrame with `frame` filled; kBadCrc with the frame's type and sequence
  // number in `frame` (the frame is skipped); kNeedMore; kBroken when the
  // stream is not this protocol (the connection should be closed).
  Result Next(Frame& frame);

 private:
  std::string buffer_;
  size_t start_ = 0;
};

struct HostPort {
  std::string host;
  uint16_t port = 0;
};
// "HOST:PORT" ("[::1]:PORT" for an IPv6 address); nothing when malformed.
std::optional<HostPort> SplitHostPort(std::string_view text);

}  // namespace terminal::link
