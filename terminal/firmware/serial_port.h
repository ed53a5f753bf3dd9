// The serial port: the serial service (INT 33h, byte by byte), the port
// service (INT 21h AH=1Ch, the line parameters, switches, mode and option 6;
// AH=1Bh BH=6 reads option 6) and the port preparation of terminal
// parameter 4 (INT 21h AX=1A01h, BH=4).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace terminal {

// Settings of the port service (BH of AH=1Ch).
inline constexpr uint8_t kPortLineParams = 1;  // AL: speed code (bits 7-4), format (3-2), bits 1 and 0
inline constexpr uint8_t kPortSwitch1 = 2;     // AL 1 off, 0 on
inline constexpr uint8_t kPortSwitch2 = 3;
inline constexpr uint8_t kPortMode = 4;        // AL the communication mode; 2 is the packet path
inline constexpr uint8_t kPortOption6 = 6;
// The communication mode of the packet path, the terminal's normal state.
inline constexpr uint8_t kPacketMode = 2;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // INT 33h 01h: the received byte (AH 0), or nothing when none waits.
  virtual std::optional<uint8_t> GetByte() = 0;
  // INT 33h 02h: sends one byte on the raw path.
  virtual void PutByte(uint8_t byte) = 0;
  // The same for each byte of `bytes`, in order: a text in one call.
  virtual void PutBytes(std::string_view bytes) {
    for (char ch : bytes) PutByte(static_cast<uint8_t>(ch));
  }
  // INT 33h 04h: resets the port's line state.
  virtual void Reset() = 0;
  // INT 33h 05h (AL the line 1 or 2, DH the level) and 06h (DH back).
  virtual void SetLine(uint8_t line, bool on) = 0;
  virtual bool GetLine(uint8_t line) = 0;
  // INT 21h AH=1Ch with BH = setting and AL = value; the result is AL, 0
  // when the setting was taken.
  virtual uint8_t SetPortSetting(uint8_t setting, uint8_t value) = 0;
  // INT 21h AH=1Bh BH=6: option 6 as it was set.
  virtual uint8_t PortOption6() = 0;
  // INT 21h AX=1A01h BH=4: prepares the port for a transfer.
  virtual void Prepare() = 0;
};

// A port with nothing attached: bytes go nowhere, nothing arrives.
class DetachedSerialPort : public SerialPort {
 public:
  std::optional<uint8_t> GetByte() override { return std::nullopt; }
  void PutByte(uint8_t) override {}
  void Reset() override {}
  void SetLine(uint8_t, bool) override {}
  bool GetLine(uint8_t) override { return false; }
  uint8_t SetPortSetting(uint8_t, uint8_t) override { return 0; }
  uint8_t PortOption6() override { return 0; }
  void Prepare() override {}
};

}  // namespace terminal
