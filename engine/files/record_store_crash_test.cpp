// The record store killed at random moments and on a full disk: after each
// kill the data file holds every record that a completed operation left,
// and the operation in flight either whole or not at all.
//
// A child process runs random record operations (its seed fixes them) and
// reports each completed one on a pipe; the parent kills it at a random
// moment, replays the completed operations on a model of the file and
// compares. TASKEL_CRASH_RECORDS and TASKEL_CRASH_KILLS make the file and
// the number of kills larger than CI's.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "engine/files/record_store.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

constexpr const char* kFile = "CRASH.txt";

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// One record operation, drawn from the generator for a file of `count`
// records.
struct Operation {
  enum Kind { kReplace, kInsert, kDelete, kAppend, kDeleteLast } kind;
  uint32_t n = 0;
  std::string text;
};

Operation Draw(std::mt19937& random, size_t count, int round) {
  std::uniform_int_distribution<int> kind(0, 9);
  int k = kind(random);
  Operation op;
  op.kind = count == 0 ? Operation::kAppend
            : k < 3    ? Operation::kReplace
            : k < 6    ? Operation::kInsert
            : k < 8    ? Operation::kDelete
            : k < 9    ? Operation::kAppend
                       : Operation::kDeleteLast;
  uint32_t limit = static_cast<uint32_t>(count);
  op.n = std::uniform_int_distribution<uint32_t>(1, std::max<uint32_t>(limit + (op.kind == Operation::kInsert), 1))(random);
  std::uniform_int_distribution<int> length(0, 40);
  op.text = "r" + std::to_string(round) + "-" + std::to_string(random() % 100000) + "," +
            std::string(static_cast<size_t>(length(random)), static_cast<char>('a' + random() % 26));
  return op;
}

void Apply(const Operation& op, std::vector<std::string>& records) {
  switch (op.kind) {
    case Operation::kReplace: records[op.n - 1] = op.text; break;
    case Operation::kInsert: records.insert(records.begin() + (op.n - 1), op.text); break;
    case Operation::kDelete: records.erase(records.begin() + (op.n - 1)); break;
    case Operation::kAppend: records.push_back(op.text); break;
    case Operation::kDeleteLast: records.pop_back(); break;
  }
}

bool RunOperation(Engine& engine, const Operation& op) {
  switch (op.kind) {
    case Operation::kReplace: return ReplaceRecord(engine, kFile, op.n, op.text) > 0;
    case Operation::kInsert: return InsertRecord(engine, kFile, op.n, op.text) > 0;
    case Operation::kDelete: return DeleteRecord(engine, kFile, op.n) == 1;
    case Operation::kAppend: return AppendRecord(engine, kFile, op.text) > 0;
    case Operation::kDeleteLast: return DeleteLastRecord(engine, kFile) == 1;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) text += record + "\r\n";
  return text;
}

class RecordStoreCrash : public RecordJobTest {
 protected:
  // A disk without sync (a kill takes away no more than the operation in
  // flight either way, and many more operations run between two kills) and
  // an engine on it with the standard job, without log.
  void SetUp() override {
    FixtureJob job = StandardJob();
    job.data.Struct().flags = 0;
    unsynced_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_on_unsynced_.LoadJob(job.file_name));
  }
  std::string UnsyncedFile(const std::string& name) { return unsynced_.dir().ReadFile(name); }

  TestTerminal unsynced_{false};
  terminal::Firmware unsynced_firmware_ = unsynced_.firmware();
  Engine engine_on_unsynced_{unsynced_firmware_};
};

TEST_F(RecordStoreCrash, KilledAtRandomTheFileIsWholeAfterEachKill) {
  const int records = FromEnvironment("TASKEL_CRASH_RECORDS", 3000);
  const int kills = FromEnvironment("TASKEL_CRASH_KILLS", 30);
  std::vector<std::string> model;
  for (int i = 1; i <= records; ++i) model.push_back("record " + std::to_string(i) + ",start");
  unsynced_.dir().WriteFile(kFile, Joined(model));
  std::mt19937 timing(20);
  int in_flight_whole = 0;
  size_t total_completed = 0;
  for (int round = 0; round < kills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      std::mt19937 random(static_cast<unsigned>(round));
      size_t count = model.size();
      for (;;) {
        Operation op = Draw(random, count, round);
        if (!RunOperation(engine_on_unsynced_, op)) ::_exit(3);
        count += op.kind == Operation::kInsert || op.kind == Operation::kAppend ? 1
                 : op.kind == Operation::kReplace                                ? 0
                                                                                 : -1;
        char done = 1;
        if (::write(pipe_fds[1], &done, 1) != 1) ::_exit(4);
      }
    }
    ::close(pipe_fds[1]);
    // Let the child reach a random moment of its work.
    ::usleep(std::uniform_int_distribution<unsigned>(2000, 30000)(timing));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    size_t completed = 0;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) completed += static_cast<size_t>(got);
    ::close(pipe_fds[0]);
    total_completed += completed;

    std::mt19937 replay(static_cast<unsigned>(round));
    for (size_t i = 0; i < completed; ++i) Apply(Draw(replay, model.size(), round), model);
    std::vector<std::string> whole = model;
    Apply(Draw(replay, whole.size(), round), whole);

    // The next start of the disk rolls back what the kill left.
    terminal::HostDisk restarted(unsynced_.dir().path());
    std::string file = UnsyncedFile(kFile);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(completed) + " operations completed");
    if (file == Joined(whole)) {
      model = whole;  // killed after the change, before it reported
      ++in_flight_whole;
    } else {
      ASSERT_EQ(file, Joined(model));
    }
    for (const auto& entry : std::filesystem::directory_iterator(unsynced_.dir().path())) {
      ASSERT_FALSE(terminal::DiskJournal::IsJournalName(entry.path().filename().string()));
    }
  }
  std::cout << kills << " kills on " << records << " records after " << total_completed
            << " completed operations: 0 damaged, " << in_flight_whole << " with the operation in flight whole\n";
}

// A small file system that fills up: every operation that cannot finish
// fails and leaves the file exactly as it was. Runs in a child with its own
// mount namespace.
TEST_F(RecordStoreCrash, OnAFullDiskFailedOperationsLeaveTheFileAsItWas) {
  FixtureJob job = StandardJob();
  job.data.Struct().flags = 0;
  const std::vector<uint8_t> job_file = job.Build();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto report = [&](const std::string& text, int code) {
      [[maybe_unused]] ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) report("no namespace", 77);
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    std::string failures;
    {
      // A disk opened inside the namespace, so that it sees the mount.
      TestTerminal terminal;
      const std::filesystem::path small = terminal.dir().path() / "Small";
      std::filesystem::create_directory(small);
      if (::mount("taskel", small.c_str(), "tmpfs", 0, "size=256k") != 0) report("no tmpfs", 77);
      terminal.dir().WriteFile(job.file_name, job_file);
      terminal::Firmware firmware = terminal.firmware();
      Engine engine(firmware);
      if (!engine.LoadJob(job.file_name)) report("the job did not load", 1);

      const std::string name = "Small\\CRASH.txt";
      std::vector<std::string> records;
      for (int i = 0; i < 200; ++i) records.push_back("record " + std::to_string(i) + ",start");
      terminal.dir().WriteFile("Small/CRASH.txt", Joined(records));
      {
        std::ofstream filler(small / "filler.bin", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
      }
      // A little room again, so that operations fail half way as well as at
      // their start.
      std::filesystem::resize_file(small / "filler.bin", std::filesystem::file_size(small / "filler.bin") - 10000);
      std::string before = terminal.dir().ReadFile("Small/CRASH.txt");
      const std::string long_text(1000, 'x');
      int failed = 0;
      for (int i = 0; i < 12; ++i) {
        int results[] = {AppendRecord(engine, name, long_text + std::to_string(i)),
                         InsertRecord(engine, name, 3, long_text), ReplaceRecord(engine, name, 5, long_text + "y")};
        for (int result : results) {
          std::string now = terminal.dir().ReadFile("Small/CRASH.txt");
          if (result == 0) {
            ++failed;
            if (now != before) failures += "a failed operation changed the file; ";
          }
          before = now;
        }
      }
      for (const auto& entry : std::filesystem::directory_iterator(small)) {
        if (terminal::DiskJournal::IsJournalName(entry.path().filename().string())) failures += "a journal stayed; ";
      }
      if (failed == 0) failures += "the disk never filled; ";
      if (before.size() <= Joined(records).size()) failures += "nothing was written; ";
      ::umount(small.c_str());
    }
    report(failures.empty() ? "ok" : failures, 0);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string result;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a size-limited file system here (" << result << ")";
  }
  EXPECT_EQ(result, "ok");
}

}  // namespace
}  // namespace engine::testing
