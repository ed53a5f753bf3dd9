/*
 * Exercises HostDisk through DOS names and handles on a throwaway host directory, checking both
 * what each call returns and what the host filesystem then holds. The early tests deal with how a
 * name finds its file: letter case, case twins, length limits and paths that climb out of the
 * root. The later ones follow a handle's position through reads, writes, duplicates and the seek
 * services. Expected offsets are counted by hand from short file contents, and many steps start
 * from the position the step before left, so their order matters.
 */
#include "terminal/firmware/host_disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace terminal {
namespace {

// Entries of a directory that DOS names reach (the journals of changed
// files stay while the disk lives).
long DosEntries(const std::filesystem::path& dir) {
  // Directories count too, so a fresh fixture root gives 1 for Sub; what lies inside Sub is not
  // counted.
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += !DiskJournal::IsJournalName(entry.path().filename().string());
  }
  return count;
}

// Member order matters: disk_ is initialised from root_, so root_ must be declared first. Both
// exist before the constructor body runs, so the disk is built on a root that is only created
// afterwards. On the way out the directory is removed while disk_ is still alive, which lets tests
// leave handles open.
class HostDiskTest : public ::testing::Test {
 protected:
  HostDiskTest()
      : root_(std::filesystem::temp_directory_path() /
              ("hostdisk-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(root_ / "Sub");
  }
  ~HostDiskTest() override { std::filesystem::remove_all(root_); }

  long WriteText(int handle, std::string_view text) {
    return disk_.Write(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  std::filesystem::path root_;
  HostDisk disk_{root_};
};

TEST_F(HostDiskTest, NamesMatchWithoutRegardToCase) {
  auto created = disk_.Open("ORDER.txt", Files::Mode::kCreate);
  ASSERT_TRUE(created);
  EXPECT_EQ(WriteText(*created, "A\r\n"), 3);
  disk_.Close(*created);

  auto appended = disk_.Open("order.TXT", Files::Mode::kAppend);
  ASSERT_TRUE(appended);
  WriteText(*appended, "B\r\n");
  disk_.Close(*appended);

  auto read = disk_.Open("Order.txt", Files::Mode::kRead);
  ASSERT_TRUE(read);
  std::vector<uint8_t> bytes(16);
  // The buffer has room for 16 bytes, but the count is the 6 there are: 3 from the create and 3
  // from the append.
  EXPECT_EQ(disk_.Read(*read, bytes), 6);
  EXPECT_EQ(disk_.Seek(*read, 0, Files::Whence::kEnd), 6);
  disk_.Close(*read);
  EXPECT_EQ(DosEntries(root_), 2);  // ORDER.txt and Sub
  // The file lies in the root, so a lookup in Sub must not fall back to it.
  EXPECT_TRUE(disk_.Find("sub\\order.txt") == std::nullopt);
  // The handle stays open, so the next check also shows that the name appears at the open and not
  // at the close.
  EXPECT_TRUE(disk_.Open("SUB\\new.txt", Files::Mode::kCreate));
  EXPECT_TRUE(std::filesystem::exists(root_ / "Sub" / "new.txt"));
}

// Two files whose names differ only in case (which DOS could not hold):
// every spelling of the name reaches the one first in byte order, read,
// written, tested, renamed or removed, in a small directory (read whole)
// and in a large one (its spellings tried).
TEST_F(HostDiskTest, CaseTwinsAllReachOneFile) {
  for (int extra : {0, 3000}) {
    SCOPED_TRACE(std::to_string(extra) + " more files");
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (int i = 0; i < extra; ++i) std::ofstream(root_ / ("F" + std::to_string(i) + ".DAT"));
    // In byte order 'O' (0x4F) and 'R' (0x52) come before 'o' (0x6F) and 'r' (0x72), so the twins
    // rank ORDER.txt, Order.txt, order.txt. They are created in another order, so that creation
    // order cannot pass for the rule.
    std::ofstream(root_ / "Order.txt") << "mixed\r\n";
    std::ofstream(root_ / "ORDER.txt") << "capitals\r\n";
    std::ofstream(root_ / "order.txt") << "small\r\n";
    // A disk of its own, built once the files are in place; the fixture's disk_ takes no part
    // here.
    HostDisk disk(root_, false);
    std::string appended;
    // Two of these spellings are the exact host names of the other twins and must still reach
    // ORDER.txt, so an exact match may not win over byte order.
    for (const char* name : {"Order.txt", "order.txt", "ORDER.TXT", "oRDER.txt", "ORDER.txt"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(disk.Find(name), root_ / "ORDER.txt");
      EXPECT_TRUE(disk.Exists(name));
      auto h = disk.Open(name, Files::Mode::kAppend);
      ASSERT_TRUE(h);
      std::string line = std::string(name) + "\r\n";
      EXPECT_EQ(disk.Write(*h, {reinterpret_cast<const uint8_t*>(line.data()), line.size()}), long(line.size()));
      EXPECT_TRUE(disk.Close(*h));
      appended += line;
      auto read = disk.Open(name, Files::Mode::kRead);
      ASSERT_TRUE(read);
      std::vector<uint8_t> bytes(256);
      long count = disk.Read(*read, bytes);
      // A failed read returns -1; the max keeps that from forming an iterator before the start of
      // the buffer.
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::max(count, 0L)), "capitals\r\n" + appended);
      disk.Close(*read);
    }
    std::ifstream mixed(root_ / "Order.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mixed), {}), "mixed\r\n");
    ASSERT_TRUE(disk.Remove("order.TXT"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "ORDER.txt"));
    // Then the next in byte order.
    EXPECT_EQ(disk.Find("ORDER.TXT"), root_ / "Order.txt");
  }
}

// Names longer than the longest DOS name do not open: not under a shortened
// name either.
TEST_F(HostDiskTest, NamesTooLongDoNotOpen) {
  // Exactly kLongestDosName characters with the extension, the longest name that must still open.
  const std::string longest = std::string(kLongestDosName - 4, 'n') + ".txt";
  const std::string longer = std::string(300, 'n') + ".txt";
  EXPECT_FALSE(disk_.Open(longer, Files::Mode::kCreate));
  EXPECT_FALSE(disk_.Open(longer.substr(0, kLongestDosName + 1), Files::Mode::kAppend));
  // The limit covers the whole name, directory included: the leaf alone would fit, but "Sub\" puts
  // it 4 over.
  EXPECT_FALSE(disk_.Open("Sub\\" + longest, Files::Mode::kCreate));
  EXPECT_EQ(DosEntries(root_), 1);  // Sub
  auto h = disk_.Open(longest, Files::Mode::kCreate);
  ASSERT_TRUE(h);
  EXPECT_TRUE(disk_.Close(*h));
  EXPECT_TRUE(disk_.Exists(longest));
  EXPECT_FALSE(disk_.Exists(longest + "x"));
  EXPECT_FALSE(disk_.Rename(longest, longest + "x"));
}

TEST_F(HostDiskTest, NamesThatLeaveTheRootDoNotOpen) {
  // "Sub\..\..\x.txt" goes one level down, back to the root and then above it. The empty name and
  // "." stand for the root itself, which is no regular file.
  for (const char* name : {"..\\x.txt", "/etc/passwd", "\\x.txt", "C:x.txt", "Sub\\..\\..\\x.txt", "", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(disk_.Open(name, Files::Mode::kCreate));
    EXPECT_FALSE(disk_.Open(name, Files::Mode::kRead));
    EXPECT_FALSE(disk_.Remove(name));
  }
  // A ".." is fine as long as the path stays at or below the root; this one comes back to it and
  // creates ok.txt there.
  EXPECT_TRUE(disk_.Open("Sub\\..\\ok.txt", Files::Mode::kCreate));
  EXPECT_TRUE(std::filesystem::exists(root_ / "ok.txt"));
}

TEST_F(HostDiskTest, MissingFilesAndBadHandles) {
  EXPECT_FALSE(disk_.Open("none.txt", Files::Mode::kRead));
  EXPECT_FALSE(disk_.Remove("none.txt"));
  EXPECT_FALSE(disk_.Open("Sub", Files::Mode::kRead));
  std::vector<uint8_t> bytes(4);
  // Failure is -1, distinct from the 0 that a read at the end of the file returns.
  EXPECT_EQ(disk_.Read(99, bytes), -1);
  EXPECT_EQ(disk_.Seek(99, 0, Files::Whence::kStart), -1);
}

TEST_F(HostDiskTest, RenameResizeDuplicateAndSpace) {
  auto file = disk_.Open("Data.TXT", Files::Mode::kCreate);
  ASSERT_TRUE(file);
  WriteText(*file, "abcdef");
  EXPECT_TRUE(disk_.Resize(*file, 3));
  EXPECT_EQ(disk_.Seek(*file, 0, Files::Whence::kEnd), 3);
  // Growing fills with zero bytes: "abc" becomes "abc\0\0", which the read from position 1 below
  // sees as 4 bytes.
  EXPECT_TRUE(disk_.Resize(*file, 5));
  auto copy = disk_.Duplicate(*file);
  ASSERT_TRUE(copy);
  EXPECT_EQ(disk_.Seek(*copy, 1, Files::Whence::kStart), 1);
  EXPECT_EQ(disk_.Seek(*file, 0, Files::Whence::kCurrent), 1);  // one position for both
  std::vector<uint8_t> bytes(8);
  EXPECT_EQ(disk_.Read(*file, bytes), 4);
  // The explicit length is needed, since a string built from the bare literal would stop at the
  // first zero byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("bc\0\0", 4));
  disk_.Close(*copy);
  disk_.Close(*file);

  auto other = disk_.Open("other.txt", Files::Mode::kCreate);
  disk_.Close(*other);
  EXPECT_FALSE(disk_.Rename("data.txt", "OTHER.txt"));  // onto another file
  EXPECT_FALSE(disk_.Rename("data.txt", "..\\x.txt"));
  EXPECT_FALSE(disk_.Rename("none.txt", "x.txt"));
  // The target name finds the source itself, so this is not refused as a rename onto another file.
  EXPECT_TRUE(disk_.Rename("DATA.txt", "data.txt"));     // the same file
  EXPECT_TRUE(disk_.Rename("data.txt", "Sub\\Moved.txt"));
  EXPECT_FALSE(disk_.Exists("Data.TXT"));
  EXPECT_TRUE(disk_.Exists("sub\\moved.TXT"));
  EXPECT_FALSE(disk_.Exists("Sub"));
  DiskSpace space = disk_.FreeSpace();
  EXPECT_GT(space.total_units, 0u);
  EXPECT_GT(space.unit_bytes, 0u);
}

// Reads, writes, seeks and appends move one position per handle, shared by
// its duplicates; a seek before the start is refused and moves nothing.
TEST_F(HostDiskTest, PositionsMoveWithReadsWritesAndSeeks) {
  auto file = disk_.Open("Pos.txt", Files::Mode::kCreate);
  ASSERT_TRUE(file);
  EXPECT_EQ(WriteText(*file, "0123456789"), 10);
  disk_.Close(*file);
  auto rw = disk_.Open("Pos.txt", Files::Mode::kReadWrite);  // as spelled on the disk
  auto up = disk_.Open("POS.TXT", Files::Mode::kReadAppend);  // through the name lookup
  ASSERT_TRUE(rw && up);
  auto dup = disk_.Duplicate(*rw);
  ASSERT_TRUE(dup);
  ASSERT_TRUE(disk_.DuplicateTo(*rw, 40));
  struct Step {
    int handle;
    char what;  // 's' seek, 'r' read, 'w' write
    long offset;  // of a seek; the length of a read
    Files::Whence whence;
    long result;    // of the call
    long position;  // of the handle afterwards
    std::string_view text;  // read or written
  };
  // On the ten digits, -11 from the end would be -1, so it is refused and the position stays 10.
  // Handle 40 then writes "ab" over the digits 6 and 7, and the appending handle puts XYZ at 10
  // although it stood at 1. Reads and writes ignore whence.
  const Step steps[] = {
      {*rw, 's', 3, Files::Whence::kStart, 3, 3, ""},
      {*rw, 'r', 4, Files::Whence::kStart, 4, 7, "3456"},
      {*dup, 'r', 5, Files::Whence::kStart, 3, 10, "789"},  // the duplicate shares the position
      {*rw, 'r', 4, Files::Whence::kStart, 0, 10, ""},
      {*rw, 's', -11, Files::Whence::kEnd, -1, 10, ""},
      {*rw, 's', -4, Files::Whence::kCurrent, 6, 6, ""},
      {40, 'w', 0, Files::Whence::kStart, 2, 8, "ab"},
      {*rw, 's', -2, Files::Whence::kEnd, 8, 8, ""},
      {*up, 's', 1, Files::Whence::kStart, 1, 1, ""},  // its own position
      {*up, 'w', 0, Files::Whence::kStart, 3, 13, "XYZ"},  // appends at the end
      {*up, 's', -13, Files::Whence::kCurrent, 0, 0, ""},
      {*up, 'r', 16, Files::Whence::kStart, 13, 13, "012345ab89XYZ"},
      {*dup, 's', 0, Files::Whence::kCurrent, 8, 8, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, step.what) + " " + std::to_string(step.offset) + " on " + std::to_string(step.handle));
    if (step.what == 's') {
      EXPECT_EQ(disk_.Seek(step.handle, step.offset, step.whence), step.result);
    } else if (step.what == 'w') {
      EXPECT_EQ(WriteText(step.handle, step.text), step.result);
    } else {
      std::vector<uint8_t> bytes(static_cast<size_t>(step.offset));
      long got = disk_.Read(step.handle, bytes);
      EXPECT_EQ(got, step.result);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::max(got, 0L)), step.text);
    }
    // A seek by 0 from the current position reports it without moving it, so the next step is not
    // disturbed.
    EXPECT_EQ(disk_.Seek(step.handle, 0, Files::Whence::kCurrent), step.position);
  }
  for (int handle : {*rw, *up, *dup, 40}) disk_.Close(handle);
}

TEST_F(HostDiskTest, SeekServicesMoveTheHandle) {
  auto file = disk_.Open("lines.txt", Files::Mode::kCreate);
  ASSERT_TRUE(file);
  WriteText(*file, "A,1\r\nB,2\r\nC,3\r\n");
  disk_.Seek(*file, 0, Files::Whence::kStart);
  // Each line is 5 bytes, so the line feeds are at 4, 9 and 14. The second is at 9, and the handle
  // is left just past it, at 10.
  SeekResult lf = disk_.SearchByte(*file, '\n', 2, true);
  EXPECT_TRUE(lf.ok);
  EXPECT_EQ(lf.offset, 9u);
  EXPECT_EQ(disk_.Seek(*file, 0, Files::Whence::kCurrent), 10);
  const uint8_t pattern[] = {1, 'B', 0, ',', 0};
  // Searches backward from 10 and stops at 5, where the line beginning with B starts.
  SeekResult field = disk_.SearchField(*file, pattern, 1, 2, false);
  EXPECT_TRUE(field.ok);
  EXPECT_EQ(field.offset, 5u);
  EXPECT_EQ(disk_.Seek(*file, 0, Files::Whence::kCurrent), 5);
  disk_.Close(*file);

  // An appending handle inserts where it stands, not at the end.
  auto append = disk_.Open("LINES.txt", Files::Mode::kReadAppend);
  ASSERT_TRUE(append);
  disk_.Seek(*append, 5, Files::Whence::kStart);
  EXPECT_TRUE(disk_.InsertBytes(*append, 2).ok);
  EXPECT_EQ(disk_.Seek(*append, 0, Files::Whence::kCurrent), 5);
  disk_.Seek(*append, 7, Files::Whence::kStart);
  // The cut takes the bytes before the position: from 7 it removes 5 and 6, the two just inserted,
  // and leaves the handle at 5.
  EXPECT_TRUE(disk_.DeleteBytes(*append, 2).ok);
  EXPECT_EQ(disk_.Seek(*append, 0, Files::Whence::kCurrent), 5);
  // The handle stands at 5, but a plain write on an appending handle still goes to the end of the
  // file.
  WriteText(*append, "D,4\r\n");
  disk_.Close(*append);
  std::ifstream in(root_ / "lines.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A,1\r\nB,2\r\nC,3\r\nD,4\r\n");
  EXPECT_FALSE(disk_.SearchByte(99, '\n', 1, true).ok);
}

}  // namespace
}  // namespace terminal
