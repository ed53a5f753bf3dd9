// The stream functions of INT 60h: fopen and its kin, character, line and
// block input and output, positions, and the files' names.
#include <string>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

constexpr size_t kModeLimit = 16;

CStreams& Streams(Engine& engine) { return engine.c_runtime().streams(); }

std::string Mode(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kModeLimit); }

void LibClearerr(Engine& engine, LibCall& call) { Streams(engine).ClearError(call.Pointer(0)); }
void LibFclose(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).Close(call.Pointer(0)))); }
void LibFcloseall(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).CloseAll())); }
void LibFeof(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).Eof(call.Pointer(0)))); }
void LibFerror(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).Error(call.Pointer(0)))); }
void LibFlushall(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).FlushAll())); }
void LibRmtmp(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).RemoveTemporaries())); }

void LibFflush(Engine& engine, LibCall& call) {
  uint16_t stream = call.Pointer(0);
  if (stream == 0) {
    Streams(engine).FlushAll();
    call.Return(0);
    return;
  }
  call.Return(static_cast<uint16_t>(Streams(engine).Flush(stream)));
}

void LibFopen(Engine& engine, LibCall& call) {
  call.Return(Streams(engine).Open(ReadCText(engine.ds(), call.Pointer(0)), Mode(engine, call.Pointer(1))));
}

void LibFdopen(Engine& engine, LibCall& call) {
  call.Return(Streams(engine).OpenHandle(call.Int(0), Mode(engine, call.Pointer(1))));
}

void LibFreopen(Engine& engine, LibCall& call) {
  call.Return(Streams(engine).Reopen(ReadCText(engine.ds(), call.Pointer(0)), Mode(engine, call.Pointer(1)),
                                     call.Pointer(2)));
}

void LibFileno(Engine& engine, LibCall& call) {
  auto handle = Streams(engine).Handle(call.Pointer(0));
  call.Return(static_cast<uint16_t>(handle ? *handle : -1));
}

void LibFgetc(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).GetC(call.Pointer(0)))); }
void LibGetchar(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Streams(engine).GetC(kStdin))); }

void LibFputc(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Streams(engine).PutC(call.Int(0), call.Pointer(1))));
}

void LibPutchar(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Streams(engine).PutC(call.Int(0), kStdout)));
}

void LibUngetc(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Streams(engine).UngetC(call.Int(0), call.Pointer(1))));
}


void LibFgets(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(0);
  int size = call.Int(1);
  if (size <= 0 || buffer == 0) {
    call.Return(0);
    return;
  }
  std::optional<std::string> line = std::string();
  size_t limit = std::min<size_t>(static_cast<size_t>(size) - 1, RoomToEnd(buffer) - 1);
  if (limit > 0 && !(line = Streams(engine).GetLine(call.Pointer(2), limit))) {
    call.Return(0);
    return;
  }
  WriteCText(engine.ds(), buffer, *line);
  call.Return(buffer);
}

void LibGets(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(0);
  std::optional<std::string> line;
  if (buffer == 0 || !(line = Streams(engine).GetLine(kStdin, RoomToEnd(buffer)))) {
    call.Return(0);
    return;
  }
  if (!line->empty() && line->back() == '\n') line->pop_back();
  WriteCText(engine.ds(), buffer, *line);
  call.Return(buffer);
}

bool PutText(Engine& engine, uint16_t stream, const std::string& text) {
  return Streams(engine).PutBytes(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void LibFputs(Engine& engine, LibCall& call) {
  bool ok = PutText(engine, call.Pointer(1), ReadCText(engine.ds(), call.Pointer(0)));
  call.Return(static_cast<uint16_t>(ok ? 0 : kEof));
}

void LibPuts(Engine& engine, LibCall& call) {
  bool ok = PutText(engine, kStdout, ReadCText(engine.ds(), call.Pointer(0)) + "\n");
  call.Return(static_cast<uint16_t>(ok ? 0 : kEof));
}

void LibFread(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(0);
  size_t size = call.Word(1);
  size_t total = ClipToSegment(buffer, size * call.Word(2));
  if (size == 0 || buffer == 0) {
    call.Return(0);
    return;
  }
  std::vector<uint8_t> bytes;
  while (bytes.size() < total) {
    int ch = Streams(engine).GetC(call.Pointer(3));
    if (ch == kEof) break;
    bytes.push_back(static_cast<uint8_t>(ch));
  }
  WriteBlock(engine.ds(), buffer, bytes);
  call.Return(static_cast<uint16_t>(bytes.size() / size));
}

void LibFwrite(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(0);
  size_t size = call.Word(1);
  size_t count = size == 0 ? 0 : ClipToSegment(buffer, size * call.Word(2)) / size;
  std::vector<uint8_t> bytes = ReadBlock(engine.ds(), buffer, size * count);
  size_t written = 0;
  while (written < count &&
         Streams(engine).PutBytes(call.Pointer(3), std::span<const uint8_t>(bytes).subspan(written * size, size))) {
    ++written;
  }
  call.Return(static_cast<uint16_t>(written));
}

void LibGetw(Engine& engine, LibCall& call) {
  int low = Streams(engine).GetC(call.Pointer(0));
  int high = low == kEof ? kEof : Streams(engine).GetC(call.Pointer(0));
  call.Return(static_cast<uint16_t>(high == kEof ? kEof : low | high << 8));
}

void LibPutw(Engine& engine, LibCall& call) {
  uint16_t word = call.Word(0);
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  call.Return(Streams(engine).PutBytes(call.Pointer(1), bytes) ? word : static_cast<uint16_t>(kEof));
}

void LibFseek(Engine& engine, LibCall& call) {
  long offset = static_cast<int32_t>(call.Long(1));
  call.Return(static_cast<uint16_t>(Streams(engine).Seek(call.Pointer(0), offset, call.Int(2))));
}

void LibFtell(Engine& engine, LibCall& call) {
  call.ReturnLong(static_cast<uint32_t>(Streams(engine).Tell(call.Pointer(0))));
}

void LibRewind(Engine& engine, LibCall& call) {
  Streams(engine).Seek(call.Pointer(0), 0, 0);
  Streams(engine).ClearError(call.Pointer(0));
}

void LibFgetpos(Engine& engine, LibCall& call) {
  long position = Streams(engine).Tell(call.Pointer(0));
  uint16_t target = call.Pointer(1);
  if (position < 0 || target == 0) {
    call.Return(static_cast<uint16_t>(-1));
    return;
  }
  engine.ds().SetDword(target, static_cast<uint32_t>(position));
  call.Return(0);
}

void LibFsetpos(Engine& engine, LibCall& call) {
  uint16_t source = call.Pointer(1);
  long position = source == 0 ? -1 : static_cast<int32_t>(engine.ds().Dword(source));
  call.Return(static_cast<uint16_t>(position < 0 ? -1 : Streams(engine).Seek(call.Pointer(0), position, 0)));
}

void LibRemove(Engine& engine, LibCall& call) {
  bool ok = engine.firmware().files.Remove(ReadCText(engine.ds(), call.Pointer(0)));
  if (!ok) engine.c_runtime().error() = kENOENT;
  call.Return(static_cast<uint16_t>(ok ? 0 : -1));
}

void LibRename(Engine& engine, LibCall& call) {
  terminal::Files& files = engine.firmware().files;
  std::string from = ReadCText(engine.ds(), call.Pointer(0));
  std::string to = ReadCText(engine.ds(), call.Pointer(1));
  bool ok = files.Rename(from, to);
  if (!ok) engine.c_runtime().error() = files.Exists(from) ? kEACCES : kENOENT;
  call.Return(static_cast<uint16_t>(ok ? 0 : -1));
}

void LibTmpnam(Engine& engine, LibCall& call) {
  uint16_t buffer = call.Pointer(0) != 0 ? call.Pointer(0) : kTmpNameBuffer;
  std::string name = NextTemporaryName(engine);
  if (name.empty()) {
    call.Return(0);
    return;
  }
  WriteCText(engine.ds(), buffer, name);
  call.Return(buffer);
}

void LibTmpfile(Engine& engine, LibCall& call) {
  std::string name = NextTemporaryName(engine);
  call.Return(name.empty() ? 0 : Streams(engine).OpenTemporary(name));
}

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

void LibPerror(Engine& engine, LibCall& call) {
  std::string text = ReadCText(engine.ds(), call.Pointer(0));
  if (!text.empty()) text += ": ";
  PutText(engine, kStderr, text + ErrorText(engine.c_runtime().error()) + "\n");
}

}  // namespace

void BindCStdioFunctions(LibBindings& bindings) {
  bindings.Bind("clearerr", LibClearerr);
  bindings.Bind("fclose", LibFclose);
  bindings.Bind("fcloseall", LibFcloseall);
  bindings.Bind("fdopen", LibFdopen);
  bindings.Bind("feof", LibFeof);
  bindings.Bind("ferror", LibFerror);
  bindings.Bind("fflush", LibFflush);
  bindings.Bind("fgetc", LibFgetc);
  bindings.Bind("getc", LibFgetc);
  bindings.Bind("fgetpos", LibFgetpos);
  bindings.Bind("fgets", LibFgets);
  bindings.Bind("fileno", LibFileno);
  bindings.Bind("flushall", LibFlushall);
  bindings.Bind("fopen", LibFopen);
  bindings.Bind("fputc", LibFputc);
  bindings.Bind("putc", LibFputc);
  bindings.Bind("fputs", LibFputs);
  bindings.Bind("fread", LibFread);
  bindings.Bind("freopen", LibFreopen);
  bindings.Bind("fseek", LibFseek);
  bindings.Bind("fsetpos", LibFsetpos);
  bindings.Bind("ftell", LibFtell);
  bindings.Bind("fwrite", LibFwrite);
  bindings.Bind("remove", LibRemove);
  bindings.Bind("rename", LibRename);
  bindings.Bind("getchar", LibGetchar);
  bindings.Bind("gets", LibGets);
  bindings.Bind("getw", LibGetw);
  bindings.Bind("perror", LibPerror);
  bindings.Bind("putchar", LibPutchar);
  bindings.Bind("puts", LibPuts);
  bindings.Bind("putw", LibPutw);
  bindings.Bind("rewind", LibRewind);
  bindings.Bind("rmtmp", LibRmtmp);
  bindings.Bind("tmpfile", LibTmpfile);
  bindings.Bind("tmpnam", LibTmpnam);
  bindings.Bind("ungetc", LibUngetc);
}

}  // namespace engine
