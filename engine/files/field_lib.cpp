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

constexpr size_t kNameLimit = 128;
// A key one character over the limit is enough to refuse it.
constexpr size_t kKeyReadLimit = kSearchKeyLimit + 1;
constexpr size_t kFieldListLimit = 255;

std::string Name(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kNameLimit); }

std::optional<std::string> OptionalText(Engine& engine, uint16_t offset) {
  if (offset == 0) return std::nullopt;
  return engine.ds().ReadText(offset);
}

std::optional<std::string_view> View(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

uint8_t Separator(LibCall& call, int arg) { return static_cast<uint8_t>(call.Word(arg)); }

void SetWordAt(Engine& engine, uint16_t offset, uint16_t value) {
  if (offset != 0) engine.ds().SetWord(offset, value);
}

void ReturnLong(LibCall& call, long value) { call.ReturnLong(static_cast<uint32_t>(value)); }

void LibFindField(Engine& engine, LibCall& call) {
  std::string text = engine.ds().ReadText(call.Pointer(0));
  std::optional<std::string> field_separator = OptionalText(engine, call.Pointer(2));
  std::optional<std::string> record_separator = OptionalText(engine, call.Pointer(3));
  std::optional<FieldSpan> span = FindField(text, call.Int(1), View(field_separator), View(record_separator));
  SetWordAt(engine, call.Pointer(4), span ? static_cast<uint16_t>(span->length) : 0);
  call.Return(span ? static_cast<uint16_t>(span->offset) : 0xFFFF);
}

void LibFindFixedField(Engine& engine, LibCall& call) {
  std::string list = engine.ds().ReadText(call.Pointer(0), kFieldListLimit);
  std::vector<uint8_t> fields(list.begin(), list.end());
  std::optional<FieldSpan> span = FindFixedField(engine, fields, call.Int(1));
  SetWordAt(engine, call.Pointer(2), span ? static_cast<uint16_t>(span->length) : 0);
  call.Return(span ? static_cast<uint16_t>(span->offset) : 0xFFFF);
}

void LibGetFieldWidth(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(GetFieldWidth(engine, call.Int(0))));
}

void LibPadField(Engine& engine, LibCall& call) {
  uint16_t text = call.Pointer(1);
  if (text != 0) WriteCText(engine.ds(), text, PadField(engine, call.Int(0), engine.ds().ReadText(text)));
  call.Return(text);
}

void LibCopyField(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(3);
  WriteCText(engine.ds(), buffer, "");
  std::optional<std::string> field = CopyField(engine.ds().ReadText(call.Pointer(0)), call.Int(1), Separator(call, 2));
  if (!field || buffer == 0) return call.Return(0);
  WriteCText(engine.ds(), buffer, *field);
  call.Return(buffer);
}

void LibSetNodeValueByName(Engine& engine, LibCall& call) {
  std::optional<std::string> text = OptionalText(engine, call.Pointer(1));
  SetNodeValueByName(engine, Name(engine, call.Pointer(0)), View(text));
}

void LibGetNodeValueText(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(1);
  WriteCText(engine.ds(), buffer, GetNodeValueText(engine, call.Int(0), call.Pointer(2)));
  call.Return(buffer);
}

void LibSetNodeValueFromText(Engine& engine, LibCall& call) {
  std::string text = engine.ds().ReadText(call.Pointer(1));
  call.Return(SetNodeValueFromText(engine, call.Int(0), text, call.Pointer(2)) ? 1 : 0);
}

void LibSearchField(Engine& engine, LibCall& call) {
  std::string key = engine.ds().ReadText(call.Pointer(1), kKeyReadLimit);
  ReturnLong(call, SearchField(engine, call.Pointer(0), key, call.Word(2), call.Int(3), call.Int(4), Separator(call, 5)));
}

// The widths follow the fixed arguments, one word each.
void LibSearchFixedField(Engine& engine, LibCall& call) {
  int fields = call.Int(4);
  if (fields < 0 || static_cast<size_t>(fields) > kFixedFieldLimit) return ReturnLong(call, -1);
  std::vector<uint8_t> widths;
  for (int i = 0; i < fields; ++i) {
    widths.push_back(static_cast<uint8_t>(engine.ds().Word(static_cast<uint16_t>(call.VarArgs() + 2 * i))));
  }
  std::string key = engine.ds().ReadText(call.Pointer(1), kKeyReadLimit);
  ReturnLong(call, SearchFixedField(engine, call.Pointer(0), key, call.Word(2), call.Int(3), widths));
}

void LibReadField(Engine& engine, LibCall& call) {
  call.Return(ReadField(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Int(2), Separator(call, 3)));
}

void LibReadFieldByName(Engine& engine, LibCall& call) {
  call.Return(ReadFieldByName(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Int(2), Separator(call, 3)));
}

void LibReplaceField(Engine& engine, LibCall& call) {
  std::string text = engine.ds().ReadText(call.Pointer(4), kRecordLimit + 1);
  call.Return(static_cast<uint16_t>(
      ReplaceField(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Int(2), Separator(call, 3), text)));
}

void LibReplaceFieldByName(Engine& engine, LibCall& call) {
  std::string text = engine.ds().ReadText(call.Pointer(4), kRecordLimit + 1);
  call.Return(static_cast<uint16_t>(
      ReplaceFieldByName(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Int(2), Separator(call, 3), text)));
}

uint16_t FindRecordCall(Engine& engine, LibCall& call, std::string* text) {
  std::string key = engine.ds().ReadText(call.Pointer(1), kKeyReadLimit);
  return FindRecord(engine, Name(engine, call.Pointer(0)), key, call.Int(2), call.Int(3), Separator(call, 4),
                    call.Word(5), call.Word(6), text);
}

void LibFindRecord(Engine& engine, LibCall& call) { call.Return(FindRecordCall(engine, call, nullptr)); }

void LibFindRecordText(Engine& engine, LibCall& call) {
  std::string text;
  uint16_t record = FindRecordCall(engine, call, &text);
  WriteCText(engine.ds(), call.Pointer(7), text);
  call.Return(record);
}

}  // namespace

void BindRecordFieldLibFunctions(LibBindings& bindings) {
  bindings.Bind("FindField", LibFindField);
  bindings.Bind("FindFixedField", LibFindFixedField);
  bindings.Bind("GetFieldWidth", LibGetFieldWidth);
  bindings.Bind("PadField", LibPadField);
  bindings.Bind("CopyField", LibCopyField);
  bindings.Bind("SetNodeValueByName", LibSetNodeValueByName);
  bindings.Bind("GetNodeValueText", LibGetNodeValueText);
  bindings.Bind("SetNodeValueFromText", LibSetNodeValueFromText);
}

void BindFieldAccessLibFunctions(LibBindings& bindings) {
  bindings.Bind("SearchField", LibSearchField);
  bindings.Bind("SearchFixedField", LibSearchFixedField);
  bindings.Bind("ReadField", LibReadField);
  bindings.Bind("ReplaceField", LibReplaceField);
  bindings.Bind("FindRecord", LibFindRecord);
  bindings.Bind("FindRecordText", LibFindRecordText);
  bindings.Bind("ReadFieldByName", LibReadFieldByName);
  bindings.Bind("ReplaceFieldByName", LibReplaceFieldByName);
}

}  // namespace engine
