// The record store's lib functions of INT 62h and the stream services of
// the seek function (1601, 1604 to 1607).
#include <algorithm>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "engine/files/data_file.h"
#include "engine/files/file_bindings.h"
#include "engine/files/record_defs.h"
#include "engine/files/record_store.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

constexpr size_t kNameLimit = 128;
constexpr size_t kModeLimit = 16;

std::string Name(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kNameLimit); }

// A text to write: one character more than a record can hold is enough to
// refuse it.
std::string Text(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kRecordLimit + 1); }

void ReturnLong(LibCall& call, long value) { call.ReturnLong(static_cast<uint32_t>(value)); }

void LibSearchByte(Engine& engine, LibCall& call) {
  uint16_t count_at = call.Pointer(2);
  uint16_t count = engine.ds().Word(count_at);
  terminal::SeekResult found =
      SearchFileByte(engine, call.Pointer(0), static_cast<uint8_t>(call.Word(1)), count, (call.Word(3) & 1) != 0);
  if (count_at != 0) engine.ds().SetWord(count_at, static_cast<uint16_t>(found.count));
  ReturnLong(call, found.ok ? static_cast<long>(found.offset) : -1);
}

void LibResizeFileAt(Engine& engine, LibCall& call) {
  terminal::SeekResult done = ResizeFileAt(engine, call.Pointer(0), call.Word(1), (call.Word(2) & 1) != 0);
  ReturnLong(call, done.ok ? static_cast<long>(done.position) : -1);
}

// The DOS write of 0 bytes: 0 written, or -1 when the file cannot be cut.
void LibTruncateFile(Engine& engine, LibCall& call) {
  call.Return(TruncateFile(engine, call.Pointer(0), call.Long(1)) ? 0 : 0xFFFF);
}

// DOS function 36h for the current drive: free units in AX, total units in DX.
void LibGetFreeSpace(Engine& engine, LibCall& call) {
  terminal::DiskSpace space = engine.firmware().files.FreeSpace();
  auto clamp = [](uint32_t units) { return std::min<uint32_t>(units, 0xFFFF); };
  call.ReturnLong(clamp(space.total_units) << 16 | clamp(space.free_units));
}

void LibSeekFile(Engine& engine, LibCall& call) {
  ReturnLong(call, SeekFile(engine, call.Pointer(0), static_cast<int32_t>(call.Long(1)), call.Int(2)));
}

void LibCountRecords(Engine& engine, LibCall& call) { call.Return(CountRecords(engine, Name(engine, call.Pointer(0)))); }

void LibReadRecord(Engine& engine, LibCall& call) {
  call.Return(ReadRecord(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Word(2) != 0));
}

void LibReadRecordByName(Engine& engine, LibCall& call) {
  call.Return(ReadRecordByName(engine, Name(engine, call.Pointer(0)), call.Word(1), call.Word(2) != 0));
}

void LibReplaceRecord(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      ReplaceRecord(engine, Name(engine, call.Pointer(0)), call.Word(1), Text(engine, call.Pointer(2)))));
}

void LibReplaceRecordByName(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      ReplaceRecordByName(engine, Name(engine, call.Pointer(0)), call.Word(1), Text(engine, call.Pointer(2)))));
}

void LibInsertRecord(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      InsertRecord(engine, Name(engine, call.Pointer(0)), call.Word(1), Text(engine, call.Pointer(2)))));
}

void LibInsertRecordByName(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      InsertRecordByName(engine, Name(engine, call.Pointer(0)), call.Word(1), Text(engine, call.Pointer(2)))));
}

void LibAppendRecord(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(AppendRecord(engine, Name(engine, call.Pointer(0)), Text(engine, call.Pointer(1)))));
}

void LibAppendRecordByName(Engine& engine, LibCall& call) {
  call.Return(
      static_cast<uint16_t>(AppendRecordByName(engine, Name(engine, call.Pointer(0)), Text(engine, call.Pointer(1)))));
}

void LibDeleteRecord(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(DeleteRecord(engine, Name(engine, call.Pointer(0)), call.Word(1))));
}

void LibDeleteRecordsFrom(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(DeleteRecordsFrom(engine, Name(engine, call.Pointer(0)), call.Word(1))));
}

void LibDeleteLastRecord(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(DeleteLastRecord(engine, Name(engine, call.Pointer(0)))));
}

void LibSeekRecord(Engine& engine, LibCall& call) { ReturnLong(call, SeekRecord(engine, call.Pointer(0), call.Word(1))); }

void LibBuildRecord(Engine& engine, LibCall& call) { call.Return(BuildRecord(engine, call.Int(0))); }

void LibStoreRecordFields(Engine& engine, LibCall& call) { StoreRecordFields(engine, call.Int(0)); }

void LibAddRecordFrame(Engine& engine, LibCall& call) {
  uint16_t text = call.Pointer(0);
  if (text == 0) return call.Return(0);
  std::optional<std::string> framed = AddRecordFrame(engine, engine.ds().ReadText(text), call.Int(1));
  if (!framed) return call.Return(0);
  WriteCText(engine.ds(), text, *framed);
  call.Return(text);
}

void LibStripRecordFrame(Engine& engine, LibCall& call) {
  uint16_t text = call.Pointer(0);
  if (text != 0) WriteCText(engine.ds(), text, StripRecordFrame(engine, engine.ds().ReadText(text), call.Int(1)));
  call.Return(text);
}

void LibOpenDataFile(Engine& engine, LibCall& call) {
  uint16_t id_at = call.Pointer(3);
  int id = 0;
  uint16_t stream = OpenDataFile(engine, Name(engine, call.Pointer(0)), engine.ds().ReadText(call.Pointer(1), kModeLimit),
                                 call.Word(2) != 0, id_at != 0 ? &id : nullptr);
  if (id_at != 0) engine.ds().SetWord(id_at, static_cast<uint16_t>(id));
  call.Return(stream);
}

void LibDisableRecordWrite(Engine& engine, LibCall& call) {
  DisableRecordWrite(engine, Name(engine, call.Pointer(0)), call.Word(1) != 0);
}

void LibDisableRecordWriteByName(Engine& engine, LibCall& call) {
  DisableRecordWriteByName(engine, Name(engine, call.Pointer(0)), call.Word(1) != 0);
}

}  // namespace

void BindRecordStoreLibFunctions(LibBindings& bindings) {
  bindings.Bind("SearchByte", LibSearchByte);
  bindings.Bind("ResizeFileAt", LibResizeFileAt);
  bindings.Bind("TruncateFile", LibTruncateFile);
  bindings.Bind("GetFreeSpace", LibGetFreeSpace);
  bindings.Bind("SeekFile", LibSeekFile);
  bindings.Bind("CountRecords", LibCountRecords);
  bindings.Bind("ReadRecord", LibReadRecord);
  bindings.Bind("ReplaceRecord", LibReplaceRecord);
  bindings.Bind("InsertRecord", LibInsertRecord);
  bindings.Bind("AppendRecord", LibAppendRecord);
  bindings.Bind("DeleteRecord", LibDeleteRecord);
  bindings.Bind("DeleteRecordsFrom", LibDeleteRecordsFrom);
  bindings.Bind("DeleteLastRecord", LibDeleteLastRecord);
  bindings.Bind("SeekRecord", LibSeekRecord);
  bindings.Bind("BuildRecord", LibBuildRecord);
  bindings.Bind("StoreRecordFields", LibStoreRecordFields);
  bindings.Bind("AddRecordFrame", LibAddRecordFrame);
  bindings.Bind("StripRecordFrame", LibStripRecordFrame);
  bindings.Bind("OpenDataFile", LibOpenDataFile);
  bindings.Bind("DisableRecordWrite", LibDisableRecordWrite);
  bindings.Bind("ReadRecordByName", LibReadRecordByName);
  bindings.Bind("ReplaceRecordByName", LibReplaceRecordByName);
  bindings.Bind("InsertRecordByName", LibInsertRecordByName);
  bindings.Bind("AppendRecordByName", LibAppendRecordByName);
  bindings.Bind("DisableRecordWriteByName", LibDisableRecordWriteByName);
}

}  // namespace engine
