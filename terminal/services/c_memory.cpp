// The memory block functions of INT 60h. A count that would run past the
// end of the segment is cut there, for the source and the destination.
#include <algorithm>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// Maps only A to Z, so bytes from 128 up compare as they are, whatever the C locale.
uint8_t Lower(uint8_t ch) { return static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); }

std::vector<uint8_t> Block(Engine& engine, uint16_t offset, size_t count) { return ReadBlock(engine.ds(), offset, count); }

// Looks only at the length both blocks share, so blocks cut to different lengths at the segment
// end are equal if they agree up to there.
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
uint16_t LibMemmove(Engine& engine, uint16_t dest, uint16_t src, uint16_t count) {
  // The room at the destination limits how much is read: with dest 0xFFFE and a count of 4, two
  // bytes are copied.
  WriteBlock(engine.ds(), dest, Block(engine, src, ClipToSegment(dest, count)));
  return dest;
}

uint16_t LibMemccpy(Engine& engine, uint16_t dest, uint16_t src, int16_t ch, uint16_t count) {
  std::vector<uint8_t> bytes = Block(engine, src, ClipToSegment(dest, count));
  auto stop = std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(ch));
  bool found = stop != bytes.end();
  // The matching byte itself is kept. For "key=value" and '=', four bytes are copied and the
  // result is dest + 4.
  if (found) bytes.erase(stop + 1, bytes.end());
  WriteBlock(engine.ds(), dest, bytes);
  return found ? static_cast<uint16_t>(dest + bytes.size()) : 0;
}

uint16_t LibMemchr(Engine& engine, uint16_t block, int16_t ch, uint16_t count) {
  std::vector<uint8_t> bytes = Block(engine, block, count);
  auto it = std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(ch));
  // The distance into the copied bytes is also the distance from `block`, as the copy starts
  // there.
  return it == bytes.end() ? 0 : static_cast<uint16_t>(block + (it - bytes.begin()));
}

int16_t LibMemcmp(Engine& engine, uint16_t a, uint16_t b, uint16_t count) {
  return static_cast<uint16_t>(
      Compare(Block(engine, a, count), Block(engine, b, count), false));
}

int16_t LibMemicmp(Engine& engine, uint16_t a, uint16_t b, uint16_t count) {
  return static_cast<uint16_t>(
      Compare(Block(engine, a, count), Block(engine, b, count), true));
}

uint16_t LibMemset(Engine& engine, uint16_t dest, int16_t ch, uint16_t count) {
  // A null destination is left unwritten, yet it is still returned like any other.
  if (dest != 0) engine.ds().Fill(dest, static_cast<uint8_t>(ch), ClipToSegment(dest, count));
  return dest;
}

}  // namespace

void BindCMemoryFunctions(LibBindings& bindings) {
  bindings.Bind<LibMemccpy>("memccpy");
  bindings.Bind<LibMemchr>("memchr");
  bindings.Bind<LibMemcmp>("memcmp");
  bindings.Bind<LibMemicmp>("memicmp");
  bindings.Bind<LibMemmove>("memcpy");
  bindings.Bind<LibMemmove>("memmove");
  bindings.Bind<LibMemset>("memset");
}

}  // namespace engine
