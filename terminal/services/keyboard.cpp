/*
 * Provides key and line input for the engine and, through thin Lib wrappers, for job code. Keys
 * and lines come from the firmware's console, the key table and keyboard parameter go to its other
 * services, and the yes/no prompt also draws through the display services.
 */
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

uint16_t ReadLine(Engine& engine, uint16_t buffer, int16_t maximum) {
  // The request is as big as its size byte allows.
  size_t size = static_cast<size_t>(std::clamp<int>(maximum, 0, kLineInputLimit));
  std::string line = engine.firmware().console.ReadLine(size);
  // One place of the maximum belongs to ENTER: with maximum 4, "abcdef" becomes "abc". Maximum 0
  // or below gives an empty line.
  line.resize(std::min(line.size(), size > 0 ? size - 1 : 0));
  // DOS fills its request in the shared scratch buffer; the caller's buffer
  // gets the text, which fits in `maximum` bytes with its terminator.
  terminal::SegmentView ds = engine.ds();
  ds.WriteText(kScratchBuffer, line);
  // If the text cannot be written, the caller still gets an empty string.
  if (!ds.WriteText(buffer, line)) ds.SetByte(buffer, 0);
  return buffer;
}

int AskYesNo(Engine& engine, std::string_view prompt, int clear) {
  uint16_t cursor = GetCursorPos(engine);
  int row = cursor >> 8;
  int column = cursor & 0xFF;
  // Two full rows, 40 cells on a 20-column screen.
  int twice = 2 * ScreenColumns(engine);
  if (clear != 0) {
    // The fill leaves the cursor at column 0 of the row, where the prompt then starts.
    FillField(engine, row, 0, ' ', twice, twice);
  } else if (column != 0) {
    NewLine(engine);
  }
  engine.Print(prompt);
  int answer = -1;
  // There is no time limit; other keys just lead to the next GetKey.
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

int16_t LibGetKeyEcho(Engine& engine) { return engine.GetKeyEcho(); }
int16_t LibGetKey(Engine& engine) { return engine.GetKey(); }
int16_t LibKeyPressed(Engine& engine) { return KeyPressed(engine) ? 0xFF : 0; }
// Served and ignored.
void LibKeyboardReserved() {}
void LibSetKeyMap(Engine& engine, uint16_t table_at, int16_t length) {
  // The length is taken as unsigned before it is limited: -1 becomes 65535 and is cut to
  // kKeyMapSize, so a negative length moves a whole table.
  std::vector<uint8_t> table(std::min<size_t>(static_cast<uint16_t>(length), terminal::kKeyMapSize));
  engine.ds().Read(table_at, table);
  engine.firmware().keypad.SetKeyMap(table);
}

void LibGetKeyMap(Engine& engine, uint16_t table_at, int16_t length) {
  std::vector<uint8_t> table(std::min<size_t>(static_cast<uint16_t>(length), terminal::kKeyMapSize));
  engine.firmware().keypad.GetKeyMap(table);
  engine.ds().Write(table_at, table);
}

void LibSetKeyboardParam(Engine& engine, int16_t value, int16_t value2) {
  engine.firmware().params.SetParameter(terminal::kParamKeyboard, static_cast<uint8_t>(value),
                                        static_cast<uint8_t>(value2));
}

}  // namespace

void BindKeyboardLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibGetKeyEcho>("GetKeyEcho");
  bindings.Bind<LibGetKey>("GetKey");
  bindings.Bind<ReadLine>("ReadLine");
  bindings.Bind<LibKeyPressed>("KeyPressed");
  bindings.Bind<LibKeyboardReserved>("KeyboardReserved");
  bindings.Bind<LibSetKeyMap>("SetKeyMap");
  bindings.Bind<LibGetKeyMap>("GetKeyMap");
  bindings.Bind<LibSetKeyboardParam>("SetKeyboardParam");
}

}  // namespace engine
