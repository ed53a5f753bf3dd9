#include "engine/program/taskel_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/program/lib_functions_to_come.h"

namespace engine {
namespace {

bool ToCome(std::string_view name) {
  return std::find(std::begin(kLibFunctionsToCome), std::end(kLibFunctionsToCome), name) !=
         std::end(kLibFunctionsToCome);
}

// Building the table checks every typed handler against its row (a mismatch
// aborts); here every row must have a handler or be on the list still to
// come, and nothing on that list may have one.
TEST(TaskelProgram, EveryCataloguedFunctionHasAHandlerOrIsToCome) {
  const LibBindings& bindings = EngineLibBindings();
  std::span<const LibFunction> catalogue = LibCatalogue();
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const LibFunction& function = catalogue[i];
    bool bound = bindings.handler(static_cast<int>(i)) != nullptr;
    if (ToCome(function.name)) {
      EXPECT_FALSE(bound) << function.name << " has a handler: take it off kLibFunctionsToCome";
    } else {
      EXPECT_TRUE(bound) << function.name << " has no handler and is not on kLibFunctionsToCome";
    }
  }
  for (std::string_view name : kLibFunctionsToCome) EXPECT_GE(FindLibFunction(name), 0) << name;
}

}  // namespace
}  // namespace engine
