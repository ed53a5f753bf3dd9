// The display and cursor services over the video service and the console.
#include "terminal/services/display.h"

#include <algorithm>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/font.h"
#include "terminal/services/c_format.h"
#include "terminal/services/segment_access.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

// FillField's longest text: callers stay at or below this width.
constexpr int kFieldLimit = 250;

}  // namespace

int ScreenColumns(Engine& engine) { return JobStructByte(engine, kStructColumns); }
int ScreenRows(Engine& engine) { return JobStructByte(engine, kStructRows); }

void PutChar(Engine& engine, uint8_t ch) { engine.firmware().console.Write(ch); }

void PutCharInPlaceAtEnd(Engine& engine, uint8_t ch) {
  terminal::CursorPos at = engine.firmware().video.GetCursorPos();
  if (at.row == ScreenRows(engine) - 1 && at.column == ScreenColumns(engine) - 1) {
    engine.firmware().video.WriteChar(ch);
  } else {
    PutChar(engine, ch);
  }
}

int PutString(Engine& engine, std::string_view text) {
  engine.Print(text);
  return static_cast<int>(text.size());
}

int NewLine(Engine& engine) {
  engine.display_state().pending_lead_byte = 0;
  engine.Print("\n");
  return 1;
}

void SetCursorPos(Engine& engine, int row, int column) {
  engine.display_state().pending_lead_byte = 0;
  // DH and DL: the low bytes of the arguments.
  engine.firmware().video.SetCursorPos({row & 0xFF, column & 0xFF});
}

uint16_t GetCursorPos(Engine& engine) {
  engine.display_state().pending_lead_byte = 0;
  terminal::CursorPos pos = engine.firmware().video.GetCursorPos();
  return static_cast<uint16_t>((pos.row & 0xFF) << 8 | (pos.column & 0xFF));
}

void SetActivePage(Engine& engine, int page) { engine.firmware().video.SetActivePage(page & 0xFF); }

void ClearScreen(Engine& engine) {
  engine.display_state().pending_lead_byte = 0;
  engine.firmware().video.ClearScreen();
}

void ShowCursor(Engine& engine, int flag) { engine.firmware().video.ShowCursor((flag & 0xFF) != 0); }

void FillField(Engine& engine, int row, int column, uint8_t ch, int count, int width) {
  const int columns = ScreenColumns(engine);
  const int rows = ScreenRows(engine);
  // Negative positions lie outside the screen as well.
  if (count == 0 || row < 0 || column < 0 || row >= rows || column >= columns) return;
  const int rest = columns - column;
  int n = count == -1 || count > kFieldLimit ? rest : count;
  width = std::min(width, kFieldLimit);
  std::string text;
  if (width > rest) {
    int fill = std::clamp(n, 0, width);
    text.assign(static_cast<size_t>(fill), static_cast<char>(ch));
    text.append(static_cast<size_t>(width - fill), ' ');
  } else if (n > rest) {
    text.assign(static_cast<size_t>(rest), static_cast<char>(ch));
  } else {
    text.assign(static_cast<size_t>(std::max(n, 0)), static_cast<char>(ch));
    if (width > n) text.append(static_cast<size_t>(width - std::max(n, 0)), ' ');
  }

  terminal::Video& video = engine.firmware().video;
  ShowCursor(engine, 0);
  SetCursorPos(engine, row, column);
  // A field that reaches the last cell of the screen would scroll the whole
  // screen up as the console wraps after it: that last cell is drawn in
  // place instead, and nothing beyond the screen is drawn.
  const size_t to_end = static_cast<size_t>((rows - row) * columns - column);
  if (text.size() >= to_end) {
    for (size_t i = 0; i + 1 < to_end; ++i) PutChar(engine, static_cast<uint8_t>(text[i]));
    video.WriteChar(static_cast<uint8_t>(text[to_end - 1]));
  } else {
    for (char c : text) PutChar(engine, static_cast<uint8_t>(c));
  }
  SetCursorPos(engine, row, column);
  ShowCursor(engine, 1);
}

void FillRow(Engine& engine, int row, int column, uint8_t ch, int count) {
  FillField(engine, row, column, ch, count, 0);
}

void ClearToEnd(Engine& engine, int row, int column) {
  FillRow(engine, row, column, ' ', -1);
  for (int r = row + 1; r < ScreenRows(engine); ++r) FillRow(engine, r, 0, ' ', -1);
}

void SetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap) {
  if (font != 0 && font != 1) return;
  std::vector<uint8_t> glyph(terminal::GlyphSize(font));
  engine.ds().Read(bitmap, glyph);
  engine.firmware().video.SetGlyph(font, code, glyph);
}

void GetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap) {
  if (font != 0 && font != 1) return;
  std::vector<uint8_t> glyph(terminal::GlyphSize(font));
  engine.firmware().video.GetGlyph(font, code, glyph);
  engine.ds().Write(bitmap, glyph);
}

namespace {

void LibPutChar(Engine& engine, LibCall& call) { PutChar(engine, static_cast<uint8_t>(call.Word(0))); }
void LibPutString(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(PutString(engine, engine.ds().ReadText(call.Pointer(0)))));
}
void LibNewLine(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(NewLine(engine))); }
void LibSetCursorPos(Engine& engine, LibCall& call) { SetCursorPos(engine, call.Int(0), call.Int(1)); }
void LibGetCursorPos(Engine& engine, LibCall& call) { call.Return(GetCursorPos(engine)); }
void LibSetActivePage(Engine& engine, LibCall& call) { SetActivePage(engine, call.Int(0)); }
void LibClearScreen(Engine& engine, LibCall&) { ClearScreen(engine); }
void LibClearToEnd(Engine& engine, LibCall& call) { ClearToEnd(engine, call.Int(0), call.Int(1)); }
void LibFillRow(Engine& engine, LibCall& call) {
  FillRow(engine, call.Int(0), call.Int(1), static_cast<uint8_t>(call.Word(2)), call.Int(3));
}
void LibShowCursor(Engine& engine, LibCall& call) { ShowCursor(engine, call.Int(0)); }
void LibSetFont(Engine& engine, LibCall& call) { SetFont(engine, call.Int(0)); }
void LibSetGlyph(Engine& engine, LibCall& call) {
  SetGlyph(engine, call.Int(0), static_cast<uint8_t>(call.Word(1)), call.Pointer(2));
}
void LibGetGlyph(Engine& engine, LibCall& call) {
  GetGlyph(engine, call.Int(0), static_cast<uint8_t>(call.Word(1)), call.Pointer(2));
}
void LibFillField(Engine& engine, LibCall& call) {
  FillField(engine, call.Int(0), call.Int(1), static_cast<uint8_t>(call.Word(2)), call.Int(3), call.Int(4));
}
void LibPrintAt(Engine& engine, LibCall& call) {
  // Formatted as the C run time's sprintf formats, cut to the limit.
  StackArgs args(engine.ds(), call.VarArgs());
  std::string text = FormatC(engine.ds(), ReadCText(engine.ds(), call.Pointer(2)), args);
  if (text.size() > kPrintAtLimit) text.resize(kPrintAtLimit);
  // The text is formatted into the shared scratch buffer, as job code may
  // look at it there; what is printed ends at its first NUL, as a C text does.
  engine.ds().WriteText(kScratchBuffer, text);
  SetCursorPos(engine, call.Int(0), call.Int(1));
  engine.Print(std::string_view(text).substr(0, text.find('\0')));
  call.Return(static_cast<uint16_t>(text.size()));
}

}  // namespace

void BindDisplayLibFunctions(LibBindings& bindings) {
  bindings.Bind("PutChar", LibPutChar);
  bindings.Bind("PutString", LibPutString);
  bindings.Bind("NewLine", LibNewLine);
  bindings.Bind("SetCursorPos", LibSetCursorPos);
  bindings.Bind("GetCursorPos", LibGetCursorPos);
  bindings.Bind("SetActivePage", LibSetActivePage);
  bindings.Bind("ClearScreen", LibClearScreen);
  bindings.Bind("ClearToEnd", LibClearToEnd);
  bindings.Bind("FillRow", LibFillRow);
  bindings.Bind("ShowCursor", LibShowCursor);
  bindings.Bind("SetFont", LibSetFont);
  bindings.Bind("SetGlyph", LibSetGlyph);
  bindings.Bind("GetGlyph", LibGetGlyph);
  bindings.Bind("FillField", LibFillField);
  bindings.Bind("PrintAt", LibPrintAt);
}

}  // namespace engine
