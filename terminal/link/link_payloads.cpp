/*
 * Converts the link's hello, welcome and record-piece payloads to and from bytes. The hello is
 * text, while the other two are binary with 32-bit numbers sent high byte first. Each encoder and
 * its parser must agree on the layout, and a parser answers nullopt for a payload that is too
 * short or malformed.
 */
#include "terminal/link/link_payloads.h"

#include <cstdio>

namespace terminal::link {
namespace {

constexpr std::string_view kHelloPrefix = "pdt-link ";

void PutLong(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t GetLong(std::string_view bytes) {
  uint32_t value = 0;
  // The caller guarantees four bytes. Without the cast, a byte of 0x80 or more would be
  // sign-extended where char is signed and spoil the higher bits.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace

std::string EncodeHello(const Hello& hello) {
  std::string text = std::string(kHelloPrefix) + std::to_string(hello.version);
  if (hello.version >= 2) {
    // Holds a space, 16 hex digits and the terminating zero, 18 bytes in all.
    char id[20];
    std::snprintf(id, sizeof id, " %016llx", static_cast<unsigned long long>(hello.transfer));
    text += id;
  }
  return text;
}

std::optional<Hello> ParseHello(std::string_view payload) {
  if (!payload.starts_with(kHelloPrefix) || payload.size() > kMaxHello) return std::nullopt;
  payload.remove_prefix(kHelloPrefix.size());
  Hello hello;
  size_t digits = 0;
  hello.version = 0;
  // Stops after four digits, which bounds the number. In "12345" the 5 is left over and fails the
  // check for a space that follows.
  for (; digits < payload.size() && digits < 4 && payload[digits] >= '0' && payload[digits] <= '9'; ++digits) {
    hello.version = hello.version * 10 + (payload[digits] - '0');
  }
  if (digits == 0 || hello.version == 0) return std::nullopt;
  payload.remove_prefix(digits);
  if (hello.version == 1) {
    if (!payload.empty()) return std::nullopt;
    return hello;
  }
  // Later versions keep the transfer id as their first field.
  if (payload.size() < 17 || payload[0] != ' ' || (payload.size() > 17 && payload[17] != ' ')) return std::nullopt;
  for (char ch : payload.substr(1, 16)) {
    // Takes lower-case hex alone, as EncodeHello writes it; "A" gives -1 and rejects the hello.
    int value = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    if (value < 0) return std::nullopt;
    hello.transfer = hello.transfer << 4 | static_cast<uint64_t>(value);
  }
  return hello;
}

std::string EncodeWelcome(const Welcome& welcome) {
  std::string out(1, welcome.ready ? 1 : 0);
  // Below version 2 the answer is the ready byte alone, which ParseWelcome accepts as a complete
  // welcome.
  if (welcome.version < 2) return out;
  out.push_back(static_cast<char>(welcome.version));
  PutLong(out, welcome.last_stored);
  return out;
}

std::optional<Welcome> ParseWelcome(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  Welcome welcome;
  welcome.ready = payload[0] == 1;
  if (payload.size() == 1) return welcome;
  // The long form needs the ready byte, the version and four bytes of last_stored; bytes after
  // these six are ignored.
  if (payload.size() < 6 || static_cast<uint8_t>(payload[1]) < 2) return std::nullopt;
  welcome.version = static_cast<uint8_t>(payload[1]);
  welcome.last_stored = GetLong(payload.substr(2));
  return welcome;
}

std::string EncodePiece(uint32_t record, bool ends_record, std::string_view text) {
  std::string out;
  out.reserve(kPieceHeader + text.size());
  PutLong(out, record);
  out.push_back(static_cast<char>(ends_record ? kPieceEndsRecord : 0));
  out += text;
  return out;
}

std::optional<RecordPiece> ParsePiece(std::string_view payload) {
  if (payload.size() < kPieceHeader) return std::nullopt;
  // Bytes 0 to 3 are the record number and byte 4 the flags, of which other bits are ignored. A
  // payload of just the header gives an empty text.
  return RecordPiece{GetLong(payload), (static_cast<uint8_t>(payload[4]) & kPieceEndsRecord) != 0,
                     payload.substr(kPieceHeader)};
}

}  // namespace terminal::link
