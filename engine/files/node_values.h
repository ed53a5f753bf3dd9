// The value of a collect or math node (property item 3) as text, by the
// data type of its settings (item 2): 1 int16, 2 int32 (signed decimal),
// 3 float32 (FloatToText with the job's decimal places), 4 and 5 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Engine;

// The node's value as text. `settings` is the address of a settings record
// to read the data type from, 0 for the node's own. Empty when the node has
// no settings or no value storage, or its data type is unknown.
std::string GetNodeValueText(Engine& engine, int node, uint16_t settings = 0);

// Converts `text` to the node's data type and stores it: integers from
// their leading decimal digits (none give 0), a real from its leading
// decimal number, a text cut to capacity - 1 characters. False when the node
// has no settings or no value storage.
bool SetNodeValueFromText(Engine& engine, int node, std::string_view text, uint16_t settings = 0);

// Finds the node by name; "\nerror node name: %s" on the screen when there
// is none. With a text: stores it and marks the node as holding data
// (status bit 0); without one (null): clears that mark only.
void SetNodeValueByName(Engine& engine, std::string_view name, std::optional<std::string_view> text);

}  // namespace engine
