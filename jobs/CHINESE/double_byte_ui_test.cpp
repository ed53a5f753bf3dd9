// The Chinese and Japanese example jobs in the terminal UI: pdt in a tmux
// pane under a UTF-8 locale, keys sent to it, the pane captured. Each
// double-byte character is one wide character of the host terminal, so the
// frame's right edge stays in line; F7 saves the screen as a PNG. Skipped
// where tmux is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "terminal/device/screen_png.h"
#include "testing/tmux_test_support.h"

namespace terminal::testing {
namespace {

class DoubleByteUi : public TmuxTest {
 protected:
  void SetUp() override {
    tmux_ = "LC_ALL=C.UTF-8 tmux -u";
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    if (std::getenv("TASKEL_BUILD_DIR") == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    if (!std::filesystem::exists(BuildDir() / "fonts" / "taskel.ccb")) GTEST_SKIP() << "no demo fonts (unifont)";
    for (const char* file : {"CHINESE.EXE", "JAPAN.EXE"}) ASSERT_TRUE(CopyJob(file)) << file << " has not been built";
    for (const char* file : {"taskel.ccb", "JAPAN.CCB", "japfont.bmp"}) {
      std::filesystem::copy_file(BuildDir() / "fonts" / file, disk_ / file);
    }
  }
  void Start(const std::string& job) {
    TmuxTest::Start("LC_ALL=C.UTF-8 " + Program("pdt") + " --disk " + disk_.string() + " --png " +
                    (disk_ / "png").string() + " taskel.exe " + job);
  }
};

TEST_F(DoubleByteUi, ChineseMenuAndText) {
  Start("CHINESE.EXE");
  // The frame's right edge right after the 16 cells of the row.
  ASSERT_TRUE(WaitFor("\u4E3B\u83DC\u5355 Menu     \u2502")) << Pane();
  // F7 saves the screen as the dump of this wait pictured it.
  Keys("F7");
  ASSERT_TRUE(WaitFor("saved ")) << Pane();
  Picture saved;
  Picture dumped;
  std::string err;
  ASSERT_TRUE(ReadPng(disk_ / "png" / "pdt-screen-1.png", &saved, &err)) << err;
  ASSERT_TRUE(ReadPng(disk_ / "png" / "0001.png", &dumped, &err)) << err;
  EXPECT_EQ(saved, dumped);
  Keys("1");
  ASSERT_TRUE(WaitFor("\u6B22\u8FCE\u5149\u4E34\uFF01      \u2502")) << Pane();
  EXPECT_NE(Pane().find("\u6E2F\u6E7E\u8D26\u672C"), std::string::npos) << Pane();
  Keys("C-q");
}

TEST_F(DoubleByteUi, JapaneseMenuWithHalfWidthKatakana) {
  Start("JAPAN.EXE");
  ASSERT_TRUE(WaitFor("\u30E1\u30CB\u30E5\u30FC Menu   \u2502")) << Pane();
  EXPECT_NE(Pane().find("2 \uFF76\uFF80\uFF76\uFF85          \u2502"), std::string::npos) << Pane();
  Keys("2");
  ASSERT_TRUE(WaitFor("\u534A\u89D2\u30AB\u30CA")) << Pane();
  Keys("C-q");
}

}  // namespace
}  // namespace terminal::testing
