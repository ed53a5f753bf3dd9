// The terminal parameter services: set (INT 21h AH=1Ah, BH the parameter)
// and read (AH=1Bh).
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

// Parameter numbers of AH=1Ah that the engine uses.
inline constexpr uint8_t kParamSoundSwitch = 0x01;  // AL 0 off, else on
inline constexpr uint8_t kParamSoundLevel = 0x03;
inline constexpr uint8_t kParamComPort = 0x04;     // AL 1: prepare the serial port
inline constexpr uint8_t kParamKeyboard = 0x05;     // AL, BL
inline constexpr uint8_t kParamCharacterSet = 0x07;  // AL the national character set
inline constexpr uint8_t kParamScannerTrigger = 0x0B;
inline constexpr uint8_t kParamScannerOption = 0x0C;  // AL the option value
inline constexpr uint8_t kParamSystemText = 0x13;   // DX the buffer
// Parameter numbers of AH=1Bh.
inline constexpr uint8_t kReadScannerState = 0x05;  // AL 0 when the scanner is off

// The longest system text, so that a job's buffer of 16 bytes holds it.
inline constexpr size_t kMaxSystemText = 15;

class TerminalParams {
 public:
  virtual ~TerminalParams() = default;
  // AH=1Ah with BH = number, AL = value, BL = value2.
  virtual void SetParameter(uint8_t number, uint8_t value, uint8_t value2) = 0;
  // AH=1Bh with BH = number; the result is AL.
  virtual uint8_t ReadParameter(uint8_t number) = 0;
  // AH=1Ah BH=13h: the system text, at most kMaxSystemText characters.
  virtual std::string SystemText() = 0;
};

}  // namespace terminal
