// Blocks of files that the engine reads again and again without changing
// them (the sorted lookup files and their indexes), kept for the rest of
// the program run. Each file's blocks belong to its stamp (identity, size,
// change time, terminal::Files::Stamp): a read of a file whose stamp has
// changed drops them, and a file without a stamp is read afresh every time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "terminal/firmware/files.h"

namespace engine {

class FileBlockCache {
 public:
  static constexpr uint32_t kBlockSize = 4096;
  // Blocks kept at most (16 MiB); past that the cache starts afresh.
  static constexpr size_t kMostBlocks = 4096;

  // Reads up to out.size() bytes at `position` of the open file `handle`
  // whose stamp is `stamp` (files.Stamp(handle), taken once for reads that
  // follow each other), as one positioned read of `files` would: the count
  // (fewer at the end of the file), or -1 when a read fails. Without a stamp
  // the file is read directly. The handle's position is left undefined.
  long Read(terminal::Files& files, int handle, const std::optional<terminal::FileStamp>& stamp, int64_t position,
            std::span<uint8_t> out);

 private:
  struct Block {
    uint32_t size = 0;  // bytes of the file in it (fewer than kBlockSize at its end)
    uint8_t* bytes = nullptr;  // its slot in chunks_
  };
  // A file's blocks by number, under the stamp they were read with.
  struct File {
    terminal::FileStamp stamp;
    std::unordered_map<int64_t, Block> blocks;
  };
  struct FileKey {
    uint64_t device, inode;
    friend bool operator==(const FileKey&, const FileKey&) = default;
  };
  struct FileKeyHash {
    size_t operator()(const FileKey& key) const { return std::hash<uint64_t>()(key.inode * 31 + key.device); }
  };

  // The block `number` of the file, read when missing; nullptr on a failed read.
  const Block* Get(terminal::Files& files, int handle, File& file, int64_t number);

  // Drops every block; the slots are used again.
  void Clear();
  // Slot `n` of the blocks' memory, allocated a chunk at a time and reused
  // when the cache starts afresh.
  uint8_t* Slot(size_t n);
  static constexpr size_t kChunkBlocks = 64;

  std::unordered_map<FileKey, File, FileKeyHash> files_;
  size_t blocks_ = 0;  // slots in use
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
};

}  // namespace engine
