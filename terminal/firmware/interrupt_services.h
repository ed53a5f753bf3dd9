// The firmware's interrupt services in register form, for job code that
// calls an interrupt directly (CallInterrupt): INT 08h (scanner trigger),
// 09h (display fonts), 10h (video), 21h (the console, date and time,
// version, program execution and the terminal's own functions 1Ah, 1Bh,
// 1Ch, 1Eh, 1Fh, 50h, 51h, the transfer service 5Ch, 5Dh, 5Eh), 22h (idle),
// 33h (the serial service) and 3Fh (beeper). Buffers that DS:DX or
// DS:SI address are read and written through `memory`.
#pragma once

#include <cstdint>

#include "terminal/firmware/cpu.h"
#include "terminal/firmware/firmware.h"
#include "terminal/firmware/memory.h"

namespace terminal {

// Serves interrupt `number` with the registers as the caller set them and
// leaves the results in them. An interrupt or function that the firmware
// does not offer sets the carry flag (with AX = 1 for INT 21h, "invalid
// function", as DOS does); a served one clears it unless it failed.
void ServeFirmwareInterrupt(Firmware& firmware, Memory& memory, uint8_t number, Registers& regs);
// Whether ServeFirmwareInterrupt serves interrupt `number` at all.
bool FirmwareOffersInterrupt(uint8_t number);

}  // namespace terminal
