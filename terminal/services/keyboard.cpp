#include "terminal/services/keyboard.h"

#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/display.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

constexpr int kLineInputLimit = 255;

}  // namespace

bool KeyPressed(Engine& engine) { return engine.firmware().console.KeyReady(); }

uint16_t ReadLine(Engine& engine, uint16_t buffer, int maximum) {
  // The request is as big as its size byte allows.
  size_t size = static_cast<size_t>(std::clamp(maximum, 0, kLineInputLimit));
  std::string line = engine.firmware().console.ReadLine(size);
  line.resize(std::min(line.size(), size > 0 ? size - 1 : 0));
  // DOS fills its request in the shared scratch buffer; the caller's buffer
  // gets the text, which fits in `maximum` bytes with its terminator.
  terminal::SegmentView ds = engine.ds();
  ds.WriteText(kScratchBuffer, line);
  if (!ds.WriteText(buffer, line)) ds.SetByte(buffer, 0);
  return buffer;
}

int AskYesNo(Engine& engine, std::string_view prompt, int clear) {
  uint16_t cursor = GetCursorPos(engine);
  int row = cursor >> 8;
  int column = cursor & 0xFF;
  int twice = 2 * ScreenColumns(engine);
  if (clear != 0) {
    FillField(engine, row, 0, ' ', twice, twice);
  } else if (column != 0) {
    NewLine(engine);
  }
  engine.Print(prompt);
  int answer = -1;
  while (answer < 0) {
    switch (engine.GetKey()) {
      case '\r': case 'y': case 'Y': case '1':
        answer = 1;
        break;
      case '\b': case 0x1B: case 'n': case 'N': case '0':
        answer = 0;
        break;
      default:
        break;
    }
  }
  // An answer in the screen's last cell must not scroll the question away
  // from the rows that are cleared next.
  PutCharInPlaceAtEnd(engine, answer == 1 ? 'Y' : 'N');
  if (clear != 0) FillField(engine, row, 0, ' ', twice, twice);
  return answer;
}

void IdleCall(Engine& engine) { engine.firmware().idle.IdleCall(); }

namespace {

void LibGetKeyEcho(Engine& engine, LibCall& call) { call.Return(engine.GetKeyEcho()); }
void LibGetKey(Engine& engine, LibCall& call) { call.Return(engine.GetKey()); }
void LibReadLine(Engine& engine, LibCall& call) { call.Return(ReadLine(engine, call.Pointer(0), call.Int(1))); }
void LibKeyPressed(Engine& engine, LibCall& call) { call.Return(KeyPressed(engine) ? 0xFF : 0); }
void LibKeyboardReserved(Engine&, LibCall&) {}
void LibSetKeyMap(Engine& engine, LibCall& call) {
  size_t length = std::min<size_t>(call.Word(1), terminal::kKeyMapSize);
  std::vector<uint8_t> table(length);
  engine.ds().Read(call.Pointer(0), table);
  engine.firmware().keypad.SetKeyMap(table);
}
void LibGetKeyMap(Engine& engine, LibCall& call) {
  size_t length = std::min<size_t>(call.Word(1), terminal::kKeyMapSize);
  std::vector<uint8_t> table(length);
  engine.firmware().keypad.GetKeyMap(table);
  engine.ds().Write(call.Pointer(0), table);
}
void LibSetKeyboardParam(Engine& engine, LibCall& call) {
  engine.firmware().params.SetParameter(terminal::kParamKeyboard, static_cast<uint8_t>(call.Word(0)),
                                        static_cast<uint8_t>(call.Word(1)));
}

}  // namespace

void BindKeyboardLibFunctions(LibBindings& bindings) {
  bindings.Bind("GetKeyEcho", LibGetKeyEcho);
  bindings.Bind("GetKey", LibGetKey);
  bindings.Bind("ReadLine", LibReadLine);
  bindings.Bind("KeyPressed", LibKeyPressed);
  bindings.Bind("KeyboardReserved", LibKeyboardReserved);
  bindings.Bind("SetKeyMap", LibSetKeyMap);
  bindings.Bind("GetKeyMap", LibGetKeyMap);
  bindings.Bind("SetKeyboardParam", LibSetKeyboardParam);
}

}  // namespace engine
