// Data files as streams of the C run time, and the terminal's seek services
// on the handle beneath a stream.
//
// Every service here flushes the stream first, so that the handle's position
// is the stream's, and afterwards sets the stream to the position that the
// service leaves, so that the next read or write of the stream starts there.
// A stream that is not live fails every operation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/firmware/files.h"

namespace engine {

class Engine;

// Opens a data file for the record store and for job code:
//   a null or empty name takes the default record definition's file
//   ("\ndefault record not defined" on the screen when there is none);
//   `record_id` (when given) receives GetRecordIDByFile of the name;
//   an update mode ("?+...") keeps an existing file ('w' becomes 'r') and
//   creates a missing one ('r' becomes 'w');
//   with `must_exist`, a missing file shows standard message 18 and the
//   name and waits for a key.
// The log shows the name, the mode and whether the file exists. Returns the
// stream, 0 on failure.
uint16_t OpenDataFile(Engine& engine, std::string_view name, std::string_view mode, bool must_exist,
                      int* record_id = nullptr);

// Closes a stream when it goes out of scope.
class StreamCloser {
 public:
  StreamCloser(Engine& engine, uint16_t stream) : engine_(engine), stream_(stream) {}
  ~StreamCloser();
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  // Closes now; false when pending data could not be written.
  bool Close();

 private:
  Engine& engine_;
  uint16_t stream_;
};

// Moves the stream (origin 0 start, 1 current, 2 end): the new position, -1.
long SeekFile(Engine& engine, uint16_t stream, long offset, int origin);
// The byte search (count-th occurrence, forward from the position or
// backward from the byte before it).
terminal::SeekResult SearchFileByte(Engine& engine, uint16_t stream, uint8_t byte, uint32_t count, bool forward);
// The field search with a pattern as BuildFieldPattern makes it.
terminal::SeekResult SearchFileField(Engine& engine, uint16_t stream, std::span<const uint8_t> pattern,
                                     uint8_t field, uint8_t fields, bool forward);
// Inserts `count` bytes at the position, or deletes the `count` bytes
// before it.
terminal::SeekResult ResizeFileAt(Engine& engine, uint16_t stream, uint32_t count, bool insert);
// The file ends at `position`; the stream is left there.
bool TruncateFile(Engine& engine, uint16_t stream, uint32_t position);

// The offset of record n (after the (n - 1)-th line feed), the stream left
// there; 0 for n of 0 or 1; -1 when the file has fewer records.
long SeekRecord(Engine& engine, uint16_t stream, uint32_t n);

// Writes `text` through the stream ("\n" as CR LF) and flushes it.
bool WriteFileText(Engine& engine, uint16_t stream, std::string_view text);
// One line of at most `limit` characters ("\n" included when it comes
// first), as fgets reads it; nullopt at the end of the file.
std::optional<std::string> ReadFileLine(Engine& engine, uint16_t stream, size_t limit);

}  // namespace engine
