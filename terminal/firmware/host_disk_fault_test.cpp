// The disk with an I/O error at each of its system calls in turn: whatever
// the operation was told (every call and the close that ends it succeeded,
// or not), the file after a restart holds exactly that, the change when it
// was told so, the file as it was when not. With every call failing from
// one on (a disk gone for good) the file is still whole, as it was or as
// changed, and changed when the operation was told so; which of the two it
// is after a failed end cannot always be known (the commit may have reached
// the disk before its sync failed).
// Then a torn write of the journal at each of its writes, and the syncs
// that a change costs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "terminal/firmware/host_disk.h"
#include "testing/disk_faults.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using testing::FailAt;
using testing::HostFileBytes;

const std::string kOriginal = [] {
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "record " + std::to_string(i) + ",value\r\n";
  return lines;
}();

bool WriteText(Files& files, int handle, std::string_view text) {
  return files.Write(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}) ==
         static_cast<long>(text.size());
}

// One operation as the record store and the C library make them: every
// call and the close must succeed for it to be told done.
struct Operation {
  const char* name;
  bool file_exists;  // before the operation
  std::function<bool(Files&)> run;
  std::optional<std::string> after;  // the file when done; nullopt: gone
};

bool Closed(Files& files, int handle, bool ok) { return files.Close(handle) && ok; }

const Operation kOperations[] = {
    {"longer replace", true,
     [](Files& f) {
       auto h = f.Open("DATA.TXT", Files::Mode::kReadWrite);
       if (!h) return false;
       bool ok = f.Seek(*h, 16, Files::Whence::kStart) == 16 && f.InsertBytes(*h, 2).ok &&
                 f.Seek(*h, 16, Files::Whence::kStart) == 16 && WriteText(f, *h, "record 2,longer!\r\n");
       return Closed(f, *h, ok);
     },
     kOriginal.substr(0, 16) + "record 2,longer!\r\n" + kOriginal.substr(32)},
    {"shorter replace", true,
     [](Files& f) {
       auto h = f.Open("data.txt", Files::Mode::kReadWrite);
       if (!h) return false;
       bool ok = f.Seek(*h, 32, Files::Whence::kStart) == 32 && f.DeleteBytes(*h, 4).ok &&
                 f.Seek(*h, 16, Files::Whence::kStart) == 16 && WriteText(f, *h, "record 2,v\r\n");
       return Closed(f, *h, ok);
     },
     kOriginal.substr(0, 16) + "record 2,v\r\n" + kOriginal.substr(32)},
    {"append", true,
     [](Files& f) {
       auto h = f.Open("Data.txt", Files::Mode::kAppend);
       return h && Closed(f, *h, WriteText(f, *h, "new,1\r\n"));
     },
     kOriginal + "new,1\r\n"},
    {"append creating the file", false,
     [](Files& f) {
       auto h = f.Open("Data.txt", Files::Mode::kAppend);
       return h && Closed(f, *h, WriteText(f, *h, "new,1\r\n"));
     },
     "new,1\r\n"},
    {"open to write over a file", true,
     [](Files& f) {
       auto h = f.Open("Data.txt", Files::Mode::kCreate);
       return h && Closed(f, *h, WriteText(f, *h, "\r\n"));
     },
     "\r\n"},
    {"open to write a new file", false,
     [](Files& f) {
       auto h = f.Open("Data.txt", Files::Mode::kCreate);
       return h && Closed(f, *h, WriteText(f, *h, "\r\n"));
     },
     "\r\n"},
    {"cut", true,
     [](Files& f) {
       auto h = f.Open("Data.txt", Files::Mode::kReadWrite);
       return h && Closed(f, *h, f.Resize(*h, 17));
     },
     kOriginal.substr(0, 17)},
};

class HostDiskFaultTest : public ::testing::Test {
 protected:
  HostDiskFaultTest()
      : root_(fs::temp_directory_path() /
              ("diskfault-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {}
  ~HostDiskFaultTest() override { fs::remove_all(root_); }

  void Fresh(bool file_exists) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (file_exists) std::ofstream(root_ / "Data.txt", std::ios::binary) << kOriginal;
  }
  // The file as the next start of the disk leaves it.
  std::optional<std::string> AfterRestart() {
    { HostDisk restarted(root_); }
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_FALSE(DiskJournal::IsJournalName(entry.path().filename().string())) << entry.path();
    }
    return HostFileBytes((root_ / "Data.txt").string());
  }

  fs::path root_;
};

TEST_F(HostDiskFaultTest, AnIOErrorAtAnyCallLeavesWhatTheOperationWasTold) {
  for (const Operation& op : kOperations) {
    for (bool sticky : {false, true}) {
      int failed = 0;
      for (int at = 1;; ++at) {
        SCOPED_TRACE(std::string(op.name) + (sticky ? ", every call from " : ", call ") + std::to_string(at));
        Fresh(op.file_exists);
        FailAt faults(at, sticky);
        bool told_done;
        {
          HostDisk disk(root_, true);
          disk.calls().SetFaults(&faults);
          told_done = op.run(disk);
          disk.calls().SetFaults(nullptr);
        }
        std::optional<std::string> file = AfterRestart();
        if (!faults.hit()) {
          // Past the operation's last call: done, as without faults.
          EXPECT_TRUE(told_done);
          EXPECT_EQ(file, op.after);
          break;
        }
        failed += !told_done;
        const std::optional<std::string> before =
            op.file_exists ? std::optional<std::string>(kOriginal) : std::nullopt;
        if (told_done) {
          EXPECT_EQ(file, op.after) << "told done";
        } else if (!sticky) {
          EXPECT_EQ(file, before) << "told failed";
        } else {
          EXPECT_TRUE(file == before || file == op.after) << "the file is neither as it was nor as changed";
        }
      }
      EXPECT_GT(failed, 3) << op.name;
    }
  }
}

// Removing and renaming cannot be taken back once the name has gone: a sync
// of the directory that fails after it is reported, and the file is whole
// under one of its names either way.
TEST_F(HostDiskFaultTest, RemoveAndRenameReportAFailedDirectorySync) {
  const struct {
    const char* name;
    std::function<bool(Files&)> run;
    bool run_removes;
  } cases[] = {
      {"remove", [](Files& f) { return f.Remove("data.txt"); }, true},
      {"rename", [](Files& f) { return f.Rename("data.txt", "Other.txt"); }, false},
  };
  for (const auto& c : cases) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(at));
      Fresh(true);
      FailAt faults(at, false);
      bool told_done;
      {
        HostDisk disk(root_, true);
        disk.calls().SetFaults(&faults);
        told_done = c.run(disk);
        disk.calls().SetFaults(nullptr);
      }
      std::optional<std::string> file = AfterRestart();
      std::optional<std::string> other = HostFileBytes((root_ / "Other.txt").string());
      if (!faults.hit()) {
        EXPECT_TRUE(told_done);
        EXPECT_EQ(file, std::nullopt);
        break;
      }
      // Whole under one name, or gone with its removal.
      EXPECT_TRUE(file == kOriginal || other == kOriginal || (c.run_removes && !file && !other));
      if (told_done) {
        EXPECT_EQ(file, std::nullopt);
      }
    }
  }
}

// Writes the first part of the journal write it tears and ends the process
// there, as a power loss in the middle of the write would leave it.
class TearAt : public HostCalls::Faults {
 public:
  explicit TearAt(int at) : at_(at) {}
  int Before(HostCalls::Call, int) override { return 0; }
  size_t Written(int fd, std::span<const uint8_t> data, uint64_t offset) override {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0 || !DiskJournal::IsJournalName(std::string_view(target, static_cast<size_t>(length)))) {
      return data.size();
    }
    if (++journal_writes_ == at_) {
      // Half of it, then nothing more: the process is gone.
      [[maybe_unused]] ssize_t written = ::pwrite(fd, data.data(), data.size() / 2, static_cast<off_t>(offset));
      ::_exit(0);
    }
    return data.size();
  }

 private:
  int at_;
  int journal_writes_ = 0;
};

TEST_F(HostDiskFaultTest, ATornJournalWriteIsNeverRolledBackAsIfWhole) {
  // The journal kept from an earlier change lies under the new one, so that
  // a torn write leaves an old entry (which would write Z over the file)
  // behind the new header.
  const std::string earlier = std::string(3000, 'Z') + kOriginal.substr(3000);
  for (const Operation& op : kOperations) {
    if (!op.file_exists) continue;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(op.name) + ", journal write " + std::to_string(at));
      Fresh(true);
      std::ofstream(root_ / "Data.txt", std::ios::binary) << earlier;
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        HostDisk disk(root_, true);
        auto h = disk.Open("Data.txt", Files::Mode::kReadWrite);
        if (!h || !WriteText(disk, *h, kOriginal.substr(0, 3000)) || !disk.Close(*h)) ::_exit(2);
        TearAt tear(at);
        disk.calls().SetFaults(&tear);
        ::_exit(op.run(disk) ? 1 : 3);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      std::optional<std::string> file = AfterRestart();
      if (WEXITSTATUS(status) == 1) {
        EXPECT_EQ(file, op.after);
        break;  // the operation made fewer journal writes
      }
      ASSERT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(file == kOriginal || file == op.after)
          << "the file is neither as it was nor as changed: " << (file ? file->substr(0, 200) : "(none)");
    }
  }
}

// Checked: the journal (and, the first time, its name) before the file
// changes, the file, then the journal cleared; the directory only when a
// name appears or goes.
TEST_F(HostDiskFaultTest, AChangeSyncsAsLittleAsItMust) {
  Fresh(true);
  HostDisk disk(root_, true);
  testing::SyncRecorder syncs;
  disk.calls().SetFaults(&syncs);
  const struct {
    const char* name;
    std::function<bool(Files&)> run;
    int file_syncs;
    int directory_syncs;
  } cases[] = {
      {"first replace", kOperations[0].run, 3, 1},
      {"second replace", kOperations[1].run, 3, 0},
      {"append", kOperations[2].run, 3, 0},
      {"remove", [](Files& f) { return f.Remove("Data.txt"); }, 0, 1},
      {"a new file", kOperations[3].run, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    syncs.Reset();
    EXPECT_TRUE(c.run(disk));
    EXPECT_EQ(syncs.file_syncs, c.file_syncs);
    EXPECT_EQ(syncs.directory_syncs, c.directory_syncs);
  }
  disk.calls().SetFaults(nullptr);
}

}  // namespace
}  // namespace terminal
