/*
 * Fills and searches the table that leads from an interrupt and a number to a handler. The
 * constructor builds a sorted index of the catalogue; the Bind calls then put handlers at
 * catalogue positions, typed ones after Check has compared their signature with the row. Find
 * gives the position for a call, and any mistake in a binding ends the process through Refuse.
 */
#include "engine/core/lib_bindings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine {
namespace {

[[noreturn]] void Refuse(std::string_view name, const std::string& why) {
  std::fprintf(stderr, "lib function binding of %.*s: %s\n", static_cast<int>(name.size()), name.data(), why.c_str());
  std::abort();
}

}  // namespace

LibBindings::LibBindings() {
  std::span<const LibFunction> catalogue = LibCatalogue();
  positions_.reserve(catalogue.size());
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const LibFunction& function = catalogue[i];
    // The interrupt lies above the 16 bits of the number, so interrupt 0x60 with number 0x1123
    // gives the key 0x601123 and no two pairs share a key.
    positions_.emplace_back(uint32_t{static_cast<uint8_t>(function.interrupt)} << 16 | function.number,
                            static_cast<int16_t>(i));
  }
  std::sort(positions_.begin(), positions_.end());
}

void LibBindings::Bind(std::string_view name, LibHandler handler) { BindAt(FindLibFunction(name), name, handler); }

void LibBindings::BindAt(int position, std::string_view name, LibHandler handler) {
  if (position < 0) Refuse(name, "not catalogued");
  if (handlers_[static_cast<size_t>(position)] != nullptr) Refuse(name, "bound twice");
  handlers_[static_cast<size_t>(position)] = handler;
}

int LibBindings::Check(std::string_view name, const lib_binding::Signature& signature) const {
  int position = FindLibFunction(name);
  if (position < 0) Refuse(name, "not catalogued");
  const LibFunction& function = LibCatalogue()[static_cast<size_t>(position)];
  if (function.args.find('.') != std::string_view::npos) Refuse(name, "variadic, needs a raw handler");
  std::string_view forms = function.args;
  // The count is compared first, so the loop below can index both lists with the same i.
  if (signature.arg_count != static_cast<int>(forms.size())) {
    Refuse(name, "handler takes " + std::to_string(signature.arg_count) + " arguments, the catalogue gives \"" +
                     std::string(forms) + "\"");
  }
  for (size_t i = 0; i < forms.size(); ++i) {
    if (signature.args[i].find(forms[i]) == std::string_view::npos) {
      Refuse(name, "argument " + std::to_string(i + 1) + " serves \"" + std::string(signature.args[i]) +
                       "\", the catalogue gives '" + forms[i] + "'");
    }
  }
  if (signature.result.find(function.result) == std::string_view::npos) {
    Refuse(name, "result serves \"" + std::string(signature.result) + "\", the catalogue gives '" +
                     function.result + "'");
  }
  return position;
}

int LibBindings::Find(uint8_t interrupt, uint16_t number) const {
  const uint32_t key = uint32_t{interrupt} << 16 | number;
  // Positions start at 0, so -1 sorts before the entry with this key and lower_bound stops on that
  // entry, or on the next larger key when there is none.
  auto it = std::lower_bound(positions_.begin(), positions_.end(), std::pair<uint32_t, int16_t>(key, -1));
  return it != positions_.end() && it->first == key ? it->second : -1;
}

}  // namespace engine
