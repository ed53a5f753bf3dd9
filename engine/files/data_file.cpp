/*
 * Opens data files as numbered C run-time streams and joins the streams' buffered reading and
 * writing to the firmware's searches and resizes, which work on the handle beneath. Those firmware
 * calls go through OnHandle, while plain seeks, text writes and line reads use the stream table
 * alone. Stream 0 means no stream: OpenDataFile returns it on failure and StreamCloser skips it.
 */
#include "engine/files/data_file.h"

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/files/record_defs.h"

namespace engine {
namespace {

constexpr size_t kModeLimit = 7;

CStreams& Streams(Engine& engine) { return engine.c_runtime().streams(); }

// Flushes the stream and runs `service` on its handle, then sets the stream
// to where the service left the handle.
template <typename Service>
terminal::SeekResult OnHandle(Engine& engine, uint16_t stream, Service service) {
  CStreams& streams = Streams(engine);
  std::optional<int> handle = streams.Handle(stream);
  // A failed flush stops here with a default result, so the service does not run on a file that
  // lacks the stream's pending data.
  if (!handle || streams.Flush(stream) != 0) return {};
  terminal::SeekResult result = service(engine.firmware().files, *handle);
  streams.Seek(stream, static_cast<long>(result.position), 0);
  return result;
}

}  // namespace

uint16_t OpenDataFile(Engine& engine, std::string_view name, std::string_view mode, bool must_exist,
                      int* record_id) {
  if (record_id != nullptr) *record_id = 0;
  std::string file(name);
  if (file.empty()) {
    int id = GetDefaultRecordID(engine);
    if (id != 0) file = LoadRecordDef(engine, id).file;
    if (file.empty()) {
      engine.Print("\ndefault record not defined");
      return 0;
    }
  }
  // Set before the existence check, so a caller that gets 0 for a missing file still learns the
  // record id.
  if (record_id != nullptr) *record_id = GetRecordIDByFile(engine, file);
  std::string open_mode(mode.substr(0, kModeLimit));
  engine.WriteLog("open file [%s], mode = [%s]\n", {file, open_mode});
  bool exists = engine.firmware().files.Exists(file);
  engine.WriteLog("file exists = %d\n", {exists ? 1 : 0});
  // On an existing file "w+b" becomes "r+b", because 'w' would empty it; on a missing file "r+b"
  // becomes "w+b", because 'r' would fail. Only a '+' in second place counts, so "wb+" goes
  // through as it is.
  if (open_mode.size() >= 2 && open_mode[1] == '+') {
    if (open_mode[0] == 'w' && exists) open_mode[0] = 'r';
    else if (open_mode[0] == 'r' && !exists) open_mode[0] = 'w';
  }
  if (must_exist && !exists) {
    engine.WriteLog("open exist, file not found\n");
    engine.Print("\n" + JobMessage(engine, kMessageFileNotFound) + "\n" + file + "\n");
    engine.GetKey();
    return 0;
  }
  return Streams(engine).Open(file, open_mode);
}

StreamCloser::~StreamCloser() { Close(); }

bool StreamCloser::Close() {
  if (stream_ == 0) return true;
  uint16_t stream = stream_;
  // Cleared before the close, so that the destructor after an explicit Close does not close the
  // same number again.
  stream_ = 0;
  return Streams(engine_).Close(stream) == 0;
}

long SeekFile(Engine& engine, uint16_t stream, long offset, int origin) {
  CStreams& streams = Streams(engine);
  if (streams.Seek(stream, offset, origin) != 0) return -1;
  return streams.Tell(stream);
}

terminal::SeekResult SearchFileByte(Engine& engine, uint16_t stream, uint8_t byte, uint32_t count, bool forward) {
  return OnHandle(engine, stream, [&](terminal::Files& files, int handle) {
    return files.SearchByte(handle, byte, count, forward);
  });
}

terminal::SeekResult SearchFileField(Engine& engine, uint16_t stream, std::span<const uint8_t> pattern,
                                     uint8_t field, uint8_t fields, bool forward) {
  return OnHandle(engine, stream, [&](terminal::Files& files, int handle) {
    return files.SearchField(handle, pattern, field, fields, forward);
  });
}

terminal::SeekResult ResizeFileAt(Engine& engine, uint16_t stream, uint32_t count, bool insert) {
  return OnHandle(engine, stream, [&](terminal::Files& files, int handle) {
    return insert ? files.InsertBytes(handle, count) : files.DeleteBytes(handle, count);
  });
}

bool TruncateFile(Engine& engine, uint16_t stream, uint32_t position) {
  terminal::SeekResult result = OnHandle(engine, stream, [&](terminal::Files& files, int handle) {
    // Resize reports success only, so the position that OnHandle then seeks to is filled in here.
    terminal::SeekResult done;
    done.ok = files.Resize(handle, position);
    done.position = position;
    return done;
  });
  return result.ok;
}

long SeekRecord(Engine& engine, uint16_t stream, uint32_t n) {
  if (SeekFile(engine, stream, 0, 0) != 0) return -1;
  if (n <= 1) return 0;
  // For n = 3 in "a\r\nb\r\nc\r\n" the second line feed is at offset 5, so the record starts at 6.
  // The search runs from the current position, hence the rewind above.
  terminal::SeekResult found = SearchFileByte(engine, stream, '\n', n - 1, true);
  if (!found.ok) return -1;
  return SeekFile(engine, stream, static_cast<long>(found.offset) + 1, 0);
}

bool WriteFileText(Engine& engine, uint16_t stream, std::string_view text) {
  CStreams& streams = Streams(engine);
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return streams.PutBytes(stream, bytes) && streams.Flush(stream) == 0;
}

std::optional<std::string> ReadFileLine(Engine& engine, uint16_t stream, size_t limit) {
  return Streams(engine).GetLine(stream, limit);
}

}  // namespace engine
