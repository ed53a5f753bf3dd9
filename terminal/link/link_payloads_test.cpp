/*
 * Pins the exact bytes of the three payloads by comparing encoder output with literals, and feeds
 * the parsers good and malformed input. The literals matter as much as the round trips: an encoder
 * and a parser changed together would still agree with each other, but not with a peer that keeps
 * the old layout.
 */
#include "terminal/link/link_payloads.h"

#include <gtest/gtest.h>

namespace terminal::link {
namespace {

TEST(LinkPayloads, HellosOfEachVersionAndWhatIsNoHello) {
  // The transfer 99 must vanish, since a version 1 hello has no place for it.
  EXPECT_EQ(EncodeHello({1, 99}), "pdt-link 1");
  EXPECT_EQ(EncodeHello({2, 0x00C0FFEE12345678}), "pdt-link 2 00c0ffee12345678");
  const struct Case {
    const char* payload;
    int version;  // 0: no hello
    uint64_t transfer;
  } cases[] = {
      {"pdt-link 1", 1, 0},
      {"pdt-link 2 00c0ffee12345678", 2, 0x00C0FFEE12345678},
      {"pdt-link 3 ffffffffffffffff with more", 3, ~uint64_t{0}},
      {"pdt-link 1 00c0ffee12345678", 0, 0},
      {"pdt-link 2", 0, 0},
      {"pdt-link 2 00c0ffee1234567", 0, 0},
      {"pdt-link 2 00c0ffee12345678x", 0, 0},
      {"pdt-link 2 00C0FFEE12345678", 0, 0},
      {"pdt-link 0", 0, 0},
      {"pdt-link x", 0, 0},
      {"pdt-link", 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<Hello> hello = ParseHello(c.payload);
    ASSERT_EQ(hello.has_value(), c.version != 0) << c.payload;
    if (!hello) continue;
    EXPECT_EQ(hello->version, c.version) << c.payload;
    EXPECT_EQ(hello->transfer, c.transfer) << c.payload;
  }
  // The first 28 bytes are a complete hello and a space; 60 more make 88, beyond the 64 of
  // kMaxHello.
  EXPECT_FALSE(ParseHello("pdt-link 2 00c0ffee12345678 " + std::string(60, 'x')));
}

TEST(LinkPayloads, WelcomesAndPiecesRoundTrip) {
  EXPECT_EQ(EncodeWelcome({true, 1, 7}), std::string(1, '\1'));
  // The explicit length is needed because the payload begins with a zero byte, where a plain
  // literal would end.
  EXPECT_EQ(EncodeWelcome({false, 2, 0x01020304}), std::string("\0\2\1\2\3\4", 6));
  std::optional<Welcome> welcome = ParseWelcome(EncodeWelcome({true, 2, 70000}));
  ASSERT_TRUE(welcome);
  EXPECT_TRUE(welcome->ready);
  EXPECT_EQ(welcome->version, 2);
  EXPECT_EQ(welcome->last_stored, 70000u);
  EXPECT_EQ(ParseWelcome(std::string(1, '\0'))->version, 1);
  // Refused are an empty payload, version 2 cut off before last_stored, and the six-byte form
  // naming version 1, which has only the one-byte form.
  for (std::string bad : {std::string(), std::string("\1\2", 2), std::string("\1\1\0\0\0\0", 6)}) {
    EXPECT_FALSE(ParseWelcome(bad)) << bad.size();
  }

  // The record number's four bytes all differ (0, 1, 2, 3), so a wrong byte order would show.
  std::string payload = EncodePiece(0x10203, true, "text");
  EXPECT_EQ(payload, std::string("\0\1\2\3\1text", 9));
  std::optional<RecordPiece> piece = ParsePiece(payload);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->record, 0x10203u);
  EXPECT_TRUE(piece->ends_record);
  EXPECT_EQ(piece->text, "text");
  EXPECT_FALSE(ParsePiece(EncodePiece(5, false, ""))->ends_record);
  EXPECT_FALSE(ParsePiece(std::string("\0\0\0", 3)));
}

}  // namespace
}  // namespace terminal::link
