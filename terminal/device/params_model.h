// The terminal parameters: the last values set for each number, the sound
// switch among them, and the system text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "terminal/firmware/terminal_params.h"

namespace terminal {

class ParamsModel : public TerminalParams {
 public:
  bool sound_on() const { return sound_on_; }

  void SetParameter(uint8_t number, uint8_t value, uint8_t value2) override;
  // The AL of the last setting of `number`, 0 when it was never set.
  uint8_t ReadParameter(uint8_t number) override;
  std::string SystemText() override;

 private:
  std::map<uint8_t, std::pair<uint8_t, uint8_t>> params_;  // number -> (AL, BL)
  bool sound_on_ = true;
};

}  // namespace terminal
