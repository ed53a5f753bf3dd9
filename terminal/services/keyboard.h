// The keyboard services: key input, line input, key status, the key table,
// the yes/no prompt and the idle call of input loops.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class Engine;

// True when a key is waiting (DOS function 0Bh).
bool KeyPressed(Engine& engine);
// Line input of at most `maximum` - 1 characters (maximum 0 to 255, the
// ENTER included) into `buffer`, zero-terminated; returns buffer.
uint16_t ReadLine(Engine& engine, uint16_t buffer, int16_t maximum);
// The prompt of the erase and edit nodes and of the exit question: 1 for
// Enter, 'y', 'Y', '1'; 0 for backspace, escape, 'n', 'N', '0'; other keys
// are ignored. With `clear` the two rows from the cursor's row are blanked
// before and after.
int AskYesNo(Engine& engine, std::string_view prompt, int clear);
// INT 22h, once per pass of an input loop.
void IdleCall(Engine& engine);

}  // namespace engine
