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

// Read from the job struct on each call and not cached, so a change of geometry takes effect at
// once.
int ScreenColumns(Engine& engine) { return JobStructByte(engine, kStructColumns); }
int ScreenRows(Engine& engine) { return JobStructByte(engine, kStructRows); }

void PutChar(Engine& engine, uint8_t ch) { engine.firmware().console.Write(ch); }

void PutCharInPlaceAtEnd(Engine& engine, uint8_t ch) {
  terminal::CursorPos at = engine.firmware().video.GetCursorPos();
  // On a screen of 25 rows and 80 columns this is row 24, column 79. With no geometry both sides
  // compare against -1 and the plain PutChar is used.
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
  // A lead byte still waiting for its second half is dropped, so it is not joined with a character
  // printed after the line break.
  engine.display_state().pending_lead_byte = 0;
  engine.Print("\n");
  return 1;
}

void SetCursorPos(Engine& engine, int16_t row, int16_t column) {
  engine.display_state().pending_lead_byte = 0;
  // DH and DL: the low bytes of the arguments.
  engine.firmware().video.SetCursorPos({row & 0xFF, column & 0xFF});
}

// Not a pure query: it too drops a pending lead byte. Row 5, column 10 gives 0x050A.
uint16_t GetCursorPos(Engine& engine) {
  engine.display_state().pending_lead_byte = 0;
  terminal::CursorPos pos = engine.firmware().video.GetCursorPos();
  return static_cast<uint16_t>((pos.row & 0xFF) << 8 | (pos.column & 0xFF));
}

void SetActivePage(Engine& engine, int16_t page) { engine.firmware().video.SetActivePage(page & 0xFF); }

void ClearScreen(Engine& engine) {
  engine.display_state().pending_lead_byte = 0;
  engine.firmware().video.ClearScreen();
}

// Only the low byte counts, so 0x0100 hides the cursor just as 0 does.
void ShowCursor(Engine& engine, int16_t flag) { engine.firmware().video.ShowCursor((flag & 0xFF) != 0); }

// Builds the whole field as a text first, then draws it with the cursor hidden. The three branches
// below differ in how fill and padding relate to the rest of the row.
void FillField(Engine& engine, int row, int column, uint8_t ch, int count, int width) {
  const int columns = ScreenColumns(engine);
  const int rows = ScreenRows(engine);
  // Negative positions lie outside the screen as well.
  if (count == 0 || row < 0 || column < 0 || row >= rows || column >= columns) return;
  const int rest = columns - column;
  // At column 70 of 80 the rest is 10, so count -1 or 251 becomes 10. Other negative counts stay
  // negative and end up as no fill characters.
  int n = count == -1 || count > kFieldLimit ? rest : count;
  width = std::min(width, kFieldLimit);
  std::string text;
  // The width passes the row's end. At column 70 of 80, count 5 and width 15 give 5 fill
  // characters and 10 spaces, of which 5 land on the next row.
  if (width > rest) {
    int fill = std::clamp(n, 0, width);
    text.assign(static_cast<size_t>(fill), static_cast<char>(ch));
    text.append(static_cast<size_t>(width - fill), ' ');
  } else if (n > rest) {
    // The width fits but the count does not: the fill is cut at the row's end and needs no
    // padding.
    text.assign(static_cast<size_t>(rest), static_cast<char>(ch));
  } else {
    // Both fit. Count 3 with width 8 gives 3 fill characters and 5 spaces; count 8 with width 3
    // still draws all 8.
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
  // At row 24, column 70 of a 25 by 80 screen to_end is 10: nine characters go through the console
  // and the tenth is drawn in place. The position test above keeps to_end at 1 or more, so to_end
  // - 1 cannot wrap.
  if (text.size() >= to_end) {
    for (size_t i = 0; i + 1 < to_end; ++i) PutChar(engine, static_cast<uint8_t>(text[i]));
    video.WriteChar(static_cast<uint8_t>(text[to_end - 1]));
  } else {
    for (char c : text) PutChar(engine, static_cast<uint8_t>(c));
  }
  // Output moved the cursor, so it is set back to the field's start. It is then shown even if it
  // was hidden before the call.
  SetCursorPos(engine, row, column);
  ShowCursor(engine, 1);
}

// Width 0 never exceeds the rest of the row, so the branch that runs on into the next row is not
// taken and no spaces are added.
void FillRow(Engine& engine, int row, int column, uint8_t ch, int count) {
  FillField(engine, row, column, ch, count, 0);
}

void ClearToEnd(Engine& engine, int16_t row, int16_t column) {
  FillRow(engine, row, column, ' ', -1);
  // Count -1 blanks each row whole, and FillField draws the very last cell in place, so clearing
  // does not scroll. After the loop the cursor stands at the start of the last row.
  for (int r = row + 1; r < ScreenRows(engine); ++r) FillRow(engine, r, 0, ' ', -1);
}

// Fonts other than 0 and 1 are ignored. The vector is sized first because its size tells Read how
// many bytes to take.
void SetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap) {
  if (font != 0 && font != 1) return;
  std::vector<uint8_t> glyph(terminal::GlyphSize(font));
  engine.ds().Read(bitmap, glyph);
  engine.firmware().video.SetGlyph(font, code, glyph);
}

// The reverse path of SetGlyph: the video service fills the vector, which is then copied to the
// segment. An unknown font leaves the bitmap area untouched.
void GetGlyph(Engine& engine, int font, uint8_t code, uint16_t bitmap) {
  if (font != 0 && font != 1) return;
  std::vector<uint8_t> glyph(terminal::GlyphSize(font));
  engine.firmware().video.GetGlyph(font, code, glyph);
  engine.ds().Write(bitmap, glyph);
}

namespace {

// The Lib wrappers adapt 16-bit stack arguments to the functions above; of a character or code
// only the low byte is used.
void LibPutChar(Engine& engine, int16_t ch) { PutChar(engine, static_cast<uint8_t>(ch)); }
int16_t LibPutString(Engine& engine, uint16_t text) {
  return PutString(engine, engine.ds().ReadText(text));
}

int16_t LibNewLine(Engine& engine) { return static_cast<uint16_t>(NewLine(engine)); }
int16_t LibGetCursorPos(Engine& engine) { return GetCursorPos(engine); }
void LibFillRow(Engine& engine, int16_t row, int16_t column, int16_t ch, int16_t count) {
  FillRow(engine, row, column, static_cast<uint8_t>(ch), count);
}

void LibSetGlyph(Engine& engine, int16_t font, int16_t code, uint16_t bitmap) {
  SetGlyph(engine, font, static_cast<uint8_t>(code), bitmap);
}

void LibGetGlyph(Engine& engine, int16_t font, int16_t code, uint16_t bitmap) {
  GetGlyph(engine, font, static_cast<uint8_t>(code), bitmap);
}

void LibFillField(Engine& engine, int16_t row, int16_t column, int16_t ch, int16_t count, int16_t width) {
  FillField(engine, row, column, static_cast<uint8_t>(ch), count, width);
}

// Takes the raw call because the argument count varies: row, column and format come first, and the
// values for the format follow on the stack.
void LibPrintAt(Engine& engine, LibCall& call) {
  // Formatted as the C run time's sprintf formats, cut to the limit.
  StackArgs args(engine.ds(), call.VarArgs());
  std::string text = FormatC(engine.ds(), ReadCText(engine.ds(), call.Pointer(2)), args);
  if (text.size() > kPrintAtLimit) text.resize(kPrintAtLimit);
  // The text is formatted into the shared scratch buffer, as job code may
  // look at it there; what is printed ends at its first NUL, as a C text does.
  engine.ds().WriteText(kScratchBuffer, text);
  SetCursorPos(engine, call.Int(0), call.Int(1));
  // A zero byte can come from the formatting itself. "ab", a zero byte and "cd" print as "ab", yet
  // the result below is 5, the full formatted length.
  engine.Print(std::string_view(text).substr(0, text.find('\0')));
  call.Return(static_cast<uint16_t>(text.size()));
}

}  // namespace

void BindDisplayLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibPutChar>("PutChar");
  bindings.Bind<LibPutString>("PutString");
  bindings.Bind<LibNewLine>("NewLine");
  bindings.Bind<SetCursorPos>("SetCursorPos");
  bindings.Bind<LibGetCursorPos>("GetCursorPos");
  bindings.Bind<SetActivePage>("SetActivePage");
  bindings.Bind<ClearScreen>("ClearScreen");
  bindings.Bind<ClearToEnd>("ClearToEnd");
  bindings.Bind<LibFillRow>("FillRow");
  bindings.Bind<ShowCursor>("ShowCursor");
  bindings.Bind<SetFont>("SetFont");
  bindings.Bind<LibSetGlyph>("SetGlyph");
  bindings.Bind<LibGetGlyph>("GetGlyph");
  bindings.Bind<LibFillField>("FillField");
  // Bound as a plain function, not as a template argument, since it reads its own arguments from
  // the LibCall.
  bindings.Bind("PrintAt", LibPrintAt);
}

}  // namespace engine
