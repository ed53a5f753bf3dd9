// 100 pdt sessions upload 1,000 records each to one pdt-receiver at once,
// over 127.0.0.1: every record ends up in the receiver's file exactly once,
// whole. The sessions are bounded: any still running after the guard's
// time are killed and the test fails (a hang guard, not a speed check).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/pdt_test_support.h"
#include "testing/receiver_test_support.h"
#include "testing/spawn_support.h"

namespace terminal::testing {
namespace {

constexpr int kSessions = 100;
constexpr int kRecords = 1000;
constexpr auto kHangGuard = std::chrono::minutes(2);

class UploadLoad : public PdtSession {};

TEST_F(UploadLoad, HundredSessionsThousandRecordsEachStoredOnce) {
  ASSERT_TRUE(WriteJob("job U { file \"U.EXE\" }\nnode 1 Send upload { send file record R1 mode packet }\n"
                       "record 1 R1 { file \"Data.txt\" }\n"));
  // The job is built once and its bytes are copied to every session's disk, so the sessions run
  // the same job but each has its own Data.txt.
  std::string job = Read(disk_ / "U.EXE");
  Write("script.txt", "key ENTER\n");
  for (int s = 0; s < kSessions; ++s) {
    std::filesystem::path disk = disk_ / ("s" + std::to_string(s));
    std::filesystem::create_directories(disk);
    std::ofstream(disk / "U.EXE", std::ios::binary) << job;
    std::ofstream data(disk / "Data.txt", std::ios::binary);
    // Session and record number make each line unique across all disks, as in
    // "S7,R12,5000000000005", so a repeated line in the result means a record stored twice; the
    // fixed tail shows that the line's end arrived.
    for (int r = 0; r < kRecords; ++r) data << "S" << s << ",R" << r << ",5000000000005\r\n";
  }
  std::filesystem::path out = disk_ / "received.txt";
  ReceiverProcess receiver;
  ASSERT_TRUE(receiver.Start(out, {"--quiet"}));

  std::vector<pid_t> sessions;
  for (int s = 0; s < kSessions; ++s) {
    std::vector<std::string> words = {PdtPath(), "--disk", (disk_ / ("s" + std::to_string(s))).string(),
                                      "--script", (disk_ / "script.txt").string(), "--serial",
                                      receiver.serial_option(), "taskel.exe", "U.EXE"};
    pid_t pid = StartProgram(std::move(words), "/dev/null", "");
    ASSERT_NE(pid, 0);
    sessions.push_back(pid);
  }
  // The clock starts after the last session is launched, so the guard bounds only the wait.
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int ended_well = 0;
  for (size_t left = sessions.size(); left > 0;) {
    int status = 0;
    // WNOHANG gives 0 while children are still running, which lets the loop reach the deadline
    // check instead of blocking here.
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      --left;
      // A session that died by a signal or returned another status still counts as ended; it shows
      // as a shortfall in ended_well.
      ended_well += WIFEXITED(status) && WEXITSTATUS(status) == 0;
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      for (pid_t session : sessions) ::kill(session, SIGKILL);
      while (::waitpid(-1, &status, 0) > 0) {
      }
      FAIL() << left << " sessions still running after the hang guard";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ended_well, kSessions);
  // The receiver is stopped before its file is read, so the checks see the final content.
  std::string summary = receiver.Stop();

  std::istringstream lines(Read(out));
  std::set<std::string> seen;
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(seen.insert(line).second) << "stored twice: " << line;
    EXPECT_EQ(line.substr(line.size() - 14), ",5000000000005") << "not whole: " << line;
  }
  // Both totals must be 100 * 1000 = 100,000. One lost record and one duplicate would cancel out
  // in count, but seen would then be one short.
  EXPECT_EQ(count, size_t{kSessions} * kRecords) << summary;
  EXPECT_EQ(seen.size(), size_t{kSessions} * kRecords);
}

}  // namespace
}  // namespace terminal::testing
