// The edit node: the operator looks through a data file record by record and
// field by field, corrects a field in place, jumps to a record and field by
// number and searches for a record whose field begins with a text.
//
// The node needs no record definition: its file name (item 1) and its
// settings (item 2: the field separator, a byte not used, and the first
// record shown as a word, 0 for record 1 and 0xFFFF for the last) are all it
// reads. Every redraw reads the field from the file again, so the screen
// shows the file as it is; the file changes only through ReplaceField after
// the operator has confirmed "Modify field?".
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class Engine;

// Keys of the browse screen.
inline constexpr uint8_t kEditKeyEnter = 0x0D;
inline constexpr uint8_t kEditKeyNextField = 0x10;
inline constexpr uint8_t kEditKeyPreviousField = 0x11;
inline constexpr uint8_t kEditKeyNextRecord = 0x12;
inline constexpr uint8_t kEditKeyPreviousRecord = 0x13;
inline constexpr uint8_t kEditKeyF1 = 0x86;  // previous record
inline constexpr uint8_t kEditKeyF2 = 0x87;  // next record
inline constexpr uint8_t kEditKeyGoTo = 0x88;
inline constexpr uint8_t kEditKeySearch = 0x89;
inline constexpr uint8_t kEditKeyAbort = 0x84;

// Runs edit node `id`: logs the run and browses its file from the record
// its settings name, field 1, until the abort key. A node without settings
// browses from record 1 with the default separator set.
void RunEditNode(Engine& engine, int id);

// Browses `file` from record `first_record` (0: record 1, 0xFFFF: the last)
// and field `first_field` with one field separator character (0: the field
// finder's default set). Returns when the operator leaves with the abort
// key, or at once, after "No data" and a key, when the file has no records.
// The pending key is 0 afterwards.
void EditRecords(Engine& engine, uint16_t first_record, uint16_t first_field, std::string_view file,
                 uint8_t separator);

}  // namespace engine
