// The menu node: a screen of text; the link choice that follows waits for
// the key that picks an entry.
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/runner/node_runner.h"
#include "terminal/services/display.h"

namespace engine {
namespace {

constexpr int kMenu = static_cast<int>(NodeType::kMenu);

}  // namespace

void ShowMenuText(Engine& engine, uint16_t text, uint8_t flags) {
  if (flags & kMenuOnPage0) SetActivePage(engine, 0);
  if ((flags & kMenuNoClear) == 0) {
    ClearScreen(engine);
    SetCursorPos(engine, 0, 0);
    ShowCursor(engine, 0);
  } else {
    ShowCursor(engine, 1);
  }
  if (text != 0) {
    std::string menu = engine.ds().ReadText(text);
    if (!menu.empty()) engine.Print(menu);
  }
  ShowCursor(engine, 1);
}

void RunMenuNode(Engine& engine, int id) {
  uint16_t text = GetProperty(engine, MakePropertyKey(kMenu, id, 1));
  uint16_t settings = GetProperty(engine, MakePropertyKey(kMenu, id, 2));
  uint8_t flags = settings == 0 ? 0 : engine.ds().Byte(settings);
  engine.WriteLog("%d. run node menu [%s]\n", {engine.node_state().NextStep(), NodeName(engine, id)});
  ShowMenuText(engine, text, flags);
}

uint8_t GetMenuLastKey(Engine& engine, const std::string& name) {
  int id = GetNodeIDByName(engine, name);
  if (id == 0) return 0;
  // Whatever the node's type: its item 2 read as menu settings.
  uint16_t settings = GetProperty(engine, MakePropertyKey(kMenu, id, 2));
  return settings == 0 ? 0 : engine.ds().Byte(static_cast<uint16_t>(settings + 1));
}

}  // namespace engine
