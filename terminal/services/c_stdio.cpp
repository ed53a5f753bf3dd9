// The stream functions of INT 60h: fopen and its kin, character, line and
// block input and output, positions, and the files' names.
#include <string>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// Longest piece of a mode text that is read from the data segment, so a mode string without its
// zero byte cannot pull in the whole segment.
constexpr size_t kModeLimit = 16;

// Fetches the one stream table kept in the run time's state. The functions here hold no stream
// data of their own; a stream is just the 16-bit value the program passes in.
CStreams& Streams(Engine& engine) { return engine.c_runtime().streams(); }

std::string Mode(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kModeLimit); }

void LibClearerr(Engine& engine, uint16_t stream) { Streams(engine).ClearError(stream); }
int16_t LibFclose(Engine& engine, uint16_t stream) { return static_cast<uint16_t>(Streams(engine).Close(stream)); }
int16_t LibFcloseall(Engine& engine) { return static_cast<uint16_t>(Streams(engine).CloseAll()); }
int16_t LibFeof(Engine& engine, uint16_t stream) { return static_cast<uint16_t>(Streams(engine).Eof(stream)); }
int16_t LibFerror(Engine& engine, uint16_t stream) { return static_cast<uint16_t>(Streams(engine).Error(stream)); }
int16_t LibFlushall(Engine& engine) { return static_cast<uint16_t>(Streams(engine).FlushAll()); }
int16_t LibRmtmp(Engine& engine) { return static_cast<uint16_t>(Streams(engine).RemoveTemporaries()); }

// Stream 0 means every stream. FlushAll's own result, which LibFlushall hands to the program, is
// dropped here and 0 is returned, because fflush reports success as 0.
int16_t LibFflush(Engine& engine, uint16_t stream) {
  if (stream == 0) {
    Streams(engine).FlushAll();
    return 0;
  }
  return Streams(engine).Flush(stream);
}

uint16_t LibFopen(Engine& engine, uint16_t path, uint16_t mode) {
  return Streams(engine).Open(ReadCText(engine.ds(), path), Mode(engine, mode));
}

uint16_t LibFdopen(Engine& engine, int16_t handle, uint16_t mode) {
  return Streams(engine).OpenHandle(handle, Mode(engine, mode));
}

uint16_t LibFreopen(Engine& engine, uint16_t path, uint16_t mode, uint16_t stream) {
  return Streams(engine).Reopen(ReadCText(engine.ds(), path), Mode(engine, mode),
                                     stream);
}

// A stream without a handle gives -1; handle 0 is a valid answer, so test the optional and not its
// value.
int16_t LibFileno(Engine& engine, uint16_t stream) {
  auto handle = Streams(engine).Handle(stream);
  return handle ? *handle : -1;
}

// GetC's int is narrowed without sign extension of the character: byte 0xFF comes back as 255 and
// stays distinct from kEof.
int16_t LibFgetc(Engine& engine, uint16_t stream) { return static_cast<uint16_t>(Streams(engine).GetC(stream)); }
int16_t LibGetchar(Engine& engine) { return static_cast<uint16_t>(Streams(engine).GetC(kStdin)); }

int16_t LibFputc(Engine& engine, int16_t ch, uint16_t stream) {
  return Streams(engine).PutC(ch, stream);
}

int16_t LibPutchar(Engine& engine, int16_t ch) {
  return Streams(engine).PutC(ch, kStdout);
}

int16_t LibUngetc(Engine& engine, int16_t ch, uint16_t stream) {
  return Streams(engine).UngetC(ch, stream);
}

// Reads at most size - 1 bytes, keeps the newline if one was read, and returns the buffer, or 0
// when nothing could be read.
uint16_t LibFgets(Engine& engine, uint16_t buffer, int16_t size, uint16_t stream) {
  if (size <= 0 || buffer == 0) {
    return 0;
  }
  // Starts as an empty text, not as an empty optional, so that size 1 skips the read below and
  // still writes a lone zero byte.
  std::optional<std::string> line = std::string();
  // Both bounds leave a byte for the terminating zero. With size 80 at offset 0xFFF0, 16 bytes
  // remain in the segment and the limit is 15.
  size_t limit = std::min<size_t>(static_cast<size_t>(size) - 1, RoomToEnd(buffer) - 1);
  if (limit > 0 && !(line = Streams(engine).GetLine(stream, limit))) {
    return 0;
  }
  WriteCText(engine.ds(), buffer, *line);
  return buffer;
}

// The program gives no size, so the end of the segment is the bound. The buffer is tested first,
// so a call with buffer 0 consumes no input.
uint16_t LibGets(Engine& engine, uint16_t buffer) {
  std::optional<std::string> line;
  if (buffer == 0 || !(line = Streams(engine).GetLine(kStdin, RoomToEnd(buffer)))) {
    return 0;
  }
  // Unlike fgets, gets drops the newline. A last line that ends without one is left whole.
  if (!line->empty() && line->back() == '\n') line->pop_back();
  WriteCText(engine.ds(), buffer, *line);
  return buffer;
}

// Writes a text without its zero byte; true means that PutBytes succeeded. The span only borrows
// the string's bytes, which the caller keeps alive for the call.
bool PutText(Engine& engine, uint16_t stream, const std::string& text) {
  return Streams(engine).PutBytes(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int16_t LibFputs(Engine& engine, uint16_t text, uint16_t stream) {
  bool ok = PutText(engine, stream, ReadCText(engine.ds(), text));
  return ok ? 0 : kEof;
}

// The newline joins the text before the write, so both go out in a single PutBytes call. LibFputs
// adds none.
int16_t LibPuts(Engine& engine, uint16_t text) {
  bool ok = PutText(engine, kStdout, ReadCText(engine.ds(), text) + "\n");
  return ok ? 0 : kEof;
}

// Returns whole items but stores every byte read. With size 4, count 3 and 10 bytes left in the
// file, 10 bytes reach the buffer and the result is 2.
uint16_t LibFread(Engine& engine, uint16_t buffer, uint16_t size, uint16_t count, uint16_t stream) {
  // The product is taken in size_t, as 0x200 * 0x100 would already be 0 in 16 bits. Clipping then
  // keeps the block inside the segment.
  size_t total = ClipToSegment(buffer, size_t{size} * count);
  // Tested before any byte is consumed; size 0 would also divide by zero at the end.
  if (size == 0 || buffer == 0) {
    return 0;
  }
  std::vector<uint8_t> bytes;
  while (bytes.size() < total) {
    int ch = Streams(engine).GetC(stream);
    if (ch == kEof) break;
    bytes.push_back(static_cast<uint8_t>(ch));
  }
  WriteBlock(engine.ds(), buffer, bytes);
  return static_cast<uint16_t>(bytes.size() / size);
}

uint16_t LibFwrite(Engine& engine, uint16_t buffer, uint16_t size, uint16_t count, uint16_t stream) {
  // Whole items only, as far as the segment holds them.
  size_t items = size == 0 ? 0 : ClipToSegment(buffer, size_t{size} * count) / size;
  // For size 4 at offset 0xFFF6 only 10 bytes remain, so two items are read however large count
  // is.
  std::vector<uint8_t> bytes = ReadBlock(engine.ds(), buffer, size * items);
  size_t written = 0;
  // Each item is written by its own call, and the first failure ends the loop, so the result
  // counts the items before it.
  while (written < items &&
         Streams(engine).PutBytes(stream, std::span<const uint8_t>(bytes).subspan(written * size, size))) {
    ++written;
  }
  return static_cast<uint16_t>(written);
}

// Low byte first: 0x34 then 0x12 gives 0x1234. If the first read fails the second is skipped, and
// a lone last byte is consumed but yields kEof.
int16_t LibGetw(Engine& engine, uint16_t stream) {
  int low = Streams(engine).GetC(stream);
  int high = low == kEof ? kEof : Streams(engine).GetC(stream);
  return high == kEof ? kEof : low | high << 8;
}

// The counterpart of LibGetw: 0x1234 goes out as 0x34, 0x12. Success returns the word itself.
int16_t LibPutw(Engine& engine, int16_t value, uint16_t stream) {
  uint16_t word = static_cast<uint16_t>(value);
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  return Streams(engine).PutBytes(stream, bytes) ? word : static_cast<uint16_t>(kEof);
}

int16_t LibFseek(Engine& engine, uint16_t stream, int32_t offset, int16_t origin) {
  return Streams(engine).Seek(stream, offset, origin);
}

int32_t LibFtell(Engine& engine, uint16_t stream) {
  return Streams(engine).Tell(stream);
}

// The error is cleared after the seek, so one raised by the seek itself does not survive. Its
// result is dropped, as rewind returns nothing.
void LibRewind(Engine& engine, uint16_t stream) {
  Streams(engine).Seek(stream, 0, 0);
  Streams(engine).ClearError(stream);
}

// The position is stored as a 32-bit value, the form LibFsetpos reads back. On failure the target
// stays untouched.
int16_t LibFgetpos(Engine& engine, uint16_t stream, uint16_t target) {
  long position = Streams(engine).Tell(stream);
  if (position < 0 || target == 0) {
    return -1;
  }
  engine.ds().SetDword(target, static_cast<uint32_t>(position));
  return 0;
}

int16_t LibFsetpos(Engine& engine, uint16_t stream, uint16_t source) {
  // The dword is read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused below, the same
  // way as source 0.
  long position = source == 0 ? -1 : static_cast<int32_t>(engine.ds().Dword(source));
  return position < 0 ? -1 : Streams(engine).Seek(stream, position, 0);
}

int16_t LibRemove(Engine& engine, uint16_t path) {
  bool ok = engine.firmware().files.Remove(ReadCText(engine.ds(), path));
  // The error number is set only on failure; a success leaves the earlier one in place, as C
  // programs expect.
  if (!ok) engine.c_runtime().error() = kENOENT;
  return ok ? 0 : -1;
}

int16_t LibRename(Engine& engine, uint16_t old_path, uint16_t new_path) {
  terminal::Files& files = engine.firmware().files;
  std::string from = ReadCText(engine.ds(), old_path);
  std::string to = ReadCText(engine.ds(), new_path);
  bool ok = files.Rename(from, to);
  // The cause is worked out afterwards: if the old name still exists the rename was denied,
  // otherwise there was nothing to rename.
  if (!ok) engine.c_runtime().error() = files.Exists(from) ? kEACCES : kENOENT;
  return ok ? 0 : -1;
}

// With buffer 0 the name goes to a fixed place, so the next such call overwrites it. An empty name
// means none could be made: 0 is returned and nothing is written.
uint16_t LibTmpnam(Engine& engine, uint16_t buffer_at) {
  uint16_t buffer = buffer_at != 0 ? buffer_at : kTmpNameBuffer;
  std::string name = NextTemporaryName(engine);
  if (name.empty()) {
    return 0;
  }
  WriteCText(engine.ds(), buffer, name);
  return buffer;
}

uint16_t LibTmpfile(Engine& engine) {
  std::string name = NextTemporaryName(engine);
  return name.empty() ? 0 : Streams(engine).OpenTemporary(name);
}

// The results are string literals, valid for the whole run and never to be freed. Numbers without
// a case share the default text.
const char* ErrorText(int error) {
  switch (error) {
    case 0: return "Error 0";
    case kENOENT: return "No such file or directory";
    case kEBADF: return "Bad file number";
    case kENOMEM: return "Not enough core";
    case kEACCES: return "Permission denied";
    case kEEXIST: return "File exists";
    case kEINVAL: return "Invalid argument";
    case kEMFILE: return "Too many open files";
    case kENOSPC: return "No space left on device";
    default: return "Unknown error";
  }
}

// Prints "name: Permission denied" and a newline on the error stream, or just the message when the
// text is empty. The number is the one LibRemove and LibRename set.
void LibPerror(Engine& engine, uint16_t text_at) {
  std::string text = ReadCText(engine.ds(), text_at);
  if (!text.empty()) text += ": ";
  PutText(engine, kStderr, text + ErrorText(engine.c_runtime().error()) + "\n");
}

}  // namespace

// Ties the C names to the functions above. getc shares LibFgetc and putc shares LibFputc, so a
// change to either function affects both names.
void BindCStdioFunctions(LibBindings& bindings) {
  bindings.Bind<LibClearerr>("clearerr");
  bindings.Bind<LibFclose>("fclose");
  bindings.Bind<LibFcloseall>("fcloseall");
  bindings.Bind<LibFdopen>("fdopen");
  bindings.Bind<LibFeof>("feof");
  bindings.Bind<LibFerror>("ferror");
  bindings.Bind<LibFflush>("fflush");
  bindings.Bind<LibFgetc>("fgetc");
  bindings.Bind<LibFgetc>("getc");
  bindings.Bind<LibFgetpos>("fgetpos");
  bindings.Bind<LibFgets>("fgets");
  bindings.Bind<LibFileno>("fileno");
  bindings.Bind<LibFlushall>("flushall");
  bindings.Bind<LibFopen>("fopen");
  bindings.Bind<LibFputc>("fputc");
  bindings.Bind<LibFputc>("putc");
  bindings.Bind<LibFputs>("fputs");
  bindings.Bind<LibFread>("fread");
  bindings.Bind<LibFreopen>("freopen");
  bindings.Bind<LibFseek>("fseek");
  bindings.Bind<LibFsetpos>("fsetpos");
  bindings.Bind<LibFtell>("ftell");
  bindings.Bind<LibFwrite>("fwrite");
  bindings.Bind<LibRemove>("remove");
  bindings.Bind<LibRename>("rename");
  bindings.Bind<LibGetchar>("getchar");
  bindings.Bind<LibGets>("gets");
  bindings.Bind<LibGetw>("getw");
  bindings.Bind<LibPerror>("perror");
  bindings.Bind<LibPutchar>("putchar");
  bindings.Bind<LibPuts>("puts");
  bindings.Bind<LibPutw>("putw");
  bindings.Bind<LibRewind>("rewind");
  bindings.Bind<LibRmtmp>("rmtmp");
  bindings.Bind<LibTmpfile>("tmpfile");
  bindings.Bind<LibTmpnam>("tmpnam");
  bindings.Bind<LibUngetc>("ungetc");
}

}  // namespace engine
