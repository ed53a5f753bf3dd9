// The clock: host local time, or a standing time that a script sets.
#pragma once

#include <optional>

#include "terminal/firmware/clock.h"

namespace terminal {

class ClockModel : public Clock {
 public:
  explicit ClockModel(std::optional<DateTime> standing = std::nullopt) : standing_(standing) {}

  void SetStanding(DateTime time) { standing_ = time; }
  DateTime Now() override;

 private:
  std::optional<DateTime> standing_;
};

}  // namespace terminal
