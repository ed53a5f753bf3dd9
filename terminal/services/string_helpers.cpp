// StrPut and StrJoin: the text splicing lib functions of job code. They work
// on texts in the engine's data segment with C string semantics; every
// access goes through the segment, so a text without its zero byte or a
// count past the segment's end stays inside it.
#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"
#include "terminal/services/string_helpers.h"

namespace engine {
namespace {

uint16_t Length(const terminal::SegmentView& ds, uint16_t text) {
  long length = ds.TextLength(text);
  return static_cast<uint16_t>(length < 0 ? terminal::kSegmentSize - text : length);
}

}  // namespace

uint16_t StrPut(Engine& engine, uint16_t dest, int16_t pos, uint16_t src, int16_t start, int16_t count) {
  terminal::SegmentView ds = engine.ds();
  if (src == 0) {
    if (pos != -1) ds.SetByte(static_cast<uint16_t>(dest + pos), 0);
    return dest;
  }
  int d = Length(ds, dest);
  int e = Length(ds, src);
  int at = pos == -1 ? d : pos;
  int n = count == -1 ? e - start : count;
  if (start >= e || start < 0 || n < 0) return dest;
  // strncpy: the characters of src from start, the rest of n filled with zeros.
  int copied = std::min(n, e - start);
  for (int i = 0; i < n; ++i) {
    uint8_t byte = i < copied ? ds.Byte(static_cast<uint16_t>(src + start + i)) : 0;
    ds.SetByte(static_cast<uint16_t>(dest + at + i), byte);
  }
  if (at + n > d) ds.SetByte(static_cast<uint16_t>(dest + at + n), 0);
  return dest;
}

uint16_t StrJoin(Engine& engine, uint16_t dest, uint16_t a, uint16_t b) {
  terminal::SegmentView ds = engine.ds();
  // Read both first: dest may be a or b.
  std::string joined = ds.ReadText(a) + ds.ReadText(b);
  joined.resize(std::min<size_t>(joined.size(), terminal::kSegmentSize - dest - 1));
  ds.WriteText(dest, joined);
  return dest;
}

namespace {

}  // namespace

void BindStringLibFunctions(LibBindings& bindings) {
  bindings.Bind<StrPut>("StrPut");
  bindings.Bind<StrJoin>("StrJoin");
}

}  // namespace engine
