// The display and cursor services: the lib functions of the 0x11xx group
// and the same routines for the engine's own nodes. Positions are (row,
// column) from 0; the geometry is that of the job struct (bytes 191, 192),
// so before a job struct is known the routines that need it draw nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class Engine;

// Current columns and rows (job struct 191 and 192; 0 without a job struct).
int ScreenColumns(Engine& engine);
int ScreenRows(Engine& engine);

// One character through DOS character output.
void PutChar(Engine& engine, uint8_t ch);
// PutChar, except in the last cell of the screen: there the character is
// drawn in place, as the last cell of a field is, so that the screen does
// not scroll.
void PutCharInPlaceAtEnd(Engine& engine, uint8_t ch);
// A text on standard output; returns the characters written.
int PutString(Engine& engine, std::string_view text);
// Clears the pending lead byte, prints "\n"; returns 1.
int NewLine(Engine& engine);
void SetCursorPos(Engine& engine, int16_t row, int16_t column);
// row × 256 + column.
uint16_t GetCursorPos(Engine& engine);
void SetActivePage(Engine& engine, int16_t page);
void ClearScreen(Engine& engine);
// 0 hides the cursor, anything else shows it.
void ShowCursor(Engine& engine, int16_t flag);

// Draws `count` fill characters padded with spaces to `width` at (row,
// column) without moving the cursor; the cursor is left visible. Nothing
// when count is 0 or the position lies outside the geometry. Count -1 or
// above 250 means the rest of the row; a width beyond the row runs on into
// the next rows.
void FillField(Engine& engine, int row, int column, uint8_t ch, int count, int width);
// FillField with width 0: never passes the end of the row.
void FillRow(Engine& engine, int row, int column, uint8_t ch, int count);
// Blanks from (row, column) to the end of the screen.
void ClearToEnd(Engine& engine, int16_t row, int16_t column);

// The glyph of `code` in font 1 (6 bytes) or 0 (16 bytes), from or into
// the data segment at `bitmap`.
void SetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap);
void GetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap);

// PrintAt's bound on the formatted text.
inline constexpr int kPrintAtLimit = 1032;

}  // namespace engine
