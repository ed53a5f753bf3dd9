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

// One character over the longest file name is enough to refuse it.
constexpr size_t kNameLimit = terminal::kLongestDosName + 1;
// Keys are compared with columns of a line read with the lookup's read size.
constexpr size_t kKeyLimit = 1031;
// A new column text: one character over a whole line is enough to refuse it.
constexpr size_t kColumnTextLimit = kLookupLineLimit + 1;

// Copies the text out of the data segment, so a wrapper can pass it on while the call changes the
// segment.
std::string Text(Engine& engine, uint16_t offset, size_t limit = kNameLimit) {
  return engine.ds().ReadText(offset, limit);
}

uint16_t LibGetLookupFileName(Engine& engine, uint16_t node_name) {
  return GetLookupFileName(engine, Text(engine, node_name));
}

int16_t LibGetLookupLineNumber(Engine& engine, uint16_t node_name) {
  return GetLookupLineNumber(engine, Text(engine, node_name));
}

// The name is copied before GetLookupData empties the input buffer, so it may itself stand in that
// buffer. The result is the buffer's offset even on failure, when the text there is empty.
uint16_t LibGetLookupData(Engine& engine, uint16_t node_name, int16_t column) {
  return GetLookupData(engine, Text(engine, node_name), column);
}

// The new text is read with its own limit, since the default one fits only file and node names.
int16_t LibSetLookupData(Engine& engine, uint16_t node_name, int16_t column, uint16_t text_at) {
  std::string text = Text(engine, text_at, kColumnTextLimit);
  return SetLookupData(engine, Text(engine, node_name), column, text);
}

// The result is an index into the table, or 0xFFFF when the value is missing, which the caller
// sees as -1.
int16_t LibBinarySearchWords(Engine& engine, uint16_t table, uint16_t first, uint16_t last, uint16_t value) {
  return static_cast<uint16_t>(
      BinarySearchWords(engine.ds(), table, first, last, value));
}

// Only the low byte of `separator` counts. `buffer` goes on as an offset and not as text, because
// the search reads lines into it. The 32-bit result has room for a file position, with -1 for not
// found.
int32_t LibSearchIndexedFile(Engine& engine, uint16_t data_file, uint16_t index_file, uint16_t key, int16_t key_column,
                             int16_t separator, int16_t read_size, uint16_t buffer) {
  return static_cast<int32_t>(SearchIndexedFile(engine, Text(engine, data_file), Text(engine, index_file),
                                                Text(engine, key, kKeyLimit), key_column,
                                                static_cast<uint8_t>(separator), read_size, buffer));
}

// Both `count` and the result are 32 bits wide, while the key bytes and the record length are
// 16-bit values. The key is read with the longer key limit, so it is not cut at the length of a
// file name.
int32_t LibSearchSortedFile(Engine& engine, uint16_t file, int16_t first_key_byte, int16_t last_key_byte,
                            int16_t record_length, int32_t count, uint16_t key, uint16_t buffer) {
  return static_cast<int32_t>(SearchSortedFile(engine, Text(engine, file), first_key_byte, last_key_byte,
                                               record_length, count, Text(engine, key, kKeyLimit), buffer));
}

// Reads the result code that the node state holds at the time of the call.
int16_t LibGetVerifyResult(Engine& engine) {
  return engine.node_state().result_code;
}

// The copy has a fixed place in the data segment, so the offset is the same even when no data was
// entered.
uint16_t LibGetEnteredData() { return kEnteredData; }

}  // namespace

// The strings are the names by which the functions are called, so they must stay as they are when
// a wrapper is renamed.
void BindLookupLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibGetLookupFileName>("GetLookupFileName");
  bindings.Bind<LibGetLookupLineNumber>("GetLookupLineNumber");
  bindings.Bind<LibGetLookupData>("GetLookupData");
  bindings.Bind<LibSetLookupData>("SetLookupData");
  bindings.Bind<LibBinarySearchWords>("BinarySearchWords");
  bindings.Bind<LibSearchIndexedFile>("SearchIndexedFile");
  bindings.Bind<LibSearchSortedFile>("SearchSortedFile");
}

void BindVerifyLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibGetVerifyResult>("GetVerifyResult");
  bindings.Bind<LibGetEnteredData>("GetEnteredData");
}

}  // namespace engine
