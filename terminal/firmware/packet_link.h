// The transfer service of the terminal's DOS: zero-terminated texts carried
// to the PC and back in the link's own protocol (INT 21h AH=5Ch receive,
// 5Dh send, 5Eh link state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// The longest packet text before its terminator: 120 data bytes, one of
// which may travel as two.
inline constexpr size_t kMaxPacketText = 121;

class PacketLink {
 public:
  virtual ~PacketLink() = default;
  // AH=5Eh: true when the link can take a packet (AL 0).
  virtual bool LinkReady() = 0;
  // AH=5Dh: true when the PC has taken the packet (AL 0), false when it
  // failed (AL 1). `ends_text`: the packet is the last of the text that
  // the packets since the previous last one carry (one record on the PC);
  // a packet handed over on its own is a whole text.
  virtual bool SendPacket(std::string_view text, bool ends_text) = 0;
  // AH=5Ch: a packet that the PC sent, or nothing (AL non-zero).
  virtual std::optional<std::string> ReceivePacket() = 0;
};

// A link with nothing attached: never ready, every packet fails.
class DetachedPacketLink : public PacketLink {
 public:
  bool LinkReady() override { return false; }
  bool SendPacket(std::string_view, bool) override { return false; }
  std::optional<std::string> ReceivePacket() override { return std::nullopt; }
};

}  // namespace terminal
