#include "terminal/firmware/host_disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace terminal {
namespace {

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
  EXPECT_EQ(disk_.Read(*read, bytes), 6);
  EXPECT_EQ(disk_.Seek(*read, 0, Files::Whence::kEnd), 6);
  disk_.Close(*read);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2);  // ORDER.txt and Sub
  EXPECT_TRUE(disk_.Find("sub\\order.txt") == std::nullopt);
  EXPECT_TRUE(disk_.Open("SUB\\new.txt", Files::Mode::kCreate));
  EXPECT_TRUE(std::filesystem::exists(root_ / "Sub" / "new.txt"));
}

TEST_F(HostDiskTest, NamesThatLeaveTheRootDoNotOpen) {
  for (const char* name : {"..\\x.txt", "/etc/passwd", "\\x.txt", "C:x.txt", "Sub\\..\\..\\x.txt", "", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(disk_.Open(name, Files::Mode::kCreate));
    EXPECT_FALSE(disk_.Open(name, Files::Mode::kRead));
    EXPECT_FALSE(disk_.Remove(name));
  }
  EXPECT_TRUE(disk_.Open("Sub\\..\\ok.txt", Files::Mode::kCreate));
  EXPECT_TRUE(std::filesystem::exists(root_ / "ok.txt"));
}

TEST_F(HostDiskTest, MissingFilesAndBadHandles) {
  EXPECT_FALSE(disk_.Open("none.txt", Files::Mode::kRead));
  EXPECT_FALSE(disk_.Remove("none.txt"));
  EXPECT_FALSE(disk_.Open("Sub", Files::Mode::kRead));
  std::vector<uint8_t> bytes(4);
  EXPECT_EQ(disk_.Read(99, bytes), -1);
  EXPECT_EQ(disk_.Seek(99, 0, Files::Whence::kStart), -1);
}

}  // namespace
}  // namespace terminal
