#include "engine/core/file_block_cache.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// A positioned read straight from the file.
long ReadAt(terminal::Files& files, int handle, int64_t position, std::span<uint8_t> out) {
  if (position < 0 || position > INT32_MAX) return -1;
  if (files.Seek(handle, static_cast<long>(position), terminal::Files::Whence::kStart) != position) return -1;
  return files.Read(handle, out);
}

}  // namespace

const FileBlockCache::Block* FileBlockCache::Get(terminal::Files& files, int handle, File& file, int64_t number) {
  auto it = file.blocks.find(number);
  if (it != file.blocks.end()) return &it->second;
  // Full: the blocks read most (an index's first probes) come back with the
  // next reads.
  if (blocks_ >= kMostBlocks) Clear();
  Block block;
  block.bytes = Slot(blocks_);
  long got = ReadAt(files, handle, number * kBlockSize, std::span(block.bytes, kBlockSize));
  if (got < 0) return nullptr;
  block.size = static_cast<uint32_t>(got);
  ++blocks_;
  return &file.blocks.emplace(number, block).first->second;
}

void FileBlockCache::Clear() {
  for (auto& [key, kept] : files_) kept.blocks.clear();
  blocks_ = 0;
}

uint8_t* FileBlockCache::Slot(size_t n) {
  while (chunks_.size() <= n / kChunkBlocks) chunks_.push_back(std::make_unique<uint8_t[]>(kChunkBlocks * kBlockSize));
  return chunks_[n / kChunkBlocks].get() + (n % kChunkBlocks) * kBlockSize;
}

long FileBlockCache::Read(terminal::Files& files, int handle, const std::optional<terminal::FileStamp>& stamp,
                          int64_t position, std::span<uint8_t> out) {
  if (!stamp || position < 0) return ReadAt(files, handle, position, out);
  File& file = files_[FileKey{stamp->device, stamp->inode}];
  if (file.stamp != *stamp) {
    // The file changed: the cache starts afresh (the slots are handed out in
    // order, so no file's blocks are dropped alone).
    Clear();
    file.stamp = *stamp;
  }
  size_t done = 0;
  while (done < out.size()) {
    const int64_t at = position + static_cast<int64_t>(done);
    const Block* block = Get(files, handle, file, at / kBlockSize);
    if (block == nullptr) return -1;
    const uint32_t offset = static_cast<uint32_t>(at % kBlockSize);
    if (offset >= block->size) break;  // the end of the file
    const size_t run = std::min<size_t>(out.size() - done, block->size - offset);
    std::memcpy(out.data() + done, block->bytes + offset, run);
    done += run;
    if (block->size < kBlockSize) break;
  }
  return static_cast<long>(done);
}

}  // namespace engine
