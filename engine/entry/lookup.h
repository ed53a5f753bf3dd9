// Lookup files: text files of CR LF lines with separated columns, searched
// by the lookup check of a collect node for the data just entered. The
// check remembers where it found it (the match position, collect settings
// 0x15) and the node functions below read the line number, read a column or
// replace a column of that matched line. Nodes are named by node name.
//
// Properties of the collect node used here: item 2 the settings, item 6 the
// lookup file name, item 7 the index file name (indexed lookup).
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class Engine;

// Lines are read with this limit; a column taken from one has at most 128
// characters (the input buffer).
inline constexpr size_t kLookupLineLimit = 1024;
inline constexpr size_t kLookupColumnLimit = 128;
// The indexed lookup reads this much of a line into the scratch buffer.
inline constexpr int kLookupReadSize = 1031;

// The lookup check of node `node` with its settings at `settings` (a data
// segment address) on the text in the input buffer: 1 found, 0 not found or
// the file could not be used. Sets the match position: the position found,
// or -1; a lookup file that does not open ("\nOpen lookup\nfile fail\n")
// leaves it as it was.
int CheckLookup(Engine& engine, int node, uint16_t settings);

// The offset of the node's lookup file name (item 6); 0 when the name is
// unknown or the node has none.
uint16_t GetLookupFileName(Engine& engine, std::string_view node_name);
// The number (from 1) of the line that holds the node's last match; 0 when
// there is none or the file does not open.
uint16_t GetLookupLineNumber(Engine& engine, std::string_view node_name);
// Column `column` (from 1) of the node's matched line in the input buffer,
// whose offset is returned; the empty text when the node, its items or its
// match are missing, or the column is missing, empty, longer than 128
// characters or not ended within the line's first 1024 characters.
uint16_t GetLookupData(Engine& engine, std::string_view node_name, int column);
// Replaces column `column` of the node's matched line with `text`, the file
// growing or shrinking in place and the rest of it moving with the change:
// 1 when the column was replaced and the whole text written, else 0 with
// the file unchanged. A text with CR or LF is refused (it would split the
// line), as is a column not ended within the line's first 1024 characters.
int SetLookupData(Engine& engine, std::string_view node_name, int column, std::string_view text);

}  // namespace engine
