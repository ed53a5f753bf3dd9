#include "engine/core/file_block_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal/firmware/host_disk.h"
#include "testing/test_terminal.h"

namespace engine {
namespace {

using terminal::Files;

class FileBlockCacheTest : public ::testing::Test {
 protected:
  // Bytes that differ at every offset within a block and from one block to
  // the next.
  static std::string Text(size_t size, char seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 251 + i / 4096);
    return text;
  }
  // Written, then left until its times have settled, so that the disk
  // gives it a stamp.
  void WriteSettled(const std::string& text) {
    dir_.WriteFile("DATA.CSV", text);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::string ReadThroughCache(int64_t position, size_t size) {
    std::optional<int> handle = disk_.Open("DATA.CSV", Files::Mode::kRead);
    EXPECT_TRUE(handle);
    std::vector<uint8_t> out(size);
    long got = cache_.Read(disk_, *handle, disk_.Stamp(*handle), position, out);
    disk_.Close(*handle);
    return got < 0 ? "(failed)" : std::string(out.begin(), out.begin() + got);
  }

  testing::TempDir dir_;
  terminal::HostDisk disk_{dir_.path(), false};
  FileBlockCache cache_;
};

TEST_F(FileBlockCacheTest, ReadsWhatTheFileHolds) {
  const std::string text = Text(3 * FileBlockCache::kBlockSize + 100, 'a');
  WriteSettled(text);
  const struct {
    int64_t position;
    size_t size;
  } cases[] = {
      {0, 10},                                            // the start
      {FileBlockCache::kBlockSize - 3, 10},               // across a block's end
      {5, 2 * FileBlockCache::kBlockSize + 7},            // over three blocks
      {static_cast<int64_t>(text.size()) - 4, 10},        // past the end: what there is
      {static_cast<int64_t>(text.size()) + 10, 10},       // beyond the end: nothing
      {3 * FileBlockCache::kBlockSize, 100},              // the last, short block whole
  };
  for (int round = 0; round < 2; ++round) {  // read, then from the cache
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " at " << c.position);
      std::string expected = c.position < static_cast<int64_t>(text.size())
                                 ? text.substr(static_cast<size_t>(c.position), c.size)
                                 : std::string();
      EXPECT_EQ(ReadThroughCache(c.position, c.size), expected);
    }
  }
}

TEST_F(FileBlockCacheTest, AFileChangedSinceIsReadAgain) {
  WriteSettled(Text(2 * FileBlockCache::kBlockSize, 'a'));
  ASSERT_EQ(ReadThroughCache(100, 50), Text(2 * FileBlockCache::kBlockSize, 'a').substr(100, 50));
  // The same size: only the change time tells.
  const std::string changed = Text(2 * FileBlockCache::kBlockSize, 'b');
  WriteSettled(changed);
  EXPECT_EQ(ReadThroughCache(100, 50), changed.substr(100, 50));
  // Just written, before its times settle: read directly, and not kept.
  const std::string fresh = Text(2 * FileBlockCache::kBlockSize, 'c');
  dir_.WriteFile("DATA.CSV", fresh);
  EXPECT_EQ(ReadThroughCache(100, 50), fresh.substr(100, 50));
}

}  // namespace
}  // namespace engine
