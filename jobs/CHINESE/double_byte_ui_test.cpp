// The Chinese and Japanese example jobs in the terminal UI: pdt in a tmux
// pane under a UTF-8 locale, keys sent to it, the pane captured. Each
// double-byte character is one wide character of the host terminal, so the
// frame's right edge stays in line; F7 saves the screen as a PNG. Skipped
// where tmux is missing.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "terminal/device/screen_png.h"

namespace terminal::testing {
namespace {

std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), count);
    pclose(pipe);
  }
  return text;
}

class DoubleByteUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    build_ = build;
    if (!std::filesystem::exists(build_ / "fonts" / "taskel.ccb")) GTEST_SKIP() << "no demo fonts (unifont)";
    unsigned id = std::random_device{}();
    socket_ = "pdt-cjk-" + std::to_string(id);
    disk_ = std::filesystem::temp_directory_path() / ("pdt-cjk-" + std::to_string(id));
    std::filesystem::create_directories(disk_);
    for (const char* file : {"CHINESE.EXE", "JAPAN.EXE"}) std::filesystem::copy_file(build_ / "jobs" / file, disk_ / file);
    for (const char* file : {"taskel.ccb", "JAPAN.CCB", "japfont.bmp"}) {
      std::filesystem::copy_file(build_ / "fonts" / file, disk_ / file);
    }
  }
  void TearDown() override {
    if (socket_.empty()) return;
    std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    std::error_code error;
    std::filesystem::remove_all(disk_, error);
  }

  std::string Tmux(const std::string& args) {
    return Output("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
  }
  std::string Pane() { return Tmux("capture-pane -p -t pdt"); }
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Start(const std::string& job) {
    Tmux("new-session -d -s pdt -x 80 -y 24 'LC_ALL=C.UTF-8 " + (build_ / "bin" / "pdt").string() + " --disk " +
         disk_.string() + " --png " + (disk_ / "png").string() + " taskel.exe " + job + "; sleep 5'");
  }

  std::filesystem::path build_;
  std::string socket_;
  std::filesystem::path disk_;
};

TEST_F(DoubleByteUi, ChineseMenuAndText) {
  Start("CHINESE.EXE");
  // The frame's right edge right after the 16 cells of the row.
  ASSERT_TRUE(WaitFor("\u4E3B\u83DC\u5355 Menu     \u2502")) << Pane();
  // F7 saves the screen as the dump of this wait pictured it.
  Tmux("send-keys -t pdt F7");
  ASSERT_TRUE(WaitFor("saved ")) << Pane();
  Picture saved;
  Picture dumped;
  std::string err;
  ASSERT_TRUE(ReadPng(disk_ / "png" / "pdt-screen-1.png", &saved, &err)) << err;
  ASSERT_TRUE(ReadPng(disk_ / "png" / "0001.png", &dumped, &err)) << err;
  EXPECT_EQ(saved, dumped);
  Tmux("send-keys -t pdt 1");
  ASSERT_TRUE(WaitFor("\u6B22\u8FCE\u5149\u4E34\uFF01      \u2502")) << Pane();
  EXPECT_NE(Pane().find("\u6E2F\u6E7E\u8D26\u672C"), std::string::npos) << Pane();
  Tmux("send-keys -t pdt C-q");
}

TEST_F(DoubleByteUi, JapaneseMenuWithHalfWidthKatakana) {
  Start("JAPAN.EXE");
  ASSERT_TRUE(WaitFor("\u30E1\u30CB\u30E5\u30FC Menu   \u2502")) << Pane();
  EXPECT_NE(Pane().find("2 \uFF76\uFF80\uFF76\uFF85          \u2502"), std::string::npos) << Pane();
  Tmux("send-keys -t pdt 2");
  ASSERT_TRUE(WaitFor("\u534A\u89D2\u30AB\u30CA")) << Pane();
  Tmux("send-keys -t pdt C-q");
}

}  // namespace
}  // namespace terminal::testing
