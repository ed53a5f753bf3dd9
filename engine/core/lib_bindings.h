// The engine's three dispatch tables: for every catalogued lib function the
// handler that serves it. Built once from the catalogue and the binding
// functions of each layer (the program layer puts the whole engine's
// together).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/lib_binding.h"
#include "engine/core/lib_catalogue.h"
#include "engine/core/lib_frame.h"

namespace engine {

class LibBindings {
 public:
  LibBindings();

  // Serves the catalogued function `name` with the typed handler `Handler`
  // (lib_binding.h). A signature that does not match the row's forms is a
  // programming error and aborts the table's build, as do an unknown name
  // and a second binding.
  template <auto Handler>
  void Bind(std::string_view name) {
    using Typed = lib_binding::Typed<Handler>;
    BindAt(Check(name, Typed::kSignature), name, &Typed::Call);
  }

  // Serves `name` with a raw handler that reads the frame itself: the
  // variadic functions, whose arguments no signature can state.
  void Bind(std::string_view name, LibHandler handler);

  // Catalogue position of (interrupt, number), or -1 when it is not catalogued.
  int Find(uint8_t interrupt, uint16_t number) const;
  // The handler at a catalogue position; null while its service is missing.
  LibHandler handler(int position) const { return handlers_[static_cast<size_t>(position)]; }

 private:
  // The catalogue position of `name`, once its forms match `signature`.
  int Check(std::string_view name, const lib_binding::Signature& signature) const;
  void BindAt(int position, std::string_view name, LibHandler handler);

  std::array<LibHandler, kLibFunctionCount> handlers_{};
  // (interrupt << 16 | number) of every catalogued function, sorted, with
  // its catalogue position: a few kilobytes to build at a program's start,
  // where a table per interrupt of every number would cost 384 KB.
  std::vector<std::pair<uint32_t, int16_t>> positions_;
};

// The lib functions of the core: the job struct and its properties.
void BindCoreLibFunctions(LibBindings& bindings);

}  // namespace engine
