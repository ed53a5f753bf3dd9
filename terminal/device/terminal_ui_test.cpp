// The terminal UI in a real terminal: pdt in a tmux pane, keys sent to it,
// the pane captured. Skipped where tmux is missing.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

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

class TerminalUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    unsigned id = std::random_device{}();
    socket_ = "pdt-ui-" + std::to_string(id);
    disk_ = std::filesystem::temp_directory_path() / ("pdt-ui-" + std::to_string(id));
    std::filesystem::create_directories(disk_);
  }
  void TearDown() override {
    if (socket_.empty()) return;
    std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    std::error_code error;
    std::filesystem::remove_all(disk_, error);
  }

  std::string Tmux(const std::string& args) { return Output("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }
  std::string Pane() { return Tmux("capture-pane -p -t pdt"); }
  // Waits until the pane shows `text`; false when it never does.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string socket_;
  std::filesystem::path disk_;
};

TEST_F(TerminalUi, ShowsTheScreenTakesKeysAndQuitsCleanly) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::string pdt = std::string(build != nullptr ? build : "BUILD") + "/bin/pdt";
  std::string marker = (disk_ / "ended").string();
  Tmux("new-session -d -s pdt -x 80 -y 24 '" + pdt + " --disk " + disk_.string() + "; echo $? > " + marker +
       "; sleep 5'");
  ASSERT_TRUE(WaitFor("job:")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Esc    abort (0x84)"), std::string::npos) << pane;
  EXPECT_NE(pane.find("^S     type a scan"), std::string::npos) << pane;

  Tmux("send-keys -t pdt A B");
  ASSERT_TRUE(WaitFor("job:AB")) << Pane();
  Tmux("send-keys -t pdt Enter");
  ASSERT_TRUE(WaitFor("Job not found")) << Pane();
  Tmux("send-keys -t pdt C-q");
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(Output("cat " + marker), "124\n");
  // The terminal is given back: the pane holds the shell's output again.
  EXPECT_EQ(Pane().find("Esc    abort"), std::string::npos) << Pane();
}

TEST_F(TerminalUi, AsksForTheSizeItNeedsAndRedrawsWhenResized) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::string pdt = std::string(build != nullptr ? build : "BUILD") + "/bin/pdt";
  Tmux("new-session -d -s pdt -x 30 -y 10 '" + pdt + " --disk " + disk_.string() + "'");
  ASSERT_TRUE(WaitFor("pdt needs 46 by 14\nthis terminal: 30 by 10\n")) << Pane();
  Tmux("resize-window -t pdt -x 80 -y 24");
  ASSERT_TRUE(WaitFor("job:")) << Pane();
  EXPECT_NE(Pane().find("Esc    abort (0x84)"), std::string::npos) << Pane();
}

// A session played by hand and recorded replays headless to the same
// screens, its expect lines holding.
TEST_F(TerminalUi, RecordedSessionReplaysHeadless) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::filesystem::path jobs = std::filesystem::path(build != nullptr ? build : "BUILD") / "jobs";
  if (!std::filesystem::exists(jobs / "HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  std::filesystem::copy_file(jobs / "HL_HHT.EXE", disk_ / "HL_HHT.EXE");
  std::FILE* products = std::fopen((disk_ / "ProdFile.csv").c_str(), "wb");
  ASSERT_NE(products, nullptr);
  std::fputs("5012345678900,Tea,1.99\r\n", products);
  std::fclose(products);
  std::string pdt = (jobs.parent_path() / "bin" / "pdt").string();
  std::string script = (disk_ / "session.pdt").string();
  std::string marker = (disk_ / "ended").string();
  Tmux("new-session -d -s pdt -x 80 -y 24 '" + pdt + " --disk " + disk_.string() + " --record " + script +
       " --screens " + (disk_ / "ui.txt").string() + " taskel.exe HL_HHT.EXE; echo $? > " + marker + "; sleep 5'");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Tmux("send-keys -t pdt Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Tmux("send-keys -t pdt 7");
  Tmux("send-keys -t pdt F4");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Tmux("send-keys -t pdt x");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Tmux("send-keys -t pdt C-q");
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  std::string recorded = Output("cat " + script);
  EXPECT_NE(recorded.find("expect row 1    HARBOUR LEDGER\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("key ENTER\nexpect row 0 -----MAIN  MENU-----\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("key F4\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.substr(recorded.size() - 5), "quit\n");

  std::string replay = pdt + " --disk " + disk_.string() + " --script " + script + " --screens " +
                       (disk_ / "headless.txt").string() + " taskel.exe HL_HHT.EXE >/dev/null 2>&1; echo $?";
  EXPECT_EQ(Output(replay), "0\n");
  EXPECT_EQ(Output("cat " + (disk_ / "headless.txt").string()), Output("cat " + (disk_ / "ui.txt").string()));
}

// Ctrl-C ends the session with status 130, at a wait and while job code
// runs without waiting.
TEST_F(TerminalUi, CtrlCEndsTheSessionAtOnce) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::string bin = std::string(build != nullptr ? build : "BUILD") + "/bin/";
  std::FILE* source = std::fopen((disk_ / "loop.job").c_str(), "wb");
  ASSERT_NE(source, nullptr);
  std::fputs("job LOOP { file \"LOOP.EXE\" }\nvar x word\nnode 1 P program { procedure P }\n"
             "proc P { while x == 0 {} }\n",
             source);
  std::fclose(source);
  ASSERT_EQ(Output(bin + "jobgen " + (disk_ / "loop.job").string() + " -o " + (disk_ / "LOOP.EXE").string() +
                   " 2>&1; echo $?"),
            "0\n");
  for (const char* command : {"", " taskel.exe LOOP.EXE"}) {
    SCOPED_TRACE(command);
    std::string marker = (disk_ / "ended").string();
    std::filesystem::remove(marker);
    Tmux("kill-session -t pdt");
    Tmux("new-session -d -s pdt -x 80 -y 24 '" + bin + "pdt --disk " + disk_.string() + command + "; echo $? > " +
         marker + "; sleep 5'");
    if (*command == 0) {
      ASSERT_TRUE(WaitFor("job:")) << Pane();
    } else {
      // The loop never waits, so the UI never draws its text; give it a
      // moment to be running (Ctrl-C before it would end the session too).
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Tmux("send-keys -t pdt C-c");
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(Output("cat " + marker), "130\n");
  }
}

TEST_F(TerminalUi, RunsTheMainMenuJob) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::filesystem::path jobs = std::filesystem::path(build != nullptr ? build : "BUILD") / "jobs";
  if (!std::filesystem::exists(jobs / "HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  std::filesystem::copy_file(jobs / "HL_HHT.EXE", disk_ / "HL_HHT.EXE");
  std::FILE* products = std::fopen((disk_ / "ProdFile.csv").c_str(), "wb");
  ASSERT_NE(products, nullptr);
  std::fputs("5012345678900,Tea,1.99\r\n", products);
  std::fclose(products);
  std::string pdt = (jobs.parent_path() / "bin" / "pdt").string();
  Tmux("new-session -d -s pdt -x 80 -y 24 '" + pdt + " --disk " + disk_.string() + " taskel.exe HL_HHT.EXE'");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Tmux("send-keys -t pdt Enter");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  EXPECT_NE(Pane().find("5 Price Check"), std::string::npos) << Pane();
  Tmux("send-keys -t pdt F4");
  ASSERT_TRUE(WaitFor("HARBOUR LEDGER")) << Pane();
  Tmux("send-keys -t pdt x");
  ASSERT_TRUE(WaitFor("-----MAIN  MENU-----")) << Pane();
  Tmux("send-keys -t pdt 1");  // the order job, not on this disk
  ASSERT_TRUE(WaitFor("Job not found")) << Pane();
}

// The worked example of the job source page: a scan typed in, the product's
// name shown, a quantity refused by its range and then taken, the record on
// the disk.
TEST_F(TerminalUi, RunsTheWorkedExampleJob) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::filesystem::path jobs = std::filesystem::path(build != nullptr ? build : "BUILD") / "jobs";
  if (!std::filesystem::exists(jobs / "COUNT.EXE")) GTEST_SKIP() << "COUNT.EXE has not been built";
  std::filesystem::copy_file(jobs / "COUNT.EXE", disk_ / "COUNT.EXE");
  std::FILE* products = std::fopen((disk_ / "ProdFile.csv").c_str(), "wb");
  ASSERT_NE(products, nullptr);
  std::fputs("5012345678900,Breakfast Tea 80,1.99,,,,,,,\r\n", products);
  std::fclose(products);
  std::string pdt = (jobs.parent_path() / "bin" / "pdt").string();
  Tmux("new-session -d -s pdt -x 80 -y 24 '" + pdt + " --disk " + disk_.string() + " taskel.exe COUNT.EXE'");
  ASSERT_TRUE(WaitFor("--- Quick Count ----")) << Pane();
  ASSERT_TRUE(WaitFor("scanner on")) << Pane();
  Tmux("send-keys -t pdt C-s");
  Tmux("send-keys -t pdt 5012345678900 Enter");
  ASSERT_TRUE(WaitFor("Breakfast Tea 80")) << Pane();
  ASSERT_TRUE(WaitFor("Quantity:")) << Pane();
  Tmux("send-keys -t pdt 0");
  ASSERT_TRUE(WaitFor("Quantity: 0__")) << Pane();
  Tmux("send-keys -t pdt Enter");
  // Refused by the range: the field is cleared and asked for again.
  for (int i = 0; i < 200 && Pane().find("Quantity: 0__") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(Pane().find("Quantity: 0__"), std::string::npos) << Pane();
  EXPECT_FALSE(std::filesystem::exists(disk_ / "Count.txt"));
  Tmux("send-keys -t pdt 2 4 Enter");
  ASSERT_TRUE(WaitFor("F4 Finish")) << Pane();  // back at the code entry
  std::filesystem::path record = disk_ / "Count.txt";
  EXPECT_EQ(Output("cat " + record.string()), "5012345678900,24\r\n");
}

}  // namespace
}  // namespace terminal::testing
