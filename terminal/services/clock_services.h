// Date and time texts from the terminal's clock.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Engine;

// Style 2 "%02d/%02d/%04d" day, month, year; style 3 "%04d/%02d/%02d" year,
// month, day; style 1 and any other "%02d/%02d/%04d" month, day, year.
std::string DateText(Engine& engine, int style);
// "%02d:%02d:%02d" hour, minute, second.
std::string TimeText(Engine& engine);

// The texts written into `buffer`, or into the shared scratch buffer when
// buffer is 0; the text's offset is returned.
uint16_t GetDateTextAs(Engine& engine, uint16_t buffer, int16_t style);
uint16_t GetTimeText(Engine& engine, uint16_t buffer);

// `text` into `buffer`, or into the scratch buffer when it is 0; returns
// where it went. Shared by the text-returning services.
uint16_t ReturnServiceText(Engine& engine, uint16_t buffer, const std::string& text);

}  // namespace engine
