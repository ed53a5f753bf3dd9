#include "engine/core/lib_bindings.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

LibBindings::LibBindings() {
  for (auto& table : positions_) table.assign(0x10000, -1);
  std::span<const LibFunction> catalogue = LibCatalogue();
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const LibFunction& function = catalogue[i];
    positions_[static_cast<size_t>(function.interrupt) - 0x60][function.number] = static_cast<int16_t>(i);
  }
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
  if (interrupt < 0x60 || interrupt > 0x62) return -1;
  return positions_[static_cast<size_t>(interrupt) - 0x60][number];
}

const LibBindings& EngineLibBindings() {
  static const LibBindings bindings = [] {
    LibBindings table;
    BindCoreLibFunctions(table);
    BindStringLibFunctions(table);
    BindDisplayLibFunctions(table);
    BindKeyboardLibFunctions(table);
    BindScannerLibFunctions(table);
    BindSoundLibFunctions(table);
    BindClockLibFunctions(table);
    BindSystemLibFunctions(table);
    BindCLibraryFunctions(table);
    BindArithmeticLibFunctions(table);
    BindRecordStoreLibFunctions(table);
    BindRecordFieldLibFunctions(table);
    BindFieldAccessLibFunctions(table);
    BindRunnerLibFunctions(table);
    return table;
  }();
  return bindings;
}

}  // namespace engine
