// The recording of a terminal UI session: changed screens before each key,
// and at the end the screen after the last key and the small files that the
// session made or changed.
#include "terminal/device/session_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace terminal {
namespace {

class SessionRecorderTest : public ::testing::Test {
 protected:
  SessionRecorderTest() : disk_(std::filesystem::temp_directory_path() / ("recorder_test_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(disk_);
    WriteFile("Keep.txt", "as it was\r\n");
    WriteFile("Grow.txt", "a\r\n");
  }
  ~SessionRecorderTest() override { std::filesystem::remove_all(disk_); }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(disk_ / name, std::ios::binary) << bytes;
  }
  // `text` in row 0 of a clear screen, the cursor after it.
  void Show(const std::string& text) {
    screen_.Clear();
    for (char ch : text) {
      screen_.Put(static_cast<uint8_t>(ch));
      screen_.SetCursor({0, screen_.cursor().column + 1});
    }
  }
  // What was recorded, without the comment at its head.
  std::string Script() {
    const std::string head_end = "# should not matter.\n";
    std::string text = out_.str();
    return text.substr(text.find(head_end) + head_end.size());
  }

  std::filesystem::path disk_;
  std::ostringstream out_;
  Screen screen_;
};

TEST_F(SessionRecorderTest, QuitChecksTheLastStepAndTheChangedFiles) {
  SessionRecorder recorder(out_, disk_);
  recorder.Ignore(disk_ / "session.pdt");
  Show("MENU");
  recorder.Key(screen_, '1');
  // The last key's effect: a new screen, a file grown, one made, one large,
  // the engine's log and pdt's own file.
  Show("DONE 1");
  WriteFile("Grow.txt", "a\r\nb\tc\r\n");
  WriteFile("New.txt", "x,1\r\n");
  WriteFile("Big.txt", std::string(SessionRecorder::kLargestCheckedFile + 1, 'z'));
  WriteFile("taskel.log", "run job...\r\n");
  WriteFile("session.pdt", "key 1\n");
  recorder.Quit(screen_);
  EXPECT_EQ(Script(),
            "expect row 0 MENU\n"
            "key 1\n"
            "expect row 0 DONE 1\n"
            "expect cursor 0,6\n"
            "# Big.txt changed (4097 bytes): too large to check here\n"
            "expect file Grow.txt a\\r\\nb\\tc\\r\\n\n"
            "expect file New.txt x,1\\r\\n\n"
            "quit\n");
}

// The screen after the last key is checked even where it did not change;
// when the program ends by itself only the files are, and no quit follows.
TEST_F(SessionRecorderTest, EndsOfASession) {
  {
    SessionRecorder recorder(out_, disk_);
    Show("SAME");
    recorder.Key(screen_, 'x');
    recorder.Quit(screen_);
    EXPECT_EQ(Script(), "expect row 0 SAME\nkey x\nexpect row 0 SAME\nexpect cursor 0,4\nquit\n");
  }
  out_.str("");
  SessionRecorder recorder(out_, disk_);
  Show("MENU");
  recorder.Key(screen_, 'x');
  WriteFile("Keep.txt", "changed\r\n");
  recorder.ProgramsEnded();
  EXPECT_EQ(Script(), "expect row 0 MENU\nkey x\nexpect file Keep.txt changed\\r\\n\n");
}

}  // namespace
}  // namespace terminal
