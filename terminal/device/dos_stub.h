// Runs a DOS executable's start-up code as DOS would, for the job files:
// their stub sets DS to its code segment, prints "Loading..." (function
// 09h), asks for its command text to be run after it (function 4Bh,
// subfunction 03h) and ends (function 4Ch). The stub runner knows exactly
// the instructions that such a stub is made of; anything else ends the
// program with status 255 and a description of the fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "terminal/firmware/console.h"
#include "terminal/firmware/program_exec.h"

namespace terminal {

inline constexpr int kStubFaultStatus = 255;

// True when `file` starts with a DOS executable header.
bool IsDosExecutable(std::span<const uint8_t> file);

// Runs the stub of `file`; returns its exit status. On a fault, *fault says
// what was found where.
int RunDosStub(std::span<const uint8_t> file, Console& console, ProgramExec& exec, std::string* fault);

}  // namespace terminal
