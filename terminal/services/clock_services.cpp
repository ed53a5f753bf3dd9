/*
 * Formats the terminal clock's date or time and puts the text into the data segment. DateText and
 * TimeText take a fresh reading on each call; GetDateTextAs and GetTimeText pass their result to
 * ReturnServiceText, which picks the buffer and returns its offset. Calls with buffer 0 share one
 * scratch buffer, so a text there lasts only until the next such use.
 */
#include "terminal/services/clock_services.h"

#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {

std::string DateText(Engine& engine, int style) {
  terminal::DateTime now = engine.firmware().clock.Now();
  char text[32];
  switch (style) {
    case 2:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.day, now.month, now.year);
      break;
    case 3:
      std::snprintf(text, sizeof text, "%04d/%02d/%02d", now.year, now.month, now.day);
      break;
    default:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.month, now.day, now.year);
      break;
  }
  return text;
}

std::string TimeText(Engine& engine) {
  terminal::DateTime now = engine.firmware().clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}

uint16_t ReturnServiceText(Engine& engine, uint16_t buffer, const std::string& text) {
  uint16_t at = buffer == 0 ? kScratchBuffer : buffer;
  terminal::SegmentView ds = engine.ds();
  // If the text cannot be written, an empty one is left, so the returned offset does not show a
  // stale text.
  if (!ds.WriteText(at, text)) ds.SetByte(at, 0);
  return at;
}

uint16_t GetDateTextAs(Engine& engine, uint16_t buffer, int16_t style) {
  return ReturnServiceText(engine, buffer, DateText(engine, style));
}

uint16_t GetTimeText(Engine& engine, uint16_t buffer) {
  return ReturnServiceText(engine, buffer, TimeText(engine));
}

namespace {

// Style 1 falls to the default case, month first.
uint16_t LibGetDateText(Engine& engine, uint16_t buffer) { return GetDateTextAs(engine, buffer, 1); }

}  // namespace

void BindClockLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibGetDateText>("GetDateText");
  bindings.Bind<GetTimeText>("GetTimeText");
  bindings.Bind<GetDateTextAs>("GetDateTextAs");
}

}  // namespace engine
