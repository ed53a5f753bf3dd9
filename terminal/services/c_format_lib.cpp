// The printf and scanf families of INT 60h. The variadic ones read their
// arguments from the job's stack after the fixed ones; the v-forms take a
// va_list, a near pointer to arguments laid out the same way.
#include <string>

#include "engine/core/engine.h"
#include "terminal/services/c_format.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// Serves the variadic calls and the v-forms alike: both hand in the offset of an argument list in
// the job's data segment, and only its origin differs.
std::string Format(Engine& engine, uint16_t format, uint16_t args_offset) {
  StackArgs args(engine.ds(), args_offset);
  return FormatC(engine.ds(), ReadCText(engine.ds(), format), args);
}

// The count of characters written, or -1.
int16_t Put(Engine& engine, uint16_t stream, const std::string& text) {
  bool ok = engine.c_runtime().streams().PutBytes(
      stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return static_cast<int16_t>(ok ? static_cast<int>(text.size()) : -1);
}

// A null buffer gives -1 and stores no text. The text is formatted before this call, so a %n in
// the format has already stored its count by then.
int16_t Store(Engine& engine, uint16_t buffer, const std::string& text) {
  if (buffer == 0) return -1;
  return static_cast<int16_t>(WriteCText(engine.ds(), buffer, text));
}

// _snprintf: at most `count` characters; the zero byte only when it fits,
// and -1 when the text was cut.
int16_t StoreCounted(Engine& engine, uint16_t buffer, uint16_t count, const std::string& text) {
  // A null buffer leaves no room, so the result is -1 unless the text is empty. With a count of 5,
  // "abc-7" fills the room and returns 5 without a zero byte; with 3, "abc" is stored and the
  // result is -1.
  size_t room = buffer == 0 ? 0 : ClipToSegment(buffer, count);
  size_t length = std::min(text.size(), room);
  WriteBlock(engine.ds(), buffer, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), length));
  if (text.size() < room) engine.ds().SetByte(static_cast<uint16_t>(buffer + text.size()), 0);
  return static_cast<int16_t>(text.size() <= room ? static_cast<int>(text.size()) : -1);
}

// The variadic forms read their arguments after the fixed ones; the v forms
// get a va_list, a near pointer to them.
void LibPrintf(Engine& engine, LibCall& call) {
  // The cast to uint16_t hands the result over as a plain word, so a failed write returns 0xFFFF.
  call.Return(static_cast<uint16_t>(Put(engine, kStdout, Format(engine, call.Pointer(0), call.VarArgs()))));
}

int16_t LibVprintf(Engine& engine, uint16_t format, uint16_t args) {
  return Put(engine, kStdout, Format(engine, format, args));
}

void LibFprintf(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Put(engine, call.Pointer(0), Format(engine, call.Pointer(1), call.VarArgs()))));
}

int16_t LibVfprintf(Engine& engine, uint16_t stream, uint16_t format, uint16_t args) {
  return Put(engine, stream, Format(engine, format, args));
}

void LibSprintf(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Store(engine, call.Pointer(0), Format(engine, call.Pointer(1), call.VarArgs()))));
}

int16_t LibVsprintf(Engine& engine, uint16_t buffer, uint16_t format, uint16_t args) {
  return Store(engine, buffer, Format(engine, format, args));
}

void LibSnprintf(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      StoreCounted(engine, call.Pointer(0), call.Word(1), Format(engine, call.Pointer(2), call.VarArgs()))));
}

int16_t LibVsnprintf(Engine& engine, uint16_t buffer, uint16_t count, uint16_t format, uint16_t args) {
  return StoreCounted(engine, buffer, count, Format(engine, format, args));
}

// Feeds the scanner from a stream. Unget hands the character back to that stream, not to this
// object, so it is still there for the job's next read after the scan has ended.
class StreamInput : public ScanInput {
 public:
  StreamInput(CStreams& streams, uint16_t stream) : streams_(streams), stream_(stream) {}
  int Get() override { return streams_.GetC(stream_); }
  void Unget(int ch) override { streams_.UngetC(ch, stream_); }

 private:
  CStreams& streams_;
  uint16_t stream_;
};

// Feeds the scanner from its own copy of the text, so results stored over the source string do not
// change what is still to be read.
class TextInput : public ScanInput {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  // Through uint8_t a byte of 0xFF reads as 255 and not as -1, which would look like the end.
  int Get() override { return next_ < text_.size() ? static_cast<uint8_t>(text_[next_++]) : -1; }
  // The argument is not needed, since stepping back brings up the same byte again; at the start
  // there is nothing to step over.
  void Unget(int) override {
    if (next_ > 0) --next_;
  }

 private:
  std::string text_;
  size_t next_ = 0;
};

// Format's counterpart for scanf: the arguments at args_offset are pointers, and the results are
// stored through them.
int Scan(Engine& engine, uint16_t format, ScanInput& input, uint16_t args_offset) {
  StackArgs args(engine.ds(), args_offset);
  return ScanC(engine.ds(), ReadCText(engine.ds(), format), input, args);
}

void LibScanf(Engine& engine, LibCall& call) {
  StreamInput input(engine.c_runtime().streams(), kStdin);
  call.Return(static_cast<uint16_t>(Scan(engine, call.Pointer(0), input, call.VarArgs())));
}

void LibFscanf(Engine& engine, LibCall& call) {
  // A stream that is not live is refused before anything is read, with the same -1 that the end of
  // input gives.
  if (!engine.c_runtime().streams().IsLive(call.Pointer(0))) {
    call.Return(static_cast<uint16_t>(-1));
    return;
  }
  StreamInput input(engine.c_runtime().streams(), call.Pointer(0));
  call.Return(static_cast<uint16_t>(Scan(engine, call.Pointer(1), input, call.VarArgs())));
}

void LibSscanf(Engine& engine, LibCall& call) {
  TextInput input(ReadCText(engine.ds(), call.Pointer(0)));
  call.Return(static_cast<uint16_t>(Scan(engine, call.Pointer(1), input, call.VarArgs())));
}

}  // namespace

// The variadic functions are bound as LibCall handlers, because they must find the list after
// their fixed arguments themselves. The v-forms have a fixed parameter list and are bound by their
// C++ signature.
void BindCFormatFunctions(LibBindings& bindings) {
  bindings.Bind("printf", LibPrintf);
  bindings.Bind("fprintf", LibFprintf);
  bindings.Bind("sprintf", LibSprintf);
  bindings.Bind("_snprintf", LibSnprintf);
  bindings.Bind<LibVprintf>("vprintf");
  bindings.Bind<LibVfprintf>("vfprintf");
  bindings.Bind<LibVsprintf>("vsprintf");
  bindings.Bind<LibVsnprintf>("_vsnprintf");
  bindings.Bind("scanf", LibScanf);
  bindings.Bind("fscanf", LibFscanf);
  bindings.Bind("sscanf", LibSscanf);
}

}  // namespace engine
