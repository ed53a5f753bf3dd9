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

// One character over the longest name is enough to refuse it (the disk
// opens no such name) instead of opening a shortened one.
constexpr size_t kNameLimit = terminal::kLongestDosName + 1;
// Bounds the mode text that LibOpenDataFile reads from the data segment. Modes such as "rt" and
// "w+t" are far shorter.
constexpr size_t kModeLimit = 16;

// A name arrives as an offset into the data segment and goes on as a text of its own. An empty one
// is passed on as it is: the record store then takes the default record's file.
std::string Name(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kNameLimit); }

// A text to write: one character more than a record can hold is enough to
// refuse it.
std::string Text(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kRecordLimit + 1); }

// The word at count_at goes both ways: it says how many matches to look for and gets back how many
// were found, also when the search fails and the result is -1. With count_at 0 the count is still
// read, from offset 0, but none is written back. Only bit 0 of direction matters: 1 and 3 search
// forward, 0 and 2 backward.
int32_t LibSearchByte(Engine& engine, uint16_t stream, int16_t byte, uint16_t count_at, int16_t direction) {
  uint16_t count = engine.ds().Word(count_at);
  terminal::SeekResult found = SearchFileByte(engine, stream, static_cast<uint8_t>(byte), count, (direction & 1) != 0);
  if (count_at != 0) engine.ds().SetWord(count_at, static_cast<uint16_t>(found.count));
  return found.ok ? static_cast<int32_t>(found.offset) : -1;
}

// Only bit 0 of insert picks the kind of resize, so 2 acts as 0. A failure gives -1 in place of
// the position.
int32_t LibResizeFileAt(Engine& engine, uint16_t stream, uint16_t count, int16_t insert) {
  terminal::SeekResult done = ResizeFileAt(engine, stream, count, (insert & 1) != 0);
  return done.ok ? static_cast<int32_t>(done.position) : -1;
}

// The DOS write of 0 bytes: 0 written, or -1 when the file cannot be cut.
int16_t LibTruncateFile(Engine& engine, uint16_t stream, int32_t position) {
  // 0xFFFF turns into -1 in the 16-bit signed result.
  return TruncateFile(engine, stream, static_cast<uint32_t>(position)) ? 0 : 0xFFFF;
}

// DOS function 36h for the current drive: free units in AX, total units in DX.
int32_t LibGetFreeSpace(Engine& engine) {
  terminal::DiskSpace space = engine.firmware().files.FreeSpace();
  auto clamp = [](uint32_t units) { return std::min<uint32_t>(units, 0xFFFF); };
  // The total goes in the high word and the free units in the low one, each held at 65535 so that
  // neither spills into the other: 70000 total and 300 free units give 0xFFFF012C.
  return clamp(space.total_units) << 16 | clamp(space.free_units);
}

int32_t LibSeekFile(Engine& engine, uint16_t stream, int32_t offset, int16_t origin) {
  return static_cast<int32_t>(SeekFile(engine, stream, offset, origin));
}

uint16_t LibCountRecords(Engine& engine, uint16_t file) { return CountRecords(engine, Name(engine, file)); }

// Any nonzero store counts as true, 2 and -1 included, unlike the flags above that look at bit 0.
// The result is the offset of the record's text in the data segment, 0 when the read fails.
uint16_t LibReadRecord(Engine& engine, uint16_t file, uint16_t n, int16_t store) {
  return ReadRecord(engine, Name(engine, file), n, static_cast<uint16_t>(store) != 0);
}

// Takes a record name where LibReadRecord takes a file name. An unknown one reads the default
// record's file.
uint16_t LibReadRecordByName(Engine& engine, uint16_t file, uint16_t n, int16_t store) {
  return ReadRecordByName(engine, Name(engine, file), n, static_cast<uint16_t>(store) != 0);
}

// A positive result is the number of bytes written with the CR and LF, so "x,9" gives 5; 0 is a
// refusal. The text limit keeps the number well inside 16 bits.
int16_t LibReplaceRecord(Engine& engine, uint16_t file, uint16_t n, uint16_t text) {
  return ReplaceRecord(engine, Name(engine, file), n, Text(engine, text));
}

int16_t LibReplaceRecordByName(Engine& engine, uint16_t file, uint16_t n, uint16_t text) {
  return ReplaceRecordByName(engine, Name(engine, file), n, Text(engine, text));
}

// The new record goes before record n; n one past the last record appends it.
int16_t LibInsertRecord(Engine& engine, uint16_t file, uint16_t n, uint16_t text) {
  return InsertRecord(engine, Name(engine, file), n, Text(engine, text));
}

int16_t LibInsertRecordByName(Engine& engine, uint16_t file, uint16_t n, uint16_t text) {
  return InsertRecordByName(engine, Name(engine, file), n, Text(engine, text));
}

int16_t LibAppendRecord(Engine& engine, uint16_t file, uint16_t text) {
  return AppendRecord(engine, Name(engine, file), Text(engine, text));
}

int16_t LibAppendRecordByName(Engine& engine, uint16_t file, uint16_t text) {
  return AppendRecordByName(engine, Name(engine, file), Text(engine, text));
}

int16_t LibDeleteRecord(Engine& engine, uint16_t file, uint16_t n) {
  return DeleteRecord(engine, Name(engine, file), n);
}

// With k records, n = k + 1 is still accepted: nothing is cut and the result is 1. From k + 2 on
// it is 0.
int16_t LibDeleteRecordsFrom(Engine& engine, uint16_t file, uint16_t n) {
  return DeleteRecordsFrom(engine, Name(engine, file), n);
}

int16_t LibDeleteLastRecord(Engine& engine, uint16_t file) {
  return DeleteLastRecord(engine, Name(engine, file));
}

// The offset of record n, with 0 for both n = 0 and n = 1, or -1 when the file has too few line
// feeds.
int32_t LibSeekRecord(Engine& engine, uint16_t stream, uint16_t n) {
  return static_cast<int32_t>(SeekRecord(engine, stream, n));
}

// Frames the text in place, so the caller's buffer needs room for the longer text: "A,B" framed as
// "[A,B]" takes two characters more. When the frame is refused the result is 0 and the buffer is
// not touched.
uint16_t LibAddRecordFrame(Engine& engine, uint16_t text_at, int16_t record_id) {
  if (text_at == 0) return 0;
  std::optional<std::string> framed = AddRecordFrame(engine, engine.ds().ReadText(text_at), record_id);
  if (!framed) return 0;
  WriteCText(engine.ds(), text_at, *framed);
  return text_at;
}

// Offset 0 is handed back without reading or writing anything there.
uint16_t LibStripRecordFrame(Engine& engine, uint16_t text_at, int16_t record_id) {
  if (text_at != 0) {
    WriteCText(engine.ds(), text_at, StripRecordFrame(engine, engine.ds().ReadText(text_at), record_id));
  }
  return text_at;
}

uint16_t LibOpenDataFile(Engine& engine, uint16_t name, uint16_t mode, int16_t must_exist, uint16_t id_at) {
  int id = 0;
  // The id is taken in a local int, since the caller's place for it is one 16-bit word of the data
  // segment. A null pointer tells OpenDataFile that no id is wanted.
  uint16_t stream = OpenDataFile(engine, Name(engine, name), engine.ds().ReadText(mode, kModeLimit),
                                 static_cast<uint16_t>(must_exist) != 0, id_at != 0 ? &id : nullptr);
  // Written after a failed open too, so the caller's word does not keep its old value.
  if (id_at != 0) engine.ds().SetWord(id_at, static_cast<uint16_t>(id));
  return stream;
}

void LibDisableRecordWrite(Engine& engine, uint16_t file, int16_t flag) {
  DisableRecordWrite(engine, Name(engine, file), static_cast<uint16_t>(flag) != 0);
}

void LibDisableRecordWriteByName(Engine& engine, uint16_t file, int16_t flag) {
  DisableRecordWriteByName(engine, Name(engine, file), static_cast<uint16_t>(flag) != 0);
}

}  // namespace

// The strings are the names the lib functions are bound under. The wrappers turn offsets into
// texts and results into 16 or 32-bit values; BuildRecord and StoreRecordFields are bound
// directly, without a wrapper here.
void BindRecordStoreLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibSearchByte>("SearchByte");
  bindings.Bind<LibResizeFileAt>("ResizeFileAt");
  bindings.Bind<LibTruncateFile>("TruncateFile");
  bindings.Bind<LibGetFreeSpace>("GetFreeSpace");
  bindings.Bind<LibSeekFile>("SeekFile");
  bindings.Bind<LibCountRecords>("CountRecords");
  bindings.Bind<LibReadRecord>("ReadRecord");
  bindings.Bind<LibReplaceRecord>("ReplaceRecord");
  bindings.Bind<LibInsertRecord>("InsertRecord");
  bindings.Bind<LibAppendRecord>("AppendRecord");
  bindings.Bind<LibDeleteRecord>("DeleteRecord");
  bindings.Bind<LibDeleteRecordsFrom>("DeleteRecordsFrom");
  bindings.Bind<LibDeleteLastRecord>("DeleteLastRecord");
  bindings.Bind<LibSeekRecord>("SeekRecord");
  bindings.Bind<BuildRecord>("BuildRecord");
  bindings.Bind<StoreRecordFields>("StoreRecordFields");
  bindings.Bind<LibAddRecordFrame>("AddRecordFrame");
  bindings.Bind<LibStripRecordFrame>("StripRecordFrame");
  bindings.Bind<LibOpenDataFile>("OpenDataFile");
  bindings.Bind<LibDisableRecordWrite>("DisableRecordWrite");
  bindings.Bind<LibReadRecordByName>("ReadRecordByName");
  bindings.Bind<LibReplaceRecordByName>("ReplaceRecordByName");
  bindings.Bind<LibInsertRecordByName>("InsertRecordByName");
  bindings.Bind<LibAppendRecordByName>("AppendRecordByName");
  bindings.Bind<LibDisableRecordWriteByName>("DisableRecordWriteByName");
}

}  // namespace engine
