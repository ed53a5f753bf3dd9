// The lib functions of INT 62h on lookup files and sorted searches (2411 to
// 2414, 2470, 2480, 2485) and on the verification outcome (2551, 2552).
#include <string>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "engine/entry/entry_bindings.h"
#include "engine/entry/lookup.h"
#include "engine/entry/sorted_search.h"

namespace engine {
namespace {

constexpr size_t kNameLimit = 128;
// Keys are compared with columns of a line read with the lookup's read size.
constexpr size_t kKeyLimit = 1031;
// A new column text: one character over a whole line is enough to refuse it.
constexpr size_t kColumnTextLimit = kLookupLineLimit + 1;

std::string Text(Engine& engine, uint16_t offset, size_t limit = kNameLimit) {
  return engine.ds().ReadText(offset, limit);
}

void ReturnLong(LibCall& call, long value) { call.ReturnLong(static_cast<uint32_t>(value)); }

void LibGetLookupFileName(Engine& engine, LibCall& call) {
  call.Return(GetLookupFileName(engine, Text(engine, call.Pointer(0))));
}

void LibGetLookupLineNumber(Engine& engine, LibCall& call) {
  call.Return(GetLookupLineNumber(engine, Text(engine, call.Pointer(0))));
}

void LibGetLookupData(Engine& engine, LibCall& call) {
  call.Return(GetLookupData(engine, Text(engine, call.Pointer(0)), call.Int(1)));
}

void LibSetLookupData(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(2), kColumnTextLimit);
  call.Return(static_cast<uint16_t>(SetLookupData(engine, Text(engine, call.Pointer(0)), call.Int(1), text)));
}

void LibBinarySearchWords(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      BinarySearchWords(engine.ds(), call.Pointer(0), call.Word(1), call.Word(2), call.Word(3))));
}

void LibSearchIndexedFile(Engine& engine, LibCall& call) {
  ReturnLong(call, SearchIndexedFile(engine, Text(engine, call.Pointer(0)), Text(engine, call.Pointer(1)),
                                     Text(engine, call.Pointer(2), kKeyLimit), call.Int(3),
                                     static_cast<uint8_t>(call.Word(4)), call.Int(5), call.Pointer(6)));
}

void LibSearchSortedFile(Engine& engine, LibCall& call) {
  ReturnLong(call, SearchSortedFile(engine, Text(engine, call.Pointer(0)), call.Int(1), call.Int(2), call.Int(3),
                                    static_cast<int32_t>(call.Long(4)), Text(engine, call.Pointer(5), kKeyLimit),
                                    call.Pointer(6)));
}

void LibGetVerifyResult(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(engine.node_state().result_code));
}

void LibGetEnteredData(Engine&, LibCall& call) { call.Return(kEnteredData); }

}  // namespace

void BindLookupLibFunctions(LibBindings& bindings) {
  bindings.Bind("GetLookupFileName", LibGetLookupFileName);
  bindings.Bind("GetLookupLineNumber", LibGetLookupLineNumber);
  bindings.Bind("GetLookupData", LibGetLookupData);
  bindings.Bind("SetLookupData", LibSetLookupData);
  bindings.Bind("BinarySearchWords", LibBinarySearchWords);
  bindings.Bind("SearchIndexedFile", LibSearchIndexedFile);
  bindings.Bind("SearchSortedFile", LibSearchSortedFile);
}

void BindVerifyLibFunctions(LibBindings& bindings) {
  bindings.Bind("GetVerifyResult", LibGetVerifyResult);
  bindings.Bind("GetEnteredData", LibGetEnteredData);
}

}  // namespace engine
