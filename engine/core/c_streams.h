// The C run time's streams: the FILE structures that job code holds
// pointers to, each backed by a DOS handle (or a console device) and a
// buffer.
//
// A `FILE *` is the offset of an 8-byte structure in the stream table of the
// run-time data area; only the table's own structures of live streams are
// streams, so a made-up pointer fails like a closed stream (EOF, -1, null)
// and never reaches the host. The structure holds the flag byte and the
// handle as the 16-bit C library keeps them (offsets +6 and +7); the buffer
// and positions live here, where job code cannot break them.
//
// Text streams write "\n" as CR LF and read CR LF as "\n"; binary streams
// pass every byte. Every position (ftell, fseek, fgetpos) is the raw byte
// offset in the file. Slots 0 to 4 are stdin (the keypad, a line at a time
// with echo), stdout and stderr (the console), stdaux and stdprn (nothing).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_segment.h"
#include "terminal/firmware/console.h"
#include "terminal/firmware/files.h"
#include "terminal/firmware/memory.h"

namespace engine {

inline constexpr int kEof = -1;
inline constexpr uint16_t kStreamTable = kRunTimeData;
inline constexpr uint16_t kStreamSize = 8;
inline constexpr int kStreamCount = 20;
inline constexpr int kStandardStreams = 5;
inline constexpr uint16_t kStdin = kStreamTable;
inline constexpr uint16_t kStdout = kStreamTable + kStreamSize;
inline constexpr uint16_t kStderr = kStreamTable + 2 * kStreamSize;

// errno values of the 16-bit C library.
inline constexpr int kENOENT = 2, kEBADF = 9, kENOMEM = 12, kEACCES = 13, kEEXIST = 17, kEINVAL = 22,
                     kEMFILE = 24, kENOSPC = 28;

class CStreams {
 public:
  // `error` is the run time's errno, set by failing operations.
  CStreams(terminal::Files& files, terminal::Console& console, terminal::SegmentView ds, int& error);
  // Closes the host handles of open streams without flushing (an abandoned run).
  ~CStreams();
  CStreams(const CStreams&) = delete;
  CStreams& operator=(const CStreams&) = delete;

  // fopen: the stream pointer, or 0 (errno set).
  uint16_t Open(std::string_view name, std::string_view mode);
  // fdopen: a stream on an open handle, or 0.
  uint16_t OpenHandle(int handle, std::string_view mode);
  // freopen: closes `stream`, then opens `name` in its slot; 0 on failure.
  uint16_t Reopen(std::string_view name, std::string_view mode, uint16_t stream);
  // tmpfile's stream ("w+b"), removed when it is closed.
  uint16_t OpenTemporary(const std::string& name);
  // fclose: 0, or EOF when the stream is not live or its data cannot be written.
  int Close(uint16_t stream);
  // fcloseall: the number of file streams closed (the standard ones stay).
  int CloseAll();
  // rmtmp: closes and removes the temporary streams; their number.
  int RemoveTemporaries();
  // The end of the program: flushes (when asked), closes every stream and
  // removes the temporary files.
  void EndProgram(bool flush);

  bool IsLive(uint16_t stream) const { return Find(stream) != nullptr; }
  // The DOS handle beneath a live stream (fileno).
  std::optional<int> Handle(uint16_t stream) const;

  // fflush: writes pending data and drops read-ahead, so that the handle's
  // position is the stream's. 0, or EOF on failure. The record store calls
  // it before it uses the seek services on the handle.
  int Flush(uint16_t stream);
  // flushall: flushes every stream; the number of open streams.
  int FlushAll();

  // Bytes in and out, with the text translation. GetC gives 0 to 255 or EOF.
  int GetC(uint16_t stream);
  // One line of at most `limit` characters, its "\n" kept; nullopt at the
  // end of the input before any character.
  std::optional<std::string> GetLine(uint16_t stream, size_t limit);
  int UngetC(int ch, uint16_t stream);
  int PutC(int ch, uint16_t stream);
  // Writes all of `data`; false at the first failure.
  bool PutBytes(uint16_t stream, std::span<const uint8_t> data);

  // fseek (origin 0 start, 1 current, 2 end): 0, or -1. Drops buffered
  // data, clears end of file and any pushed-back byte.
  int Seek(uint16_t stream, long offset, int origin);
  // ftell: the raw position, or -1.
  long Tell(uint16_t stream);

  int Eof(uint16_t stream) const;
  int Error(uint16_t stream) const;
  void ClearError(uint16_t stream);

 private:
  enum class Device { kFile, kKeypad, kConsole, kNull };
  enum class Phase { kIdle, kReading, kWriting };
  struct Stream {
    bool live = false;
    Device device = Device::kFile;
    int handle = -1;
    bool readable = false, writable = false, append = false, text = true;
    bool eof = false, error = false;
    bool temporary = false;
    std::string temporary_name;
    Phase phase = Phase::kIdle;
    std::vector<uint8_t> buffer;
    long base = 0;      // file offset of buffer[0]
    size_t length = 0;  // bytes read into the buffer, or bytes waiting to be written
    size_t next = 0;    // next byte to read
    int pushed = -1;    // the byte of ungetc
  };

  Stream* Find(uint16_t stream);
  const Stream* Find(uint16_t stream) const;
  uint16_t Pointer(size_t slot) const { return static_cast<uint16_t>(kStreamTable + slot * kStreamSize); }
  // Opens into `slot`; false with errno set.
  bool OpenInto(size_t slot, std::string_view name, std::string_view mode);
  bool Attach(size_t slot, int handle, std::string_view mode);
  std::optional<size_t> FreeSlot();
  // False when the handle's close could not finish its change.
  bool Release(size_t slot);
  // The structure in the segment mirrors the stream's flags and handle.
  void Mirror(size_t slot);

  int GetRaw(Stream& s);
  int PeekRaw(Stream& s);
  bool PutRaw(Stream& s, uint8_t byte);
  bool Fill(Stream& s);
  bool WritePending(Stream& s);
  // Leaves the handle at the stream's position with nothing buffered.
  bool Sync(Stream& s);
  long Position(const Stream& s) const;
  int ReadKeypad();

  terminal::Files& files_;
  terminal::Console& console_;
  terminal::SegmentView ds_;
  int& error_;
  std::array<Stream, kStreamCount> streams_;
  std::string keypad_line_;  // the rest of the last line typed on the keypad
};

}  // namespace engine
