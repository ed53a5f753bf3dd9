// The disk's journal seen from outside: what a killed process leaves is put
// back, a change that fails leaves nothing, a finished change leaves no
// journal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "terminal/firmware/host_disk.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

int JournalsIn(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    count += DiskJournal::IsJournalName(entry.path().filename().string());
  }
  return count;
}

// Journals that would put something back: a finished change leaves its
// journal cleared for the file's next change while the disk lives.
int LiveJournalsIn(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    count += DiskJournal::IsJournalName(entry.path().filename().string()) && DiskJournal::HoldsChange(entry.path());
  }
  return count;
}

class DiskJournalTest : public ::testing::Test {
 protected:
  DiskJournalTest()
      : root_(fs::temp_directory_path() /
              ("journal-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(root_ / "disk" / "Sub");
    std::string lines;
    for (int i = 1; i <= 300; ++i) lines += "record " + std::to_string(i) + ",value\r\n";
    original_ = lines;
    WriteHostFile(disk() / "Data.txt", original_);
    WriteHostFile(disk() / "Sub" / "Data.txt", original_);
  }
  ~DiskJournalTest() override { fs::remove_all(root_); }

  fs::path disk() const { return root_ / "disk"; }

  // What a process killed now would leave: the disk's files as they are.
  fs::path Snapshot() {
    fs::path copy = root_ / ("copy" + std::to_string(++snapshots_));
    fs::copy(disk(), copy, fs::copy_options::recursive);
    return copy;
  }

  static long WriteText(Files& files, int handle, std::string_view text) {
    return files.Write(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  fs::path root_;
  std::string original_;
  int snapshots_ = 0;
};

// Changes as the record store makes them: resize in place, then write.
struct ChangeCase {
  const char* name;
  Files::Mode mode;
  std::function<void(Files&, int)> change;
};

const ChangeCase kChanges[] = {
    {"insert then write", Files::Mode::kReadWrite,
     [](Files& f, int h) {
       f.Seek(h, 2000, Files::Whence::kStart);
       ASSERT_TRUE(f.InsertBytes(h, 9).ok);
       ASSERT_EQ(f.Write(h, {reinterpret_cast<const uint8_t*>("NEW,REC\r\n"), 9}), 9);
     }},
    {"delete", Files::Mode::kReadWrite,
     [](Files& f, int h) {
       f.Seek(h, 4000, Files::Whence::kStart);
       ASSERT_TRUE(f.DeleteBytes(h, 1500).ok);
     }},
    {"shorter replace", Files::Mode::kReadWrite,
     [](Files& f, int h) {
       f.Seek(h, 40, Files::Whence::kStart);
       ASSERT_TRUE(f.DeleteBytes(h, 10).ok);
       f.Seek(h, 0, Files::Whence::kStart);
       ASSERT_EQ(f.Write(h, {reinterpret_cast<const uint8_t*>("X,1\r\n"), 5}), 5);
     }},
    {"write over", Files::Mode::kReadWrite,
     [](Files& f, int h) {
       f.Seek(h, 100, Files::Whence::kStart);
       std::string text(7000, 'z');
       ASSERT_EQ(f.Write(h, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 7000);
     }},
    {"truncate", Files::Mode::kReadWrite, [](Files& f, int h) { ASSERT_TRUE(f.Resize(h, 17)); }},
    {"truncate to nothing then grow", Files::Mode::kReadWrite,
     [](Files& f, int h) {
       ASSERT_TRUE(f.Resize(h, 0));
       ASSERT_EQ(f.Write(h, {reinterpret_cast<const uint8_t*>("short"), 5}), 5);
       ASSERT_TRUE(f.Resize(h, 20000));
     }},
    {"append", Files::Mode::kAppend,
     [](Files& f, int h) { ASSERT_EQ(f.Write(h, {reinterpret_cast<const uint8_t*>("A,1\r\n"), 5}), 5); }},
    {"insert and delete at the start", Files::Mode::kReadAppend,
     [](Files& f, int h) {
       f.Seek(h, 0, Files::Whence::kStart);
       ASSERT_TRUE(f.InsertBytes(h, 3000).ok);
       f.Seek(h, 6000, Files::Whence::kStart);
       ASSERT_TRUE(f.DeleteBytes(h, 6000).ok);
     }},
};

TEST_F(DiskJournalTest, WhatAKilledChangeLeavesIsPutBack) {
  for (const ChangeCase& c : kChanges) {
    // Spelled as on the disk (opened without the name lookup) and not.
    for (const char* name : {"DATA.TXT", "Data.txt", "sub\\data.txt"}) {
      SCOPED_TRACE(std::string(c.name) + " on " + name);
      fs::path relative = name[0] == 's' ? fs::path("Sub") / "Data.txt" : fs::path("Data.txt");
      WriteHostFile(disk() / relative, original_);
      std::string changed;
      fs::path killed;
      {
        HostDisk live(disk(), false);
        std::optional<int> handle = live.Open(name, c.mode);
        ASSERT_TRUE(handle);
        c.change(live, *handle);
        killed = Snapshot();  // before the close ends the change
        live.Close(*handle);
        changed = ReadHostFile(disk() / relative);
      }
      EXPECT_NE(changed, original_);
      EXPECT_EQ(JournalsIn(disk()), 0);
      ASSERT_EQ(JournalsIn(killed), 1);
      fs::path second = root_ / ("again" + std::to_string(snapshots_));
      fs::create_directory(second);
      HostDisk running(second);  // set up before the journal appears
      fs::copy(killed, second, fs::copy_options::recursive);

      // Rolled back when the disk is set up...
      HostDisk restarted(killed);
      EXPECT_EQ(ReadHostFile(killed / relative), original_);
      EXPECT_EQ(JournalsIn(killed), 0);

      // ...and when the file is next opened.
      std::optional<int> reopened = running.Open(name, Files::Mode::kRead);
      ASSERT_TRUE(reopened);
      running.Close(*reopened);
      EXPECT_EQ(ReadHostFile(second / relative), original_);
      EXPECT_EQ(JournalsIn(second), 0);
    }
  }
}

TEST_F(DiskJournalTest, JournalsAreOutOfReachOfDosNames) {
  HostDisk disk_files(disk(), false);
  std::optional<int> handle = disk_files.Open("Data.txt", Files::Mode::kReadWrite);
  ASSERT_TRUE(handle);
  ASSERT_EQ(WriteText(disk_files, *handle, "changed"), 7);
  ASSERT_TRUE(fs::exists(disk() / DiskJournal::NameFor("Data.txt")));
  for (const std::string& name : {DiskJournal::NameFor("Data.txt"), DiskJournal::NameFor("DATA.TXT")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(disk_files.Exists(name));
    EXPECT_FALSE(disk_files.Open(name, Files::Mode::kRead));
    EXPECT_FALSE(disk_files.Open(name, Files::Mode::kCreate));
    EXPECT_FALSE(disk_files.Remove(name));
  }
  // A second handle reads the change in progress; the journal stays until
  // the handle that changed the file closes.
  std::optional<int> reader = disk_files.Open("data.txt", Files::Mode::kRead);
  ASSERT_TRUE(reader);
  std::vector<uint8_t> bytes(7);
  EXPECT_EQ(disk_files.Read(*reader, bytes), 7);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "changed");
  disk_files.Close(*reader);
  EXPECT_EQ(LiveJournalsIn(disk()), 1);
  disk_files.Close(*handle);
  EXPECT_EQ(LiveJournalsIn(disk()), 0);
}

// Another disk on the same directory (another pdt, or a disk above this
// one) finds the journal of a change in progress: it is the live process's,
// not one left behind, and stays; the file does not open there until the
// change ends. A cleared journal kept after a change is removed there as
// any empty one, and the live disk makes a new one for its next change.
TEST_F(DiskJournalTest, AJournalOfALiveChangeIsNotRolledBackByAnotherDisk) {
  HostDisk live(disk(), false);
  std::optional<int> handle = live.Open("Data.txt", Files::Mode::kReadWrite);
  ASSERT_TRUE(handle);
  ASSERT_EQ(WriteText(live, *handle, "changed"), 7);
  {
    HostDisk other(disk(), false);
    EXPECT_EQ(LiveJournalsIn(disk()), 1);
    EXPECT_FALSE(other.Open("data.txt", Files::Mode::kRead));
  }
  EXPECT_TRUE(live.Close(*handle));
  const std::string changed = "changed" + original_.substr(7);
  EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), changed);
  {
    EXPECT_EQ(LiveJournalsIn(disk()), 0);  // kept, cleared
    HostDisk other(disk(), false);
    EXPECT_EQ(JournalsIn(disk()), 0);
    std::optional<int> reader = other.Open("data.txt", Files::Mode::kRead);
    ASSERT_TRUE(reader);
    other.Close(*reader);
  }
  handle = live.Open("Data.txt", Files::Mode::kReadWrite);
  ASSERT_TRUE(handle);
  ASSERT_EQ(WriteText(live, *handle, "again"), 5);
  EXPECT_TRUE(live.Close(*handle));
  EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), "again" + changed.substr(5));
}

// Another disk that looks a journal over (a disk set up above this one)
// has opened it and holds its lock at the moment a change of this disk
// locks it; it then goes on as it would: a journal it finds empty or
// cleared it removes, one with a valid header it rolls back.
class AnotherDiskAtTheLock : public HostCalls::Faults {
 public:
  AnotherDiskAtTheLock(fs::path above, fs::path journal) : above_(std::move(above)), journal_(std::move(journal)) {}
  void Arm() { armed_ = true; }
  int Before(HostCalls::Call call, int) override {
    if (!armed_ || (call != HostCalls::Call::kLock && call != HostCalls::Call::kTryLock)) return 0;
    armed_ = false;
    held_ = HostFd(::open(journal_.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(held_.ok() && ::flock(held_.get(), LOCK_EX | LOCK_NB) == 0);
    // A lock that waits is granted once the other disk is done.
    if (call == HostCalls::Call::kLock) GoOn();
    return 0;
  }
  // The other disk, lock in hand, reads the journal and does what it finds.
  void GoOn() {
    if (!held_.ok()) return;
    held_ = HostFd();
    HostDisk above(above_);
  }

 private:
  fs::path above_;
  fs::path journal_;
  bool armed_ = false;
  HostFd held_;
};

// So the other disk never takes a live change for one left behind: no byte
// of it is undone, no file it creates is removed, and its journal stays on
// disk, holding the change, until the change ends.
TEST_F(DiskJournalTest, AChangeLocksItsJournalBeforeAnotherDiskCanTakeItForOneLeftBehind) {
  struct Case {
    const char* name;
    const char* file;
    Files::Mode mode;
    std::optional<std::string> before;  // a change made first, whose journal is kept; nullopt: no file yet
    std::string change;
    std::string after;
  };
  const Case cases[] = {
      {"an append reusing the kept journal", "Data.txt", Files::Mode::kAppend, "A,1\r\n", "B,2\r\n",
       "record 1\r\nA,1\r\nB,2\r\n"},
      {"an overwrite reusing the kept journal", "Data.txt", Files::Mode::kReadWrite, "first", "again", "againd 1\r\n"},
      {"an append creating the file", "New.txt", Files::Mode::kAppend, std::nullopt, "A,1\r\n", "A,1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(disk() / "Data.txt", "record 1\r\n");
    fs::remove(disk() / "New.txt");
    AnotherDiskAtTheLock other(root_, disk() / DiskJournal::NameFor(c.file));
    {
      HostDisk live(disk(), false);
      live.calls().SetFaults(&other);
      if (c.before) {
        std::optional<int> first = live.Open(c.file, c.mode);
        ASSERT_TRUE(first);
        ASSERT_EQ(WriteText(live, *first, *c.before), static_cast<long>(c.before->size()));
        ASSERT_TRUE(live.Close(*first));
        ASSERT_EQ(JournalsIn(disk()), 1);  // kept, cleared
      }
      other.Arm();
      std::optional<int> handle = live.Open(c.file, c.mode);
      ASSERT_TRUE(handle);
      ASSERT_EQ(WriteText(live, *handle, c.change), static_cast<long>(c.change.size()));
      EXPECT_EQ(LiveJournalsIn(disk()), 1);
      other.GoOn();
      { HostDisk above(root_); }  // and again while the change lasts
      EXPECT_EQ(LiveJournalsIn(disk()), 1);
      EXPECT_TRUE(live.Close(*handle));
      EXPECT_EQ(ReadHostFile(disk() / c.file), c.after);
    }
    EXPECT_EQ(JournalsIn(disk()), 0);
  }
}

// A journal that an earlier build left behind, in its layout, is rolled back.
TEST_F(DiskJournalTest, AJournalOfTheEarlierLayoutIsRolledBack) {
  auto u64 = [](uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
  };
  const std::string saved = original_.substr(100, 50);
  std::string journal = "TSKJRNL1" + u64(original_.size()) + u64(32 + 16 + saved.size()) + u64(0);
  journal += u64(100) + u64(saved.size()) + saved;
  journal += u64(0) + u64(10) + std::string(10, '!');  // past the end field: never written back
  std::string damaged = original_.substr(0, 100) + std::string(50, '#') + original_.substr(150) + "appended";
  WriteHostFile(disk() / "Data.txt", damaged);
  WriteHostFile(disk() / DiskJournal::NameFor("Data.txt"), journal);
  HostDisk restarted(disk());
  EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), original_);
  EXPECT_EQ(JournalsIn(disk()), 0);
}

TEST_F(DiskJournalTest, ABrokenOrEmptyJournalChangesNothing) {
  // Killed while the journal was being begun: the file had not changed.
  for (std::string journal : {std::string(), std::string("TSKJ"), std::string(32, '\0')}) {
    WriteHostFile(disk() / DiskJournal::NameFor("Data.txt"), journal);
    HostDisk restarted(disk());
    EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), original_);
    EXPECT_EQ(JournalsIn(disk()), 0);
  }
}

// A file-size limit stands in for a full disk: writes past it fail.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~SizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(DiskJournalTest, AChangeThatCannotFinishLeavesTheFileAsItWas) {
  const std::string big(20000, 'b');
  struct FailCase {
    const char* name;
    Files::Mode mode;
    std::function<bool(Files&, int)> change;
  };
  const FailCase cases[] = {
      {"append past the limit", Files::Mode::kAppend,
       [&](Files& f, int h) { return WriteText(f, h, big) == static_cast<long>(big.size()); }},
      {"insert past the limit", Files::Mode::kReadWrite,
       [&](Files& f, int h) {
         f.Seek(h, 500, Files::Whence::kStart);
         return f.InsertBytes(h, 20000).ok;
       }},
      {"delete, then a write past the limit", Files::Mode::kReadWrite,
       [&](Files& f, int h) {
         f.Seek(h, 500, Files::Whence::kStart);
         if (!f.DeleteBytes(h, 100).ok) return true;
         f.Seek(h, 400, Files::Whence::kStart);
         return WriteText(f, h, big) == static_cast<long>(big.size());
       }},
      {"grow past the limit", Files::Mode::kReadWrite, [&](Files& f, int h) { return f.Resize(h, 1 << 20); }},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(disk() / "Data.txt", original_);
    HostDisk disk_files(disk(), false);
    std::optional<int> handle = disk_files.Open("Data.txt", c.mode);
    ASSERT_TRUE(handle);
    {
      SizeLimit limit(original_.size() + 1000);
      EXPECT_FALSE(c.change(disk_files, *handle));
    }
    EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), original_);
    EXPECT_EQ(JournalsIn(disk()), 0);
    // The handle changes nothing more, not even a repair of what the failed
    // operation had done (which the rollback has undone already)...
    disk_files.Seek(*handle, 600, Files::Whence::kStart);
    EXPECT_FALSE(disk_files.DeleteBytes(*handle, 100).ok);
    EXPECT_FALSE(disk_files.InsertBytes(*handle, 100).ok);
    EXPECT_EQ(WriteText(disk_files, *handle, "Z,1\r\n"), -1);
    EXPECT_FALSE(disk_files.Resize(*handle, 10));
    EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), original_);
    disk_files.Close(*handle);
    // ...while a new one works once there is room again.
    handle = disk_files.Open("Data.txt", Files::Mode::kAppend);
    ASSERT_TRUE(handle);
    EXPECT_EQ(WriteText(disk_files, *handle, "Z,1\r\n"), 5);
    disk_files.Close(*handle);
    EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), original_ + "Z,1\r\n");
  }
}

TEST_F(DiskJournalTest, ALargeJournalIsKeptForTheNextChangeButNeverRollsAFinishedOneBack) {
  std::string big;
  for (int i = 0; i < 60000; ++i) big += "line " + std::to_string(i) + ",some text\r\n";
  WriteHostFile(disk() / "Big.txt", big);
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "no sync");
    WriteHostFile(disk() / "Big.txt", big);
    std::string expected = big;
    {
      HostDisk live(disk(), sync);
      for (int round = 0; round < 3; ++round) {
        // Moves of more than one block, up in one change and down in the
        // next, with a small overwrite between them, each killed before it
        // ends.
        for (char kind : {'u', 'o', 'd'}) {
          const std::string before = expected;
          std::optional<int> handle = live.Open("big.txt", Files::Mode::kReadWrite);
          ASSERT_TRUE(handle);
          if (kind == 'u') {
            live.Seek(*handle, 10, Files::Whence::kStart);
            ASSERT_TRUE(live.InsertBytes(*handle, 4).ok);
            ASSERT_EQ(WriteText(live, *handle, "NEW!"), 4);
            expected.insert(10, "NEW!");
          } else if (kind == 'o') {
            live.Seek(*handle, 10, Files::Whence::kStart);
            ASSERT_EQ(WriteText(live, *handle, "new!"), 4);
            expected.replace(10, 4, "new!");
          } else {
            live.Seek(*handle, 100 + round, Files::Whence::kStart);
            ASSERT_TRUE(live.DeleteBytes(*handle, 3).ok);
            expected.erase(97 + round, 3);
          }
          fs::path killed = Snapshot();  // in the middle of a change that reuses the kept journal
          ASSERT_TRUE(live.Close(*handle)) << kind << " round " << round;
          ASSERT_TRUE(ReadHostFile(disk() / "Big.txt") == expected) << "the file differs";
          // The small change leaves the room it took over kept (cleared)
          // for the next large one; it holds no change. (Another disk that
          // walks this directory, say one on the temporary directory, may
          // remove it meanwhile as the empty journal it is.)
          EXPECT_LE(JournalsIn(disk()), 1) << kind;
          EXPECT_EQ(LiveJournalsIn(disk()), 0) << kind;
          HostDisk restarted(killed);
          EXPECT_TRUE(ReadHostFile(killed / "Big.txt") == before) << "the file differs";
          EXPECT_EQ(JournalsIn(killed), 0);
        }
        // Killed between two changes: the kept journal puts nothing back.
        fs::path between = Snapshot();
        EXPECT_LE(JournalsIn(between), 1);
        HostDisk restarted(between);
        EXPECT_TRUE(ReadHostFile(between / "Big.txt") == expected) << "the file differs";
        EXPECT_EQ(JournalsIn(between), 0);
      }
      // Removing the file removes its kept journal.
      std::optional<int> handle = live.Open("big.txt", Files::Mode::kReadWrite);
      ASSERT_TRUE(live.Resize(*handle, 10));
      live.Close(*handle);
      ASSERT_TRUE(live.Remove("BIG.TXT"));
      EXPECT_EQ(JournalsIn(disk()), 0);
      WriteHostFile(disk() / "Big.txt", big);
      handle = live.Open("big.txt", Files::Mode::kReadWrite);
      ASSERT_TRUE(live.Resize(*handle, 10));
      live.Close(*handle);
    }
    EXPECT_EQ(JournalsIn(disk()), 0);  // and so does the end of the disk
  }
}

TEST_F(DiskJournalTest, WithSyncTheSameChangesCommit) {
  HostDisk synced(disk(), true);
  std::optional<int> handle = synced.Open("Data.txt", Files::Mode::kReadWrite);
  ASSERT_TRUE(handle);
  synced.Seek(*handle, 0, Files::Whence::kStart);
  ASSERT_TRUE(synced.InsertBytes(*handle, 5).ok);
  ASSERT_EQ(WriteText(synced, *handle, "N,0\r\n"), 5);
  synced.Close(*handle);
  EXPECT_EQ(ReadHostFile(disk() / "Data.txt"), "N,0\r\n" + original_);
  EXPECT_EQ(LiveJournalsIn(disk()), 0);
}

}  // namespace
}  // namespace terminal
