// Starts of the disk on directories marked free of journals: a journal that
// appears after the mark is still found and rolled back.
#include "terminal/firmware/journal_free_mark.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "terminal/firmware/disk_journal.h"
#include "terminal/firmware/host_disk.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;

class JournalFreeMarkTest : public ::testing::Test {
 protected:
  JournalFreeMarkTest()
      : disk_(fs::temp_directory_path() /
              ("journalmark-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(disk_ / "Sub");
    for (const fs::path& dir : {disk_, disk_ / "Sub"}) std::ofstream(dir / "Data.txt") << "record\r\n";
  }
  ~JournalFreeMarkTest() override { fs::remove_all(disk_); }

  static bool Marked(const fs::path& dir) {
    return ::getxattr(dir.c_str(), "user.taskel.no-journal", nullptr, 0) > 0;
  }
  // Longer than a directory's time stamp can stand still.
  static void LetTheDirectoriesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
  // What a process killed while it began a journal leaves.
  static void PlantJournal(const fs::path& dir) { std::ofstream(dir / DiskJournal::NameFor("Data.txt")); }

  fs::path disk_;
};

TEST_F(JournalFreeMarkTest, OnlySettledDirectoriesAreMarked) {
  { HostDisk fresh(disk_); }
  EXPECT_FALSE(Marked(disk_));  // just written: a change now could keep its stamp
  LetTheDirectoriesSettle();
  { HostDisk settled(disk_); }
  if (!Marked(disk_)) GTEST_SKIP() << "no extended attributes on " << disk_;
  EXPECT_TRUE(Marked(disk_ / "Sub"));
  struct stat info;
  ASSERT_EQ(::stat(disk_.c_str(), &info), 0);
  int fd = ::open(disk_.c_str(), O_RDONLY | O_DIRECTORY);
  auto subdirectories = ReadJournalFreeMark(fd, info);
  ::close(fd);
  ASSERT_TRUE(subdirectories);
  EXPECT_EQ(*subdirectories, std::vector<std::string>{"Sub"});
}

TEST_F(JournalFreeMarkTest, AJournalThatAppearsAfterTheMarkIsRolledBack) {
  for (const fs::path& dir : {disk_, disk_ / "Sub"}) {
    SCOPED_TRACE(dir.filename().string());
    LetTheDirectoriesSettle();
    { HostDisk marking(disk_); }
    PlantJournal(dir);
    ASSERT_TRUE(fs::exists(dir / DiskJournal::NameFor("Data.txt")));
    { HostDisk restarted(disk_); }
    EXPECT_FALSE(fs::exists(dir / DiskJournal::NameFor("Data.txt")));
    std::ifstream data(dir / "Data.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "record\r\n");
  }
}

}  // namespace
}  // namespace terminal
