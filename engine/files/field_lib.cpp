// The lib functions of INT 62h on fields and node values (211c, 2221 to
// 2226, 2311, 2312) and on fields inside data files (1602, 1603, 2211 to
// 2214, 21c5, 21c6).
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "engine/files/field_access.h"
#include "engine/files/file_bindings.h"
#include "engine/files/node_values.h"
#include "engine/files/record_fields.h"
#include "engine/files/record_store.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// One character over the longest name is enough to refuse it (the disk
// opens no such name) instead of opening a shortened one.
constexpr size_t kNameLimit = terminal::kLongestDosName + 1;
// A key one character over the limit is enough to refuse it.
constexpr size_t kKeyReadLimit = kSearchKeyLimit + 1;
// The list is read as text, one byte per entry, so a zero byte ends it and at most 255 entries are
// taken.
constexpr size_t kFieldListLimit = 255;

std::string Name(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kNameLimit); }

// An offset of 0 means the argument was not given. It stays distinct from an empty text, because
// the called functions receive nullopt for it.
std::optional<std::string> OptionalText(Engine& engine, uint16_t offset) {
  if (offset == 0) return std::nullopt;
  return engine.ds().ReadText(offset);
}

// The view borrows the characters of the optional's string, so that optional must outlive the call
// the view is passed to; the callers here keep it in a local variable.
std::optional<std::string_view> View(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// A separator argument is its word's low byte.
uint8_t Separator(int16_t word) { return static_cast<uint8_t>(word); }

// The caller passes 0 when it does not want the value. Without the test, the word at the start of
// the data segment would be overwritten.
void SetWordAt(Engine& engine, uint16_t offset, uint16_t value) {
  if (offset != 0) engine.ds().SetWord(offset, value);
}

// Gives two results: the field's offset as the return value and its length through length_at,
// which may be 0.
int16_t LibFindField(Engine& engine, uint16_t text_at, int16_t field, uint16_t field_separator_at,
                     uint16_t record_separator_at, uint16_t length_at) {
  std::string text = engine.ds().ReadText(text_at);
  std::optional<std::string> field_separator = OptionalText(engine, field_separator_at);
  std::optional<std::string> record_separator = OptionalText(engine, record_separator_at);
  std::optional<FieldSpan> span = FindField(text, field, View(field_separator), View(record_separator));
  // The length is written for a missing field too, as 0, so the caller's word never keeps an old
  // value.
  SetWordAt(engine, length_at, span ? static_cast<uint16_t>(span->length) : 0);
  // As a signed 16-bit result, 0xFFFF reaches the caller as -1.
  return span ? static_cast<uint16_t>(span->offset) : 0xFFFF;
}

int16_t LibFindFixedField(Engine& engine, uint16_t list_at, int16_t field, uint16_t length_at) {
  std::string list = engine.ds().ReadText(list_at, kFieldListLimit);
  std::vector<uint8_t> fields(list.begin(), list.end());
  // The list has already been copied out of the segment, so storing the length afterwards cannot
  // disturb the lookup.
  std::optional<FieldSpan> span = FindFixedField(engine, fields, field);
  SetWordAt(engine, length_at, span ? static_cast<uint16_t>(span->length) : 0);
  return span ? static_cast<uint16_t>(span->offset) : 0xFFFF;
}

uint16_t LibPadField(Engine& engine, int16_t node, uint16_t text) {
  // The padded text goes back to the place it was read from, so the caller's buffer must have room
  // for the padded form and its terminating zero.
  if (text != 0) WriteCText(engine.ds(), text, PadField(engine, node, engine.ds().ReadText(text)));
  return text;
}

uint16_t LibCopyField(Engine& engine, uint16_t text, int16_t field, int16_t separator, uint16_t buffer) {
  // Emptied before the copy is tried, so a missing field leaves an empty text and not the old
  // content. The source is read only after this, so it must not share memory with the buffer.
  WriteCText(engine.ds(), buffer, "");
  std::optional<std::string> copied = CopyField(engine.ds().ReadText(text), field, static_cast<uint8_t>(separator));
  // A result of 0 means either that the field is missing or that there is no buffer to copy to.
  if (!copied || buffer == 0) return 0;
  WriteCText(engine.ds(), buffer, *copied);
  return buffer;
}

void LibSetNodeValueByName(Engine& engine, uint16_t name, uint16_t text_at) {
  // A null text is passed on as nullopt, not as an empty value. The local keeps the characters
  // alive while the view is in use.
  std::optional<std::string> text = OptionalText(engine, text_at);
  SetNodeValueByName(engine, Name(engine, name), View(text));
}

uint16_t LibGetNodeValueText(Engine& engine, int16_t node, uint16_t buffer, uint16_t settings) {
  WriteCText(engine.ds(), buffer, GetNodeValueText(engine, node, settings));
  return buffer;
}

int16_t LibSetNodeValueFromText(Engine& engine, int16_t node, uint16_t text_at, uint16_t settings) {
  std::string text = engine.ds().ReadText(text_at);
  return SetNodeValueFromText(engine, node, text, settings) ? 1 : 0;
}

int32_t LibSearchField(Engine& engine, uint16_t stream, uint16_t key_at, int16_t flags, int16_t field, int16_t fields,
                       int16_t separator) {
  // A key of 40 characters is read as 33, which BuildSeparatedPattern refuses, so the call returns
  // -1. Reading only 32 would search for a different, shorter key.
  std::string key = engine.ds().ReadText(key_at, kKeyReadLimit);
  return SearchField(engine, stream, key, static_cast<uint16_t>(flags), field, fields, Separator(separator));
}

// The widths follow the fixed arguments, one word each.
void LibSearchFixedField(Engine& engine, LibCall& call) {
  // The handler works on the raw call because the number of widths varies. Its fixed arguments
  // are, by index, the stream, the key, the flags, the field and the number of widths.
  int fields = call.Int(4);
  // Checked before any width is read, so the loop below takes at most 16 words. The negative test
  // comes first because the cast would turn a negative count into a huge one.
  if (fields < 0 || static_cast<size_t>(fields) > kFixedFieldLimit) return call.ReturnLong(0xFFFFFFFFu);
  std::vector<uint8_t> widths;
  for (int i = 0; i < fields; ++i) {
    // Each width takes two bytes on the caller's side, so the third is at VarArgs() + 4; only its
    // low byte is used.
    widths.push_back(static_cast<uint8_t>(engine.ds().Word(static_cast<uint16_t>(call.VarArgs() + 2 * i))));
  }
  std::string key = engine.ds().ReadText(call.Pointer(1), kKeyReadLimit);
  long found = SearchFixedField(engine, call.Pointer(0), key, call.Word(2), call.Int(3), widths);
  // A miss of -1 becomes 0xFFFFFFFF, the same value the refused count returns above.
  call.ReturnLong(static_cast<uint32_t>(found));
}

uint16_t LibReadField(Engine& engine, uint16_t file, uint16_t n, int16_t field, int16_t separator) {
  // The result is already an offset in the data segment, so nothing is copied for the caller. It
  // points into the shared record buffer and must be used before the next record is read.
  return ReadField(engine, Name(engine, file), n, field, Separator(separator));
}

uint16_t LibReadFieldByName(Engine& engine, uint16_t record, uint16_t n, int16_t field, int16_t separator) {
  return ReadFieldByName(engine, Name(engine, record), n, field, Separator(separator));
}

int16_t LibReplaceField(Engine& engine, uint16_t file, uint16_t n, int16_t field, int16_t separator, uint16_t text_at) {
  // One character over the limit is enough for the length check in ReplaceFieldInText to refuse
  // the text; cutting it at the limit could store a shortened field instead.
  std::string text = engine.ds().ReadText(text_at, kRecordLimit + 1);
  // The result is the length of the new text, which the record limit keeps well inside 16 bits.
  return ReplaceField(engine, Name(engine, file), n, field, Separator(separator), text);
}

int16_t LibReplaceFieldByName(Engine& engine, uint16_t record, uint16_t n, int16_t field, int16_t separator,
                              uint16_t text_at) {
  std::string text = engine.ds().ReadText(text_at, kRecordLimit + 1);
  return ReplaceFieldByName(engine, Name(engine, record), n, field, Separator(separator), text);
}

uint16_t LibFindRecord(Engine& engine, uint16_t file, uint16_t key_at, int16_t field, int16_t fields,
                       int16_t separator, uint16_t first, int16_t flags) {
  std::string key = engine.ds().ReadText(key_at, kKeyReadLimit);
  // No text is asked for, so FindRecord stops once it has the number and does not read the line.
  return FindRecord(engine, Name(engine, file), key, field, fields, Separator(separator), first,
                    static_cast<uint16_t>(flags));
}

uint16_t LibFindRecordText(Engine& engine, uint16_t file, uint16_t key_at, int16_t field, int16_t fields,
                           int16_t separator, uint16_t first, int16_t flags, uint16_t buffer) {
  std::string key = engine.ds().ReadText(key_at, kKeyReadLimit);
  std::string text;
  uint16_t record = FindRecord(engine, Name(engine, file), key, field, fields, Separator(separator), first,
                               static_cast<uint16_t>(flags), &text);
  // Written whether or not a record was found: FindRecord leaves the text empty on a miss, which
  // clears the caller's buffer. The buffer needs 127 bytes, for 126 characters and the terminating
  // zero.
  WriteCText(engine.ds(), buffer, text);
  return record;
}

}  // namespace

void BindRecordFieldLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibFindField>("FindField");
  bindings.Bind<LibFindFixedField>("FindFixedField");
  // Bound without a wrapper, unlike its neighbours, because its arguments need no conversion from
  // segment offsets.
  bindings.Bind<GetFieldWidth>("GetFieldWidth");
  bindings.Bind<LibPadField>("PadField");
  bindings.Bind<LibCopyField>("CopyField");
  bindings.Bind<LibSetNodeValueByName>("SetNodeValueByName");
  bindings.Bind<LibGetNodeValueText>("GetNodeValueText");
  bindings.Bind<LibSetNodeValueFromText>("SetNodeValueFromText");
}

void BindFieldAccessLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibSearchField>("SearchField");
  // Passed as an ordinary argument and not as a template argument, because this handler takes the
  // call object, fetches its own arguments and sets the result itself.
  bindings.Bind("SearchFixedField", LibSearchFixedField);
  bindings.Bind<LibReadField>("ReadField");
  bindings.Bind<LibReplaceField>("ReplaceField");
  bindings.Bind<LibFindRecord>("FindRecord");
  bindings.Bind<LibFindRecordText>("FindRecordText");
  bindings.Bind<LibReadFieldByName>("ReadFieldByName");
  bindings.Bind<LibReplaceFieldByName>("ReplaceFieldByName");
}

}  // namespace engine
