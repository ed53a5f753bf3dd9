// The memory block functions of INT 60h. A count that would run past the
// end of the segment is cut there, for the source and the destination.
#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

uint8_t Lower(uint8_t ch) { return static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); }

std::vector<uint8_t> Block(Engine& engine, uint16_t offset, size_t count) { return ReadBlock(engine.ds(), offset, count); }

int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool ignore_case) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    uint8_t x = ignore_case ? Lower(a[i]) : a[i];
    uint8_t y = ignore_case ? Lower(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// memcpy and memmove: both read the whole source before writing, so an
// overlap copies as memmove does.
void LibMemmove(Engine& engine, LibCall& call) {
  uint16_t dest = call.Pointer(0);
  WriteBlock(engine.ds(), dest, Block(engine, call.Pointer(1), ClipToSegment(dest, call.Word(2))));
  call.Return(dest);
}

void LibMemccpy(Engine& engine, LibCall& call) {
  uint16_t dest = call.Pointer(0);
  std::vector<uint8_t> bytes = Block(engine, call.Pointer(1), ClipToSegment(dest, call.Word(3)));
  auto stop = std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(call.Word(2)));
  bool found = stop != bytes.end();
  if (found) bytes.erase(stop + 1, bytes.end());
  WriteBlock(engine.ds(), dest, bytes);
  call.Return(found ? static_cast<uint16_t>(dest + bytes.size()) : 0);
}

void LibMemchr(Engine& engine, LibCall& call) {
  std::vector<uint8_t> bytes = Block(engine, call.Pointer(0), call.Word(2));
  auto it = std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(call.Word(1)));
  call.Return(it == bytes.end() ? 0 : static_cast<uint16_t>(call.Pointer(0) + (it - bytes.begin())));
}

void LibMemcmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      Compare(Block(engine, call.Pointer(0), call.Word(2)), Block(engine, call.Pointer(1), call.Word(2)), false)));
}

void LibMemicmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      Compare(Block(engine, call.Pointer(0), call.Word(2)), Block(engine, call.Pointer(1), call.Word(2)), true)));
}

void LibMemset(Engine& engine, LibCall& call) {
  uint16_t dest = call.Pointer(0);
  if (dest != 0) engine.ds().Fill(dest, static_cast<uint8_t>(call.Word(1)), ClipToSegment(dest, call.Word(2)));
  call.Return(dest);
}

}  // namespace

void BindCMemoryFunctions(LibBindings& bindings) {
  bindings.Bind("memccpy", LibMemccpy);
  bindings.Bind("memchr", LibMemchr);
  bindings.Bind("memcmp", LibMemcmp);
  bindings.Bind("memicmp", LibMemicmp);
  bindings.Bind("memcpy", LibMemmove);
  bindings.Bind("memmove", LibMemmove);
  bindings.Bind("memset", LibMemset);
}

}  // namespace engine
