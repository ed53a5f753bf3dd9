/*
 * Carries out the numbered record operations on data files. The public functions that need a frame
 * first resolve a file or record name to a Target and hand it to Read, Replace, Insert or Append;
 * the deletes work on the file name directly. Texts to write pass through PrepareText before the
 * file is opened, so a refused text never touches the disk. StreamCloser closes the stream on
 * early returns, while the changing operations call Close themselves, because a failed close must
 * turn their result into 0.
 */
#include "engine/files/record_store.h"

#include <algorithm>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/files/data_file.h"
#include "engine/files/record_defs.h"

namespace engine {
namespace {

// The data file of an operation and the record definition of its frame and
// fields.
struct Target {
  std::string file;
  // 0 means no definition, and so no frame.
  int record_id = 0;
};

// A file variant: an empty name stands for the default record definition's
// file (empty again when there is none; OpenDataFile then says so).
Target ByFile(Engine& engine, std::string_view file) {
  Target target{std::string(file)};
  if (target.file.empty()) {
    int id = GetDefaultRecordID(engine);
    if (id != 0) target.file = LoadRecordDef(engine, id).file;
  }
  // The definition is looked up from the file even when the default definition supplied that file,
  // so an empty name and the same name spelled out get the same frame.
  if (!target.file.empty()) target.record_id = GetRecordIDByFile(engine, target.file);
  return target;
}

Target ByName(Engine& engine, std::string_view record) {
  int id = GetRecordIDByName(engine, record);
  Target target = ByFile(engine, id == 0 ? std::string() : LoadRecordDef(engine, id).file);
  // Replaces the definition that ByFile derived from the file: several definitions may share one
  // file, and the named one decides the frame. For an unknown name this sets 0, so the default
  // file is used without a frame.
  target.record_id = id;
  return target;
}

void SetRecordBuffer(Engine& engine, std::string_view text) {
  // The cut keeps a longer text from running past the buffer's end.
  engine.ds().WriteText(kRecordBuffer, text.substr(0, kRecordLimit));
}

// Bytes on disk: every "\n" is written as CR LF.
int DiskSize(std::string_view text) {
  // "[A,B]\n" is 6 characters with one line feed, so 7 bytes.
  return static_cast<int>(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
}

// The text as it goes to disk, also left in the record buffer: "\n" added
// when missing, then the frame. With `one_line`, a text that would make
// more than one line is refused.
std::optional<std::string> PrepareText(Engine& engine, std::string_view text, int record_id, bool one_line) {
  // The limit applies before the line feed and frame are added. A text of 1024 characters without
  // "\n" becomes 1025, which leaves no room for any frame character.
  if (text.empty() || text.size() > kRecordTextLimit) return std::nullopt;
  std::string prepared(text);
  if (prepared.back() != '\n') prepared.push_back('\n');
  std::optional<std::string> framed = AddRecordFrame(engine, std::move(prepared), record_id);
  if (!framed) return std::nullopt;
  // Checked on the framed text, so a line feed brought in by the frame counts as well.
  if (one_line && (framed->back() != '\n' || framed->find('\n') != framed->size() - 1)) return std::nullopt;
  // From here the buffer holds the new text even if the file operation fails later.
  SetRecordBuffer(engine, *framed);
  return framed;
}

// The offsets [start, end) of record n, end just past its line feed; the
// stream left at end.
std::optional<std::pair<long, long>> FindRecordLine(Engine& engine, uint16_t stream, uint32_t n) {
  long start = SeekRecord(engine, stream, n);
  if (start < 0) return std::nullopt;
  // SeekRecord also accepts the place just past the last record. Nothing ends with a line feed
  // there, so this search is what refuses it, as well as unfinished text at the end of the file.
  terminal::SeekResult line_feed = SearchFileByte(engine, stream, '\n', 1, true);
  if (!line_feed.ok) return std::nullopt;
  return std::pair<long, long>(start, static_cast<long>(line_feed.offset) + 1);
}

// Whether the file has text after its last line feed. Read without the
// store's own open, which would log.
bool EndsInsideLine(Engine& engine, const std::string& file) {
  terminal::Files& files = engine.firmware().files;
  std::optional<int> handle = files.Open(file, terminal::Files::Mode::kRead);
  if (!handle) return false;
  // An empty file has no last byte to seek to, and this initial value then makes it count as
  // ending with a complete line.
  uint8_t last = '\n';
  if (files.Seek(*handle, -1, terminal::Files::Whence::kEnd) >= 0) files.Read(*handle, {&last, 1});
  files.Close(*handle);
  return last != '\n';
}

uint16_t Read(Engine& engine, const Target& target, uint32_t n, bool store) {
  uint16_t stream = OpenDataFile(engine, target.file, "rt", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  // Record 0 is refused only after the open, so a missing file is reported for it too.
  if (n == 0 || SeekRecord(engine, stream, n) < 0) return 0;
  std::optional<std::string> line = ReadFileLine(engine, stream, kRecordTextLimit);
  // A NUL ends the text as the buffer holds it: such a line has no "\n".
  if (!line || line->back() != '\n' || line->find('\0') != std::string::npos) return 0;
  // The buffer must be filled before StoreRecordFields, which takes the fields from it. A failed
  // read leaves the earlier text in place.
  SetRecordBuffer(engine, StripRecordFrame(engine, std::move(*line), target.record_id));
  if (store) StoreRecordFields(engine, target.record_id);
  return kRecordBuffer;
}

int Replace(Engine& engine, const Target& target, uint32_t n, std::string_view text) {
  if (n == 0) return 0;
  std::optional<std::string> prepared = PrepareText(engine, text, target.record_id, true);
  if (!prepared) return 0;
  uint16_t stream = OpenDataFile(engine, target.file, "r+t", false);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  std::optional<std::pair<long, long>> line = FindRecordLine(engine, stream, n);
  if (!line) return 0;
  auto [start, end] = *line;
  long old_size = end - start;
  long new_size = DiskSize(*prepared);
  // Deleting removes bytes in front of the position, so the stream goes to the record's end. Going
  // from "[A,B]" (7 bytes) to "[C]" (5) removes the 2 bytes before the end; equal sizes need no
  // resize.
  if (old_size > new_size) {
    if (SeekFile(engine, stream, end, 0) < 0) return 0;
    if (!ResizeFileAt(engine, stream, static_cast<uint32_t>(old_size - new_size), false).ok) return 0;
  } else if (old_size < new_size) {
    // Growing opens the gap at the record's start. What the gap contains does not matter, since
    // the whole record is written over from there.
    if (SeekFile(engine, stream, start, 0) < 0) return 0;
    if (!ResizeFileAt(engine, stream, static_cast<uint32_t>(new_size - old_size), true).ok) return 0;
  }
  // The resize worked from another position or may have moved the stream, so the start is set
  // again before writing.
  if (SeekFile(engine, stream, start, 0) < 0 || !WriteFileText(engine, stream, *prepared)) return 0;
  return closer.Close() ? static_cast<int>(new_size) : 0;
}

int Insert(Engine& engine, const Target& target, uint32_t n, std::string_view text) {
  if (n == 0) return 0;
  std::optional<std::string> prepared = PrepareText(engine, text, target.record_id, true);
  if (!prepared) return 0;
  uint16_t stream = OpenDataFile(engine, target.file, "r+t", false);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  // The place after the last record is valid here, which is how an insert can add at the end.
  long start = SeekRecord(engine, stream, n);
  if (start < 0) return 0;
  int size = DiskSize(*prepared);
  // Relies on the stream still standing at the start that SeekRecord found.
  if (!ResizeFileAt(engine, stream, static_cast<uint32_t>(size), true).ok) return 0;
  if (SeekFile(engine, stream, start, 0) < 0 || !WriteFileText(engine, stream, *prepared)) return 0;
  return closer.Close() ? size : 0;
}

int Append(Engine& engine, const Target& target, std::string_view text) {
  // Text with inner line feeds is allowed here and simply appends several records.
  std::optional<std::string> prepared = PrepareText(engine, text, target.record_id, false);
  if (!prepared) return 0;
  // Looked up before the open below, because the check opens and closes the file itself.
  bool close_line = !target.file.empty() && EndsInsideLine(engine, target.file);
  uint16_t stream = OpenDataFile(engine, target.file, "at", false);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  if (close_line && !WriteFileText(engine, stream, "\n")) return 0;
  if (!WriteFileText(engine, stream, *prepared)) return 0;
  // The line end added to an unfinished last line is not counted: appending "b" after a bare "a"
  // returns 3, although the file grows by 5 bytes.
  return closer.Close() ? DiskSize(*prepared) : 0;
}

}  // namespace

std::string RecordBufferText(Engine& engine) { return engine.ds().ReadText(kRecordBuffer, kRecordLimit); }

uint16_t CountRecords(Engine& engine, std::string_view file) {
  uint16_t stream = OpenDataFile(engine, file, "rt", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  if (SeekFile(engine, stream, 0, 0) != 0) return 0;
  // Asks for the 65535th line feed, which a smaller file does not have. The search then ends
  // without success but with the number it passed, so only a read failure gives 0, and the count
  // always fits the 16-bit result.
  terminal::SeekResult counted = SearchFileByte(engine, stream, '\n', kRecordCountLimit, true);
  return counted.failed ? 0 : static_cast<uint16_t>(counted.count);
}

uint16_t ReadRecord(Engine& engine, std::string_view file, uint32_t n, bool store) {
  return Read(engine, ByFile(engine, file), n, store);
}

uint16_t ReadRecordByName(Engine& engine, std::string_view record, uint32_t n, bool store) {
  return Read(engine, ByName(engine, record), n, store);
}

int ReplaceRecord(Engine& engine, std::string_view file, uint32_t n, std::string_view text) {
  return Replace(engine, ByFile(engine, file), n, text);
}

int ReplaceRecordByName(Engine& engine, std::string_view record, uint32_t n, std::string_view text) {
  return Replace(engine, ByName(engine, record), n, text);
}

int InsertRecord(Engine& engine, std::string_view file, uint32_t n, std::string_view text) {
  return Insert(engine, ByFile(engine, file), n, text);
}

int InsertRecordByName(Engine& engine, std::string_view record, uint32_t n, std::string_view text) {
  return Insert(engine, ByName(engine, record), n, text);
}

int AppendRecord(Engine& engine, std::string_view file, std::string_view text) {
  return Append(engine, ByFile(engine, file), text);
}

int AppendRecordByName(Engine& engine, std::string_view record, std::string_view text) {
  return Append(engine, ByName(engine, record), text);
}

int DeleteRecord(Engine& engine, std::string_view file, uint32_t n) {
  if (n == 0) return 0;
  uint16_t stream = OpenDataFile(engine, file, "r+t", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  std::optional<std::pair<long, long>> line = FindRecordLine(engine, stream, n);
  // The stream must stand at the record's end, because the delete takes the bytes before it.
  if (!line || SeekFile(engine, stream, line->second, 0) < 0) return 0;
  engine.WriteLog("delete record %u\n", {static_cast<unsigned>(n)});
  bool deleted = ResizeFileAt(engine, stream, static_cast<uint32_t>(line->second - line->first), false).ok;
  // Close comes first so that it runs even when the delete failed.
  return closer.Close() && deleted ? 1 : 0;
}

int DeleteRecordsFrom(Engine& engine, std::string_view file, uint32_t n) {
  if (n == 0) return 0;
  uint16_t stream = OpenDataFile(engine, file, "r+t", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  long start = SeekRecord(engine, stream, n);
  if (start < 0) return 0;
  engine.WriteLog("delete from record %u to end\n", {static_cast<unsigned>(n)});
  // With n one past the last record, only text after the last line feed is cut off: in "a\r\nb", n
  // = 2 cuts at 3.
  bool cut = TruncateFile(engine, stream, static_cast<uint32_t>(start));
  return closer.Close() && cut ? 1 : 0;
}

int DeleteLastRecord(Engine& engine, std::string_view file) {
  uint16_t stream = OpenDataFile(engine, file, "r+t", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  if (SeekFile(engine, stream, 0, 2) < 0) return 0;
  // Searches backward for two line feeds: the last record's own and the one that ends the record
  // before it. In "a,1\r\nb,2\r\nxy" they are at 9 and 4, so the file is cut at 5.
  terminal::SeekResult found = SearchFileByte(engine, stream, '\n', 2, false);
  if (found.failed) return 0;  // a read error is no file without records
  // Stays 0 when just one line feed is found: the only record starts the file, and everything
  // goes.
  uint32_t cut = 0;
  if (found.ok) {
    cut = found.offset + 1;
  } else if (found.count == 0) {
    return 1;  // no line feed: no record to delete
  }
  engine.WriteLog("delete last record\n");
  bool done = TruncateFile(engine, stream, cut);
  return closer.Close() && done ? 1 : 0;
}

}  // namespace engine
