// Program execution, the raw interrupt call and the system text.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class Engine;

// Runs `command` now (DOS 4Bh, AL=0); the lib function's result is 1.
void RunProgram(Engine& engine, std::string_view command);
// Calls interrupt `number` of the firmware with AX, BX, CX and DX loaded
// from the four data-segment words (a null pointer gives 0) and writes them
// back through the pointers that are not null. Returns 1 when the carry
// flag came back set. The lib function interrupts 60h to 62h are not
// called this way: they come back with carry set.
int CallInterruptRegs(Engine& engine, int number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
// The terminal's system text into `buffer` (the scratch buffer when 0).
uint16_t GetSystemText(Engine& engine, uint16_t buffer);

}  // namespace engine
