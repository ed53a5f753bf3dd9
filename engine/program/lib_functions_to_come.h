// The catalogued lib functions that have no handler yet. A job that calls
// one ends with "lib function NAME (...) not implemented". Whoever binds one
// takes it off this list; the binding test fails while a bound function is
// still listed or an unbound one is missing here.
#pragma once

#include <array>
#include <string_view>

namespace engine {

// Every catalogued function has its handler now; the list stays for the
// binding test and whoever adds a function before its handler.
inline constexpr std::array<std::string_view, 0> kLibFunctionsToCome{};

}  // namespace engine
