// malloc and its kin on the engine's near heap, rand and srand, swab.
//
// The near heap also holds the code buffer, so free and realloc act only on
// blocks that the C run time handed out; any other pointer is left alone,
// as a made-up pointer must not release the job's own code.
#include <vector>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

uint16_t Allocate(Engine& engine, uint32_t size) {
  uint16_t block = engine.heap().Allocate(size);
  if (block == 0) {
    engine.c_runtime().error() = kENOMEM;
    return 0;
  }
  engine.c_runtime().heap_blocks.insert(block);
  return block;
}

bool Release(Engine& engine, uint16_t block) {
  if (engine.c_runtime().heap_blocks.erase(block) == 0) return false;
  engine.heap().Free(block);
  return true;
}

uint16_t LibMalloc(Engine& engine, uint16_t size) { return Allocate(engine, size); }

uint16_t LibCalloc(Engine& engine, uint16_t count, uint16_t size) {
  uint32_t total = uint32_t{count} * size;
  uint16_t block = total > 0xFFFF ? 0 : Allocate(engine, total);
  if (block != 0) engine.ds().Fill(block, 0, total);
  return block;
}

void LibFree(Engine& engine, uint16_t block) { Release(engine, block); }

uint16_t LibRealloc(Engine& engine, uint16_t old_block, uint16_t size) {
  if (old_block == 0) {
    return Allocate(engine, size);
  }
  if (engine.c_runtime().heap_blocks.count(old_block) == 0) {
    return 0;
  }
  if (size == 0) {
    Release(engine, old_block);
    return 0;
  }
  // The new block is taken while the old one is still held, so that a
  // failure leaves the old block as it was, as realloc promises.
  uint16_t block = Allocate(engine, size);
  if (block != 0) {
    uint32_t old_size = engine.heap().BlockSize(old_block);
    WriteBlock(engine.ds(), block, ReadBlock(engine.ds(), old_block, std::min<uint32_t>(old_size, size)));
    Release(engine, old_block);
  }
  return block;
}

int16_t LibRand(Engine& engine) {
  uint32_t& seed = engine.c_runtime().rand_seed;
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7FFF;
}

void LibSrand(Engine& engine, uint16_t seed) { engine.c_runtime().rand_seed = seed; }

// swab: byte pairs of src swapped into dest; an odd last byte is not copied.
void LibSwab(Engine& engine, uint16_t src, uint16_t dest, int16_t count) {
  if (count <= 0) return;
  std::vector<uint8_t> bytes = ReadBlock(engine.ds(), src, static_cast<size_t>(count) & ~size_t{1});
  bytes.resize(bytes.size() & ~size_t{1});
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  WriteBlock(engine.ds(), dest, bytes);
}

}  // namespace

void BindCHeapFunctions(LibBindings& bindings) {
  bindings.Bind<LibCalloc>("calloc");
  bindings.Bind<LibMalloc>("malloc");
  bindings.Bind<LibRealloc>("realloc");
  bindings.Bind<LibFree>("free");
  bindings.Bind<LibRand>("rand");
  bindings.Bind<LibSrand>("srand");
  bindings.Bind<LibSwab>("swab");
}

}  // namespace engine
