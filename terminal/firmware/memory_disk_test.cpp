/*
 * Checks the in-memory disk through its public calls alone: what each open mode does to a present
 * or missing file, how positions, duplicates, sizes and names behave, and how the seek services
 * change the bytes. Contents are set with Put and mostly checked with ReadAll, which opens a
 * handle of its own and so doesn't depend on the position of the handle under test.
 */
#include "terminal/firmware/memory_disk.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(MemoryDisk& disk, std::string_view name) {
  auto handle = disk.Open(name, Files::Mode::kRead);
  if (!handle) return "(missing)";
  // Room for 64 bytes, so longer contents would come back cut off.
  std::string text(64, '\0');
  long count = disk.Read(*handle, {reinterpret_cast<uint8_t*>(text.data()), text.size()});
  disk.Close(*handle);
  text.resize(static_cast<size_t>(std::max(count, 0L)));
  return text;
}

TEST(MemoryDisk, OpenModesOnPresentAndMissingFiles) {
  struct Case {
    Files::Mode mode;
    bool present;  // the file exists before
    bool opens;
    const char* write;
    const char* after;  // the file's contents afterwards
  } cases[] = {
      {Files::Mode::kRead, false, false, "", "(missing)"},
      {Files::Mode::kWrite, false, false, "", "(missing)"},
      {Files::Mode::kCreate, false, true, "new", "new"},
      {Files::Mode::kAppend, false, true, "new", "new"},
      {Files::Mode::kCreate, true, true, "x", "x"},         // emptied first
      {Files::Mode::kWrite, true, true, "AB", "ABd"},       // over the start
      {Files::Mode::kAppend, true, true, "++", "old++"},    // at the end
      {Files::Mode::kReadAppend, true, true, "!", "old!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MemoryDisk disk;
    if (c.present) disk.Put("F.DAT", {'o', 'l', 'd'});
    auto handle = disk.Open("F.DAT", c.mode);
    // Stops the test on a mismatch. In the rows that don't open, the check at the end shows that
    // the failed open created no file.
    ASSERT_EQ(handle.has_value(), c.opens);
    if (handle) {
      EXPECT_GE(*handle, 5);
      EXPECT_EQ(disk.Write(*handle, Bytes(c.write)), static_cast<long>(std::string_view(c.write).size()));
      disk.Close(*handle);
    }
    EXPECT_EQ(ReadAll(disk, "F.DAT"), c.after);
  }
}

TEST(MemoryDisk, SeekDuplicateResizeAndRename) {
  MemoryDisk disk;
  disk.Put("A", {'0', '1', '2', '3', '4', '5'});
  int handle = *disk.Open("A", Files::Mode::kReadWrite);
  EXPECT_EQ(disk.Seek(handle, -2, Files::Whence::kEnd), 4);
  EXPECT_EQ(disk.Seek(handle, -10, Files::Whence::kCurrent), -1);  // before the start
  int copy = *disk.Duplicate(handle);
  // The copy took over position 4, which the refused seek had left unchanged, so the bytes are now
  // "0123x5" and the resize cuts them to "012".
  EXPECT_EQ(disk.Write(copy, Bytes("x")), 1);
  EXPECT_TRUE(disk.Resize(handle, 3));
  disk.Close(handle);
  disk.Close(copy);
  EXPECT_EQ(ReadAll(disk, "A"), "012");
  EXPECT_EQ(disk.Read(handle, {}), -1);  // closed

  disk.Put("B", {});
  EXPECT_FALSE(disk.Rename("A", "B"));  // the target exists
  EXPECT_TRUE(disk.Rename("A", "C"));
  EXPECT_FALSE(disk.Exists("A"));
  EXPECT_EQ(ReadAll(disk, "C"), "012");
  EXPECT_TRUE(disk.Remove("C"));
  EXPECT_FALSE(disk.Remove("C"));
}

TEST(MemoryDisk, SeekServicesWorkOnTheBytes) {
  MemoryDisk disk;
  disk.Put("R", {'a', ',', 'b', '\r', '\n', 'c', ',', 'd', '\r', '\n'});
  int handle = *disk.Open("R", Files::Mode::kReadWrite);
  // Line feeds stand at offsets 4 and 9; the count of 2 asks for the second.
  SeekResult found = disk.SearchByte(handle, '\n', 2, true);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.offset, 9u);
  EXPECT_EQ(disk.Seek(handle, 5, Files::Whence::kStart), 5);
  // What remains is the second record, so the five bytes removed are those before position 5, not
  // those after it.
  EXPECT_TRUE(disk.DeleteBytes(handle, 5).ok);
  disk.Close(handle);
  EXPECT_EQ(ReadAll(disk, "R"), "c,d\r\n");
}

}  // namespace
}  // namespace terminal
