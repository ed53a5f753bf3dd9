// The terminal UI's notice for job code that runs without waiting for
// input: after a second, how long it has run and how to end it.
#pragma once

#include <cstdio>
#include <string>

namespace terminal {

inline constexpr double kRunningNoticeAfter = 1.0;  // seconds

// Empty up to kRunningNoticeAfter seconds; then "job code running N s,
// Ctrl-C ends it" with N the whole seconds, and where a stall limit applies
// (`stall_limit` above 0), that it ends the session there.
inline std::string RunningNotice(double seconds, double stall_limit) {
  if (seconds <= kRunningNoticeAfter) return {};
  char text[96];
  if (stall_limit > 0) {
    std::snprintf(text, sizeof text, "job code running %ld s, Ctrl-C ends it (the stall limit at %g s)",
                  static_cast<long>(seconds), stall_limit);
  } else {
    std::snprintf(text, sizeof text, "job code running %ld s, Ctrl-C ends it", static_cast<long>(seconds));
  }
  return text;
}

}  // namespace terminal
