// The catalogued lib functions that have no handler yet. A job that calls
// one ends with "lib function NAME (...) not implemented". Whoever binds one
// takes it off this list; the binding test fails while a bound function is
// still listed or an unbound one is missing here.
#pragma once

#include <string_view>

namespace engine {

inline constexpr std::string_view kLibFunctionsToCome[] = {
    // The wide font writer.
    "PutWideChar",
};

}  // namespace engine
