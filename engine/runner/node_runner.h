// The node runner: walks the loaded job's node graph from its start node,
// running each node by its type and choosing the next one by the links that
// leave it, until a node has no link to take.
//
// A fatal error of a node or of the link choice ends the program through
// Engine::Exit; every routine here may therefore not return.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Engine;

// Runs the job from its start node ("/sn:" name or job struct +197) to its
// end (Part of taskel's start-up; called once per run).
void RunJob(Engine& engine);
// Runs node `id` by its type; a type without a routine runs nothing.
void RunNode(Engine& engine, int id);
// Chooses the link that leaves `node` and takes its actions; returns the
// next node's id, 0 when the job ends.
int SelectLink(Engine& engine, int node);

// The node routines.
void RunMenuNode(Engine& engine, int id);
void RunProgramNode(Engine& engine, int id);
void RunRunJobNode(Engine& engine, int id);

// Menu screen flags (byte 0 of the menu settings).
inline constexpr uint8_t kMenuKeepScreen = 0x01;
inline constexpr uint8_t kMenuNoClear = 0x02;
inline constexpr uint8_t kMenuOnPage0 = 0x04;

// Prepares the screen by the menu's screen flags and prints `text` (a
// data-segment address, 0 for none).
void ShowMenuText(Engine& engine, uint16_t text, uint8_t flags);
// The key that last left the menu called `name`; 0 when the name is unknown
// or the node has no menu settings.
uint8_t GetMenuLastKey(Engine& engine, const std::string& name);

// The end-of-record action of a link for record definition `record_id`:
// writes the record built from the current node values to its data file.
void WriteEndOfRecord(Engine& engine, int record_id);

}  // namespace engine
