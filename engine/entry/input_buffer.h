// The input buffer as the entry nodes and their checks see it: a text of up
// to 128 characters, and beside it the copy of the data as entered.
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Engine;

// The text in the input buffer.
std::string InputText(Engine& engine);

// Puts `text` in the input buffer, cut to the 128 characters it holds.
void SetInputText(Engine& engine, std::string_view text);

// Empties the input buffer and the entered-data copy.
void ClearInputBuffers(Engine& engine);

}  // namespace engine
