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

std::string Format(Engine& engine, uint16_t format, uint16_t args_offset) {
  StackArgs args(engine.ds(), args_offset);
  return FormatC(engine.ds(), ReadCText(engine.ds(), format), args);
}

void Put(Engine& engine, LibCall& call, uint16_t stream, const std::string& text) {
  bool ok = engine.c_runtime().streams().PutBytes(
      stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  call.Return(static_cast<uint16_t>(ok ? static_cast<int>(text.size()) : -1));
}

void Store(Engine& engine, LibCall& call, uint16_t buffer, const std::string& text) {
  if (buffer == 0) {
    call.Return(static_cast<uint16_t>(-1));
    return;
  }
  call.Return(static_cast<uint16_t>(WriteCText(engine.ds(), buffer, text)));
}

// _snprintf: at most `count` characters; the zero byte only when it fits,
// and -1 when the text was cut.
void StoreCounted(Engine& engine, LibCall& call, uint16_t buffer, uint16_t count, const std::string& text) {
  size_t room = buffer == 0 ? 0 : ClipToSegment(buffer, count);
  size_t length = std::min(text.size(), room);
  WriteBlock(engine.ds(), buffer, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), length));
  if (text.size() < room) engine.ds().SetByte(static_cast<uint16_t>(buffer + text.size()), 0);
  call.Return(static_cast<uint16_t>(text.size() <= room ? static_cast<int>(text.size()) : -1));
}

void LibPrintf(Engine& engine, LibCall& call) { Put(engine, call, kStdout, Format(engine, call.Pointer(0), call.VarArgs())); }
void LibVprintf(Engine& engine, LibCall& call) { Put(engine, call, kStdout, Format(engine, call.Pointer(0), call.Pointer(1))); }

void LibFprintf(Engine& engine, LibCall& call) {
  Put(engine, call, call.Pointer(0), Format(engine, call.Pointer(1), call.VarArgs()));
}

void LibVfprintf(Engine& engine, LibCall& call) {
  Put(engine, call, call.Pointer(0), Format(engine, call.Pointer(1), call.Pointer(2)));
}

void LibSprintf(Engine& engine, LibCall& call) {
  Store(engine, call, call.Pointer(0), Format(engine, call.Pointer(1), call.VarArgs()));
}

void LibVsprintf(Engine& engine, LibCall& call) {
  Store(engine, call, call.Pointer(0), Format(engine, call.Pointer(1), call.Pointer(2)));
}

void LibSnprintf(Engine& engine, LibCall& call) {
  StoreCounted(engine, call, call.Pointer(0), call.Word(1), Format(engine, call.Pointer(2), call.VarArgs()));
}

void LibVsnprintf(Engine& engine, LibCall& call) {
  StoreCounted(engine, call, call.Pointer(0), call.Word(1), Format(engine, call.Pointer(2), call.Pointer(3)));
}

class StreamInput : public ScanInput {
 public:
  StreamInput(CStreams& streams, uint16_t stream) : streams_(streams), stream_(stream) {}
  int Get() override { return streams_.GetC(stream_); }
  void Unget(int ch) override { streams_.UngetC(ch, stream_); }

 private:
  CStreams& streams_;
  uint16_t stream_;
};

class TextInput : public ScanInput {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  int Get() override { return next_ < text_.size() ? static_cast<uint8_t>(text_[next_++]) : -1; }
  void Unget(int) override {
    if (next_ > 0) --next_;
  }

 private:
  std::string text_;
  size_t next_ = 0;
};

int Scan(Engine& engine, uint16_t format, ScanInput& input, uint16_t args_offset) {
  StackArgs args(engine.ds(), args_offset);
  return ScanC(engine.ds(), ReadCText(engine.ds(), format), input, args);
}

void LibScanf(Engine& engine, LibCall& call) {
  StreamInput input(engine.c_runtime().streams(), kStdin);
  call.Return(static_cast<uint16_t>(Scan(engine, call.Pointer(0), input, call.VarArgs())));
}

void LibFscanf(Engine& engine, LibCall& call) {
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

void BindCFormatFunctions(LibBindings& bindings) {
  bindings.Bind("printf", LibPrintf);
  bindings.Bind("fprintf", LibFprintf);
  bindings.Bind("sprintf", LibSprintf);
  bindings.Bind("_snprintf", LibSnprintf);
  bindings.Bind("vprintf", LibVprintf);
  bindings.Bind("vfprintf", LibVfprintf);
  bindings.Bind("vsprintf", LibVsprintf);
  bindings.Bind("_vsnprintf", LibVsnprintf);
  bindings.Bind("scanf", LibScanf);
  bindings.Bind("fscanf", LibFscanf);
  bindings.Bind("sscanf", LibSscanf);
}

}  // namespace engine
