#include "engine/core/lib_bindings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace engine {

LibBindings::LibBindings() {
  std::span<const LibFunction> catalogue = LibCatalogue();
  positions_.reserve(catalogue.size());
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const LibFunction& function = catalogue[i];
    positions_.emplace_back(uint32_t{static_cast<uint8_t>(function.interrupt)} << 16 | function.number,
                            static_cast<int16_t>(i));
  }
  std::sort(positions_.begin(), positions_.end());
}

void LibBindings::Bind(std::string_view name, LibHandler handler) {
  int position = FindLibFunction(name);
  if (position < 0 || handlers_[static_cast<size_t>(position)] != nullptr) {
    std::fprintf(stderr, "lib function binding of %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                 position < 0 ? "not catalogued" : "bound twice");
    std::abort();
  }
  handlers_[static_cast<size_t>(position)] = handler;
}

int LibBindings::Find(uint8_t interrupt, uint16_t number) const {
  const uint32_t key = uint32_t{interrupt} << 16 | number;
  auto it = std::lower_bound(positions_.begin(), positions_.end(), std::pair<uint32_t, int16_t>(key, -1));
  return it != positions_.end() && it->first == key ? it->second : -1;
}

}  // namespace engine
