// The beeper as the engine uses it.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

class Engine;

// Beeps `count` times (tone 5, length 1) and logs "alarm: %s\n" with the
// reason, "unknown reason" when there is none.
void Alarm(Engine& engine, int count, std::optional<std::string_view> reason);

}  // namespace engine
