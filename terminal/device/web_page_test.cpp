// pdt --web in a real browser: headless Chromium loads the page, the tests
// read the screen's rows from it, press keys and click the keypad's buttons,
// type a scan into the scan box, and compare the LCD's canvas and a
// screenshot of it with the --png pictures of the same screens. Skipped
// where Chromium cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "terminal/device/screen_png.h"
#include "testing/devtools_client.h"
#include "testing/spawn_support.h"
#include "testing/tmux_test_support.h"

namespace terminal::testing {
namespace {

// pdt --web running in the background on a scratch disk.
class PdtWeb {
 public:
  PdtWeb(const std::string& pdt, const std::filesystem::path& disk, std::vector<std::string> args) : disk_(disk) {
    std::vector<std::string> words = {pdt,
                                      "--web",
                                      "127.0.0.1:0",
                                      "--disk",
                                      disk.string(),
                                      "--trace",
                                      (disk / "trace.txt").string(),
                                      "--png",
                                      (disk / "png").string()};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = StartProgram(std::move(words), (disk / "stdout.txt").string(), (disk / "stderr.txt").string());
  }
  ~PdtWeb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The address that pdt prints; empty when it does not within a while.
  std::string Url() {
    const std::string mark = "the terminal is at ";
    for (int i = 0; i < 400 && pid_ > 0; ++i) {
      std::string out = ReadFile(disk_ / "stdout.txt");
      size_t at = out.find(mark);
      if (at != std::string::npos && out.find(' ', at + mark.size()) != std::string::npos) {
        return out.substr(at + mark.size(), out.find(' ', at + mark.size()) - at - mark.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  // Ctrl-C in the shell; then pdt's exit status.
  int Interrupt() {
    ::kill(pid_, SIGINT);
    return Status();
  }
  // pdt's exit status once it has ended (-1 when killed).
  int Status() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Trace() { return ReadFile(disk_ / "trace.txt"); }
  std::string Errors() { return ReadFile(disk_ / "stderr.txt"); }

 private:
  std::filesystem::path disk_;
  pid_t pid_ = 0;
};

// The screen's rows in the page, blanks at their ends left out.
constexpr const char* kRows = "[...document.querySelectorAll('#rows .row')].map(r => r.textContent.trimEnd())";

std::string RowIs(int row, const std::string& text) {
  return std::string("(") + kRows + ")[" + std::to_string(row) + "] === " + Json(text).dump();
}
std::string RowsHave(const std::string& text) {
  return std::string("(") + kRows + ").some(r => r.includes(" + Json(text).dump() + "))";
}

bool DecodePng(const std::string& bytes, const std::filesystem::path& scratch, Picture* picture, std::string* err) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  return ReadPng(scratch, picture, err);
}

size_t Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.rgb.size() + b.rgb.size();
  size_t differing = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) differing += a.rgb[i] != b.rgb[i];
  return differing;
}

// A scratch disk and the build's programs (the terminal UI tests' helpers,
// without tmux).
class WebSession : public TmuxTest {
 protected:
  void SetUp() override {
    unsigned id = std::random_device{}();
    disk_ = std::filesystem::temp_directory_path() / ("pdt-web-" + std::to_string(id));
    std::filesystem::create_directories(disk_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(disk_, ignored);
  }
};

TEST_F(WebSession, RefusesCommandLinesThatDoNotFit) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"--web 127.0.0.1", "--web: expected HOST:PORT, not \"127.0.0.1\""},
      {"--web 0.0.0.0:0", "not a loopback address"},
      {"--web 127.0.0.1:0 --script -", "--web and --script both give the input"},
      {"--web-page /", "--web-page goes with --web"},
      {"--web 127.0.0.1:0 --web-page /", "cannot read the web page's file /index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string out = Output(Program("pdt") + " --disk " + disk_.string() + " " + c.options + " </dev/null 2>&1; echo $?");
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "2\n") << out;
  }
}

// Ctrl-C in the shell ends the session also while job code runs without
// waiting.
TEST_F(WebSession, CtrlCEndsAJobThatNeverWaits) {
  ASSERT_EQ(BuildJob("LOOP.EXE", kNeverWaitingJob), "0\n");
  PdtWeb pdt(Program("pdt"), disk_, {"taskel.exe", "LOOP.EXE"});
  ASSERT_FALSE(pdt.Url().empty()) << pdt.Errors();
  for (int i = 0; i < 100 && pdt.Trace().find("run taskel.exe LOOP.EXE") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pdt.Interrupt(), 130) << pdt.Errors();
  EXPECT_NE(pdt.Errors().find("interrupted (Ctrl-C)"), std::string::npos) << pdt.Errors();
}

class WebPage : public WebSession {
 protected:
  static void SetUpTestSuite() {
    browser_ = std::make_unique<HeadlessChromium>();
    if (!browser_->Start(&why_)) browser_.reset();
  }
  static void TearDownTestSuite() { browser_.reset(); }

  void SetUp() override {
    WebSession::SetUp();
    if (!browser_) GTEST_SKIP() << "headless Chromium cannot start here: " << why_;
  }

  // The newest --png picture of the session.
  Picture NewestPng() {
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::directory_iterator(disk_ / "png")) {
      if (newest.empty() || entry.path() > newest) newest = entry.path();
    }
    Picture picture;
    std::string err;
    EXPECT_TRUE(ReadPng(newest, &picture, &err)) << err;
    return picture;
  }
  // The canvas of the page as its pixels read back.
  Picture Canvas(HeadlessChromium::Page& page) {
    Json url = page.Evaluate("document.getElementById('lcd').toDataURL('image/png')");
    Picture canvas;
    std::string err;
    if (url.is_string()) {
      std::string data = url.get<std::string>();
      EXPECT_TRUE(DecodePng(DecodeBase64(data.substr(data.find(',') + 1)), disk_ / "canvas.png", &canvas, &err)) << err;
    }
    return canvas;
  }
  // The canvas, read back and as a screenshot, is the newest --png picture
  // once the page has drawn the screen of the program's wait.
  void ExpectCanvasIsTheNewestPng(HeadlessChromium::Page& page) {
    Picture expected = NewestPng();
    Picture canvas = Canvas(page);
    for (int i = 0; i < 100 && Differing(canvas, expected) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      expected = NewestPng();
      canvas = Canvas(page);
    }
    EXPECT_EQ(Differing(canvas, expected), 0u) << "canvas " << canvas.width << "x" << canvas.height;
    Picture shot;
    std::string err;
    ASSERT_TRUE(DecodePng(page.Screenshot("#lcd"), disk_ / "shot.png", &shot, &err)) << err;
    EXPECT_EQ(Differing(shot, expected), 0u) << "screenshot " << shot.width << "x" << shot.height;
  }

  static std::unique_ptr<HeadlessChromium> browser_;
  static std::string why_;
};

std::unique_ptr<HeadlessChromium> WebPage::browser_;
std::string WebPage::why_;

TEST_F(WebPage, ShowsTheTitleAndTakesKeysOfTheKeyboard) {
  if (!CopyJob("HL_HHT.EXE")) GTEST_SKIP() << "HL_HHT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Tea,1.99\r\n");
  PdtWeb pdt(Program("pdt"), disk_, {"taskel.exe", "HL_HHT.EXE"});
  std::string url = pdt.Url();
  ASSERT_FALSE(url.empty()) << pdt.Errors();
  std::optional<HeadlessChromium::Page> page = browser_->Open(url);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->WaitFor(RowIs(1, "   HARBOUR LEDGER"))) << page->Evaluate(kRows).dump();
  ExpectCanvasIsTheNewestPng(*page);
  EXPECT_EQ(page->Evaluate("document.getElementById('legend').textContent.includes('abort (0x84)')"), Json(true));

  page->PressKey("x", "KeyX", 88, "x");
  ASSERT_TRUE(page->WaitFor(RowIs(0, "-----MAIN  MENU-----"))) << page->Evaluate(kRows).dump();
  ExpectCanvasIsTheNewestPng(*page);
  // F4 of the PC keyboard is the terminal's F4: back to the title.
  page->PressKey("F4", "F4", 115);
  ASSERT_TRUE(page->WaitFor(RowIs(1, "   HARBOUR LEDGER"))) << page->Evaluate(kRows).dump();
  std::string trace = pdt.Trace();
  EXPECT_NE(trace.find("key 0x78\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("key 0x89\n"), std::string::npos) << trace;
  // Esc is the abort key.
  page->PressKey("Escape", "Escape", 27);
  for (int i = 0; i < 100 && pdt.Trace().find("key 0x84\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(pdt.Trace().find("key 0x84\n"), std::string::npos) << pdt.Trace();
}

// The worked example of the job source page: a scan typed into the box
// shows the product, the quantity comes from the keypad's buttons, the
// record is on the disk.
TEST_F(WebPage, TakesAScanFromTheBoxAndKeysFromTheKeypad) {
  if (!CopyJob("COUNT.EXE")) GTEST_SKIP() << "COUNT.EXE has not been built";
  WriteDiskFile("ProdFile.csv", "5012345678900,Breakfast Tea 80,1.99,,,,,,,\r\n");
  PdtWeb pdt(Program("pdt"), disk_, {"taskel.exe", "COUNT.EXE"});
  std::string url = pdt.Url();
  ASSERT_FALSE(url.empty()) << pdt.Errors();
  std::optional<HeadlessChromium::Page> page = browser_->Open(url);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->WaitFor(RowsHave("--- Quick Count ----"))) << page->Evaluate(kRows).dump();
  ASSERT_TRUE(page->WaitFor("document.getElementById('state').textContent.includes('scanner on')"));

  ASSERT_TRUE(page->Click("#scan"));
  page->Call("Input.insertText", {{"text", "5012345678900"}});
  page->PressKey("Enter", "Enter", 13, "\r");
  ASSERT_TRUE(page->WaitFor(RowsHave("Breakfast Tea 80"))) << page->Evaluate(kRows).dump();
  ASSERT_TRUE(page->WaitFor(RowsHave("Quantity:"))) << page->Evaluate(kRows).dump();
  EXPECT_NE(pdt.Trace().find("scan 5012345678900\n"), std::string::npos) << pdt.Trace();

  // 0 is refused by the quantity's range: the job sounds the alarm, which
  // the page marks.
  for (const char* key : {"48", "13"}) {  // 0, ENTER
    ASSERT_TRUE(page->Click(std::string("#keypad button[data-key='") + key + "']")) << key;
  }
  ASSERT_TRUE(page->WaitFor("Number(document.getElementById('beep').dataset.count || 0) > 0"));
  EXPECT_NE(pdt.Trace().find("beep "), std::string::npos) << pdt.Trace();
  EXPECT_FALSE(std::filesystem::exists(disk_ / "Count.txt"));
  for (const char* key : {"50", "52", "13"}) {  // 2, 4, ENTER
    ASSERT_TRUE(page->Click(std::string("#keypad button[data-key='") + key + "']")) << key;
  }
  ASSERT_TRUE(page->WaitFor(RowsHave("F4 Finish"))) << page->Evaluate(kRows).dump();
  EXPECT_EQ(ReadFile(disk_ / "Count.txt"), "5012345678900,24\r\n");
  ExpectCanvasIsTheNewestPng(*page);
}

// The large font and the double-byte fonts: the first screen of the
// Chinese and the Japanese example jobs.
TEST_F(WebPage, DrawsTheFontsAsThePictures) {
  const std::filesystem::path fonts = BuildDir() / "fonts";
  if (!std::filesystem::exists(fonts / "taskel.ccb")) GTEST_SKIP() << "the double-byte fonts have not been built";
  for (const char* job : {"CHINESE.EXE", "JAPAN.EXE"}) {
    SCOPED_TRACE(job);
    if (!CopyJob(job)) continue;
    for (const auto& font : std::filesystem::directory_iterator(fonts)) {
      std::filesystem::copy_file(font.path(), disk_ / font.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove_all(disk_ / "png");
    PdtWeb pdt(Program("pdt"), disk_, {"taskel.exe", job});
    std::string url = pdt.Url();
    ASSERT_FALSE(url.empty()) << pdt.Errors();
    std::optional<HeadlessChromium::Page> page = browser_->Open(url);
    ASSERT_TRUE(page);
    // The first wait's picture, and the page showing that screen.
    for (int i = 0; i < 200 && !std::filesystem::exists(disk_ / "png" / "0001.png"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(page->WaitFor("document.querySelectorAll('#rows .row').length > 0"));
    ExpectCanvasIsTheNewestPng(*page);
    page->Close();
  }
}

// A second tab watches the same session; closing a tab leaves pdt running;
// Ctrl-C in the shell ends the session as in the terminal UI, and the page
// says so.
TEST_F(WebPage, TabsWatchOneSessionThatEndsByCtrlC) {
  PdtWeb pdt(Program("pdt"), disk_, {});
  std::string url = pdt.Url();
  ASSERT_FALSE(url.empty()) << pdt.Errors();
  std::optional<HeadlessChromium::Page> first = browser_->Open(url);
  std::optional<HeadlessChromium::Page> second = browser_->Open(url);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->WaitFor(RowIs(0, "job:")));
  ASSERT_TRUE(second->WaitFor(RowIs(0, "job:")));
  first->PressKey("A", "KeyA", 65, "A");
  ASSERT_TRUE(second->WaitFor(RowIs(0, "job:A"))) << second->Evaluate(kRows).dump();
  first->Close();
  second->PressKey("B", "KeyB", 66, "B");
  ASSERT_TRUE(second->WaitFor(RowIs(0, "job:AB"))) << second->Evaluate(kRows).dump();
  second->Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(pdt.Running()) << pdt.Errors();

  std::optional<HeadlessChromium::Page> third = browser_->Open(url);
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->WaitFor(RowIs(0, "job:AB"))) << third->Evaluate(kRows).dump();
  EXPECT_EQ(pdt.Interrupt(), 130) << pdt.Errors();
  ASSERT_TRUE(third->WaitFor("document.body.dataset.session === 'ended'"));
  Json status = third->Evaluate("document.getElementById('status').textContent");
  EXPECT_EQ(status, Json("The session has ended, status 130: interrupted (Ctrl-C).")) << status.dump();
}

// The job's own end ends the session, and the page says so with its status.
TEST_F(WebPage, TheJobsEndEndsTheSession) {
  ASSERT_EQ(BuildJob("BYE.EXE", "job BYE { file \"BYE.EXE\" }\nnode 1 P program { procedure P }\nproc P { GetKey() }\n"),
            "0\n");
  PdtWeb pdt(Program("pdt"), disk_, {"taskel.exe", "BYE.EXE"});
  std::string url = pdt.Url();
  ASSERT_FALSE(url.empty()) << pdt.Errors();
  std::optional<HeadlessChromium::Page> page = browser_->Open(url);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->WaitFor("document.body.dataset.session === 'open'"));
  ASSERT_TRUE(page->WaitFor("document.querySelectorAll('#rows .row').length > 0"));
  page->PressKey("x", "KeyX", 88, "x");
  ASSERT_TRUE(page->WaitFor("document.body.dataset.session === 'ended'"));
  EXPECT_EQ(page->Evaluate("document.getElementById('status').textContent"),
            Json("The session has ended (status 0)."));
  EXPECT_EQ(pdt.Status(), 0) << pdt.Errors();
}

}  // namespace
}  // namespace terminal::testing
