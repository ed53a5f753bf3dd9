// Probes of the disk's confinement: links placed in the disk (symbolic or
// hard) and files that are not regular files never open, never block and
// are never changed.
#include "terminal/firmware/beneath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "terminal/firmware/host_disk.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh tree with two sides: `disk()` is the root handed to the code under test,
// and `outside()` holds what the links lead to. The tests judge a refusal also by what is left on
// both sides afterwards.
class BeneathTest : public ::testing::Test {
 protected:
  BeneathTest()
      : base_(fs::temp_directory_path() /
              ("beneath-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(disk() / "Sub");
    fs::create_directories(outside());
    std::ofstream(outside() / "secret.txt") << "outside\r\n";
    std::ofstream(outside() / "JOB.EXE") << "MZ outside";
    std::ofstream(disk() / "inside.txt") << "inside\r\n";
    fs::create_symlink(outside() / "secret.txt", disk() / "Secret.txt");
    fs::create_symlink(outside() / "JOB.EXE", disk() / "JOB.EXE");
    // The target does not exist, so an open for creation that followed this link would make a
    // third file outside.
    fs::create_symlink(outside() / "new.txt", disk() / "Dangling.txt");
    fs::create_directory_symlink(outside(), disk() / "Out");
    // This link stays inside the disk and is refused too: the rule is against links as such, not
    // just against those that lead out.
    fs::create_symlink("inside.txt", disk() / "Alias.txt");
    // Second names of files outside: read, appended, emptied or moved
    // through them, the outside file would change.
    fs::create_hard_link(outside() / "secret.txt", disk() / "Hard.txt");
    fs::create_hard_link(outside() / "JOB.EXE", disk() / "HARDJOB.EXE");
    ::mkfifo((disk() / "ProdFile.csv").c_str(), 0644);
    // A socket: bound, so that its name exists in the directory.
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (disk() / "Sock.txt").string();
    // Strictly less, so that the zeroed `address` keeps a terminating zero after the path.
    if (path.size() < sizeof address.sun_path) {
      path.copy(address.sun_path, path.size());
      ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~BeneathTest() override {
    ::close(socket_);
    fs::remove_all(base_);
  }

  fs::path disk() const { return base_ / "disk"; }
  fs::path outside() const { return base_ / "outside"; }

  fs::path base_;
  int socket_ = -1;
};

TEST_F(BeneathTest, LinksAndSpecialFilesAreRefused) {
  HostDisk files(disk(), false);
  // Case and separators vary on purpose: "hard.txt" and "HardJob.exe" have to match Hard.txt and
  // HARDJOB.EXE, and "Sub\\..\\Out" comes to the directory link by way of a dot-dot.
  const char* probes[] = {"Secret.txt", "JOB.EXE",       "Dangling.txt", "Out\\secret.txt", "out\\new.txt",
                          "Alias.txt",  "ProdFile.csv", "Sock.txt",     "Sub\\..\\Out\\secret.txt",
                          "hard.txt",   "HardJob.exe"};
  const Files::Mode modes[] = {Files::Mode::kRead,   Files::Mode::kWrite,  Files::Mode::kReadWrite,
                               Files::Mode::kCreate, Files::Mode::kAppend, Files::Mode::kReadAppend};
  for (const char* name : probes) {
    SCOPED_TRACE(name);
    // A plain open of the FIFO for reading or for writing alone waits for a peer, so a regression
    // here can show as a hang instead of a failed expectation.
    for (Files::Mode mode : modes) EXPECT_FALSE(files.Open(name, mode)) << static_cast<int>(mode);
    EXPECT_FALSE(files.Exists(name));
    EXPECT_FALSE(files.Rename(name, "moved.txt"));
    // The probe as destination: a rename that went through would replace the link or land outside,
    // and would take away inside.txt, which is needed below.
    EXPECT_FALSE(files.Rename("inside.txt", name));
    EXPECT_FALSE(files.Remove(name));
  }
  // Nothing outside was read into, created, changed or removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside()), {}), 2);
  // Hard.txt shares this file's inode, so a write through either kind of link would show here.
  std::ifstream secret(outside() / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside\r\n");
  EXPECT_TRUE(fs::exists(disk() / "inside.txt"));
  EXPECT_FALSE(fs::exists(disk() / "moved.txt"));
  // The disk's own files still work.
  std::optional<int> inside = files.Open("INSIDE.TXT", Files::Mode::kReadWrite);
  ASSERT_TRUE(inside);
  files.Close(*inside);
  EXPECT_TRUE(files.Rename("inside.txt", "Sub\\kept.txt"));
}

TEST_F(BeneathTest, ParentsAreWalkedWithoutLinks) {
  HostFd root(::open(disk().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(root.ok());
  struct Case {
    const char* relative;
    bool opens;
  };
  // `opens` is about the directory that holds the last name, not the name itself: "Sub/x.txt"
  // opens although no x.txt exists. Dot and dot-dot are refused even where the path would stay
  // inside the disk.
  const Case cases[] = {
      {"Sub/x.txt", true}, {"x.txt", true},        {"Out/secret.txt", false}, {"Sub/../x.txt", false},
      {"./x.txt", false},  {"Missing/x", false},   {"inside.txt/x", false},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    HostCalls calls;
    EXPECT_EQ(OpenParentBeneath(calls, root.get(), c.relative).has_value(), c.opens);
  }
}

}  // namespace
}  // namespace terminal
