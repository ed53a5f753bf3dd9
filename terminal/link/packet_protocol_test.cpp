/*
 * Checks the CRC against a published value and a bit-by-bit computation, then drives FrameReader
 * with whole, split, damaged and foreign input. The frames come from EncodeFrame, and one header
 * is also compared with literal bytes so that the layout itself is pinned. Address parsing is
 * tested last, on its own.
 */
#include "terminal/link/packet_protocol.h"

#include <gtest/gtest.h>

namespace terminal::link {
namespace {

TEST(PacketProtocol, CrcIsCcittFalse) {
  EXPECT_EQ(Crc16("123456789"), 0x29B1);  // the catalogued check value
  EXPECT_EQ(Crc16(""), 0xFFFF);
  // Against the bitwise definition, at every length around the eight-byte steps.
  std::string data;
  // The pattern yields bytes above 0x7F too, where a sign-extension mistake would show. Lengths 0
  // to 70 meet every remainder of eight.
  for (int i = 0; i < 70; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  for (size_t length = 0; length <= data.size(); ++length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
      crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(data[i]) << 8));
      for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    EXPECT_EQ(Crc16(std::string_view(data).substr(0, length)), crc) << length;
  }
}

TEST(PacketProtocol, FramesRoundTripInPiecesAndDamageIsFound) {
  std::string wire = EncodeFrame({FrameType::kData, 0x1234, "R1\n"}) + EncodeFrame({FrameType::kAck, 7, ""});
  // The literal is split after \x01 because a following D would be read as another hex digit of
  // the escape.
  EXPECT_EQ(wire.substr(0, 6), std::string("\x01" "D\x12\x34\x00\x03", 6));
  FrameReader reader;
  Frame frame;
  // Byte by byte: nothing until the first frame is whole.
  for (size_t i = 0; i + 1 < 11; ++i) {
    // The first frame is 6 + 3 + 2 = 11 bytes long, so the ten fed here never complete it.
    reader.Feed(wire.substr(i, 1));
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kNeedMore) << i;
  }
  // Delivers the eleventh byte together with the whole second frame, so two calls of Next succeed
  // without another Feed.
  reader.Feed(wire.substr(10));
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  EXPECT_EQ(frame.type, FrameType::kData);
  EXPECT_EQ(frame.sequence, 0x1234);
  EXPECT_EQ(frame.payload, "R1\n");
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  EXPECT_EQ(frame.type, FrameType::kAck);
  EXPECT_EQ(reader.Next(frame), FrameReader::Result::kNeedMore);

  // A flipped payload bit: the frame is skipped and named, the next one reads.
  std::string damaged = EncodeFrame({FrameType::kData, 9, "abc"});
  // Index 7 is the second payload byte, after the six of the header. The length field stays
  // intact, which is what lets the reader find the next frame.
  damaged[7] ^= 0x01;
  reader.Feed(damaged + EncodeFrame({FrameType::kEnd, 10, ""}));
  EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBadCrc);
  EXPECT_EQ(frame.sequence, 9);
  EXPECT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  EXPECT_EQ(frame.type, FrameType::kEnd);
}

TEST(PacketProtocol, ForeignStreamsAreBroken) {
  // In turn: a wrong start byte, the unknown type Z, and a length of 0x2000 = 8192, above
  // kMaxPayload. The last is a bare header, so it must be refused without waiting for a payload.
  for (std::string bytes : {std::string("GET / HTTP/1.1\r\n"), std::string("\x01Z\0\0\0\0\0\0", 8),
                            std::string("\x01" "D\0\1\x20\x00", 6)}) {
    FrameReader reader;
    reader.Feed(bytes);
    Frame frame;
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBroken) << bytes;
  }
}

TEST(PacketProtocol, HostAndPort) {
  EXPECT_EQ(SplitHostPort("127.0.0.1:7000")->port, 7000);
  EXPECT_EQ(SplitHostPort("[::1]:80")->host, "::1");
  // "70000" fails at its fifth digit, because 7000 already exceeds 6553.
  for (const char* bad : {"7000", ":7000", "host:", "host:70000", "host:7x"}) EXPECT_FALSE(SplitHostPort(bad)) << bad;
}

}  // namespace
}  // namespace terminal::link
