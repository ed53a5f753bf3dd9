// The binding functions of the record store's, the fields' and the node
// values' lib functions, and of fields inside data files.
#pragma once

namespace engine {

class LibBindings;

void BindRecordStoreLibFunctions(LibBindings& bindings);
void BindRecordFieldLibFunctions(LibBindings& bindings);
void BindFieldAccessLibFunctions(LibBindings& bindings);

}  // namespace engine
