// The DOS version call (INT 21h AH=30h).
#pragma once

#include <cstdint>

namespace terminal {

struct DosVersion {
  uint8_t major = 2;        // AL
  uint16_t model = 0x0860;  // BX, the terminal model code
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual DosVersion Version() = 0;
};

}  // namespace terminal
