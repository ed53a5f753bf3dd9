// The scanner services: one buffered scan with its code type and second
// attribute, the switch, the trigger and the symbology settings.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Reads the waiting scan into `buffer` (zero-terminated; empty when there is
// none) and stores its code type and attribute through the two pointers
// (each only when not null); without a scan the code type becomes 0.
// Returns the length of the text in the buffer.
int16_t ReadScan(Engine& engine, uint16_t buffer, uint16_t code_type, uint16_t code_info);
// Mode 0 turns the scanner off.
void SetScanner(Engine& engine, int16_t mode);
// 0 when the scanner is off.
int GetScannerState(Engine& engine);
void TriggerScanner(Engine& engine);
void ResetSymbologies(Engine& engine);
void SetSymbology(Engine& engine, int16_t symbology, int16_t flag);

}  // namespace engine
