// The collect node (node type 2): obtains one item of data from the keypad,
// the scanner, the clock, another node's lookup line or the job, checks it,
// shows what the checks changed and stores it as the node's value. The
// result of the checks is left in the node state's result code for the
// node's links; a special key that ended the input in its pending key.
//
// Properties of a collect node n (2 × 4000 + n × 12 + item): 1 prompt, 2
// settings (collect_settings.h), 3 the value, 4 initial data, 5 picture, 6
// lookup file, 7 index file, 8 range, 9 symbology table, 10 the default of a
// failed lookup line. A node whose settings call for an item the job lacks
// ends the program with an engine error naming the node and the item.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/collect_settings.h"

namespace engine {

class Engine;

// Runs collect node `node`. Effects: the node value, the status, length and
// match position of its settings, the input buffer, the entered-data copy,
// the result code and the pending key.
void RunCollectNode(Engine& engine, int node);

// Fills the input buffer with the initial data of collect or math node
// `node` (settings at `settings`) by the low byte of its initial-data word
// (`flags`): the node's current value, then a configured default (item 4's
// text, item 4's node's value, or the value the job's event procedure sets).
// Answers whether there is initial data; the buffer is left alone when not.
bool PresetInput(Engine& engine, int node, uint16_t settings, uint8_t flags);

// Where a node's field starts on the screen.
struct FieldPosition {
  int row = 0, column = 0;
};

// Shows the prompt (item 1) of node `node` of `type`, when it has text, as
// `display` (the display flags) asks: from 0:0 with the cursor hidden while
// it prints (flag 0x01 or 0x04), the cursor shown after it. With
// `clear_with_prompt` the screen is first cleared from the clear position of
// `settings` (flag 0x04), and only when there is a prompt. Answers where the
// field goes: the fixed position of `settings` (flag 0x10) or the cursor.
FieldPosition ShowPrompt(Engine& engine, int type, int node, uint8_t display,
                         const collect_settings::CollectSettings& settings, bool clear_with_prompt);

// Prints `text` at the cursor, or one '*' per character with key option 8.
void EchoInput(Engine& engine, uint16_t key_options, std::string_view text);

// Ends the program with an engine error when node `node` of `type` lacks
// property `item`, which its settings call for; `what` names the item.
// Returns the property's value otherwise.
uint16_t RequireNodeItem(Engine& engine, int type, int node, int item, std::string_view what);

}  // namespace engine
