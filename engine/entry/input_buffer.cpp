/*
 * Reads and writes the input buffer as text in the data segment, with one byte kept back for the
 * closing NUL.
 */
#include "engine/entry/input_buffer.h"

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr size_t kTextLimit = kInputBufferSize - 1;

}  // namespace

std::string InputText(Engine& engine) { return engine.ds().ReadText(kInputBuffer, kTextLimit); }

void SetInputText(Engine& engine, std::string_view text) {
  engine.ds().WriteText(kInputBuffer, text.substr(0, kTextLimit));
}

// A NUL in the first byte is enough to make each text empty.
void ClearInputBuffers(Engine& engine) {
  engine.ds().SetByte(kInputBuffer, 0);
  engine.ds().SetByte(kEnteredData, 0);
}

}  // namespace engine
