// The barcode scanner: one buffered scan (INT 21h AH=50h), the switch
// (AH=51h), the trigger (INT 08h AH=0) and the symbology service (AH=1Fh,
// BH=1 a symbology on or off, BH=3 its setting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace terminal {

struct Scan {
  std::string data;
  uint8_t code_type = 0;  // BL
  uint8_t info = 0;       // CL, the second attribute
};

// The most a scan hands over: the engine's scan buffer less its terminator.
inline constexpr size_t kMaxScanLength = 1039;

class Scanner {
 public:
  virtual ~Scanner() = default;
  // Mode 0 turns the scanner off; any other mode turns it on.
  virtual void SetScanner(uint8_t mode) = 0;
  // The waiting scan, taken from the buffer; nullopt when there is none.
  virtual std::optional<Scan> ReadScan() = 0;
  virtual void Trigger() = 0;
  // BH=1: BL symbology (0 all), AL flag, CL option.
  virtual void SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) = 0;
  // BH=3: BL symbology, AL its setting value.
  virtual void SetSymbologyValue(uint8_t symbology, uint8_t value) = 0;
};

}  // namespace terminal
