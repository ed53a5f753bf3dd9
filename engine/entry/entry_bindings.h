// The binding functions of the lookups' and the verification's lib
// functions.
#pragma once

namespace engine {

class LibBindings;

// Lookup files and sorted searches; the verification outcome.
void BindLookupLibFunctions(LibBindings& bindings);
void BindVerifyLibFunctions(LibBindings& bindings);

}  // namespace engine
