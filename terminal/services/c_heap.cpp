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

void LibMalloc(Engine& engine, LibCall& call) { call.Return(Allocate(engine, call.Word(0))); }

void LibCalloc(Engine& engine, LibCall& call) {
  uint32_t size = uint32_t{call.Word(0)} * call.Word(1);
  uint16_t block = size > 0xFFFF ? 0 : Allocate(engine, size);
  if (block != 0) engine.ds().Fill(block, 0, size);
  call.Return(block);
}

void LibFree(Engine& engine, LibCall& call) { Release(engine, call.Pointer(0)); }

void LibRealloc(Engine& engine, LibCall& call) {
  uint16_t old_block = call.Pointer(0);
  uint16_t size = call.Word(1);
  if (old_block == 0) {
    call.Return(Allocate(engine, size));
    return;
  }
  if (engine.c_runtime().heap_blocks.count(old_block) == 0) {
    call.Return(0);
    return;
  }
  if (size == 0) {
    Release(engine, old_block);
    call.Return(0);
    return;
  }
  // The new block is taken while the old one is still held, so that a
  // failure leaves the old block as it was, as realloc promises.
  uint16_t block = Allocate(engine, size);
  if (block != 0) {
    uint32_t old_size = engine.heap().BlockSize(old_block);
    WriteBlock(engine.ds(), block, ReadBlock(engine.ds(), old_block, std::min<uint32_t>(old_size, size)));
    Release(engine, old_block);
  }
  call.Return(block);
}

void LibRand(Engine& engine, LibCall& call) {
  uint32_t& seed = engine.c_runtime().rand_seed;
  seed = seed * 214013u + 2531011u;
  call.Return(static_cast<uint16_t>((seed >> 16) & 0x7FFF));
}

void LibSrand(Engine& engine, LibCall& call) { engine.c_runtime().rand_seed = call.Word(0); }

// swab: byte pairs of src swapped into dest; an odd last byte is not copied.
void LibSwab(Engine& engine, LibCall& call) {
  int count = call.Int(2);
  if (count <= 0) return;
  std::vector<uint8_t> bytes = ReadBlock(engine.ds(), call.Pointer(0), static_cast<size_t>(count) & ~size_t{1});
  bytes.resize(bytes.size() & ~size_t{1});
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  WriteBlock(engine.ds(), call.Pointer(1), bytes);
}

}  // namespace

void BindCHeapFunctions(LibBindings& bindings) {
  bindings.Bind("calloc", LibCalloc);
  bindings.Bind("malloc", LibMalloc);
  bindings.Bind("realloc", LibRealloc);
  bindings.Bind("free", LibFree);
  bindings.Bind("rand", LibRand);
  bindings.Bind("srand", LibSrand);
  bindings.Bind("swab", LibSwab);
}

}  // namespace engine
