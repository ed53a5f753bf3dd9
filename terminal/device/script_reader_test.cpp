// The script reader: the events of a pipe or file as ParseScript gives them,
// one line at a time, its errors where they are reached, and the first pass
// that finds a file's errors before a session.
#include "terminal/device/script_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace terminal {
namespace {

// A pipe whose write end a thread feeds with what `write` writes, then
// closes: the reader gets the script as a generator would give it.
class FedPipe {
 public:
  explicit FedPipe(std::function<void(int fd)> write) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = ends[0];
    writer_ = std::thread([write = std::move(write), fd = ends[1]] {
      write(fd);
      ::close(fd);
    });
  }
  explicit FedPipe(std::string text) : FedPipe([text = std::move(text)](int fd) { WriteAll(fd, text); }) {}
  ~FedPipe() { writer_.join(); }

  static void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
      ssize_t count = ::write(fd, text.data(), text.size());
      if (count <= 0) return;  // the reader stopped and closed its end
      text.remove_prefix(static_cast<size_t>(count));
    }
  }

  int read_end = -1;

 private:
  std::thread writer_;
};

std::vector<ScriptEvent> ReadAll(ScriptReader& reader) {
  std::vector<ScriptEvent> events;
  while (std::optional<ScriptEvent> event = reader.Next()) events.push_back(std::move(*event));
  return events;
}

TEST(ScriptReader, GivesTheEventsOfTheWholeScriptParse) {
  const char* scripts[] = {
      "# a comment\n\nkey ENTER\nkey a\nkey 0x84\nkey  \ntype 1 2\r\nscan 501234\n"
      "clock 2024-02-29T23:59:58\nlink up\n  # indented\nexpect row 2 Qty:   \n"
      "expect file O.txt 1\\r\\n\ndump\nquit\nkey ABORT",  // no '\n' at the end
      "",
      "\n\n#\n",
      "type \xC3\xA9t\xC3\xA9\n\nexpect cursor 1,10\r\n",
  };
  for (const char* text : scripts) {
    SCOPED_TRACE(text);
    std::string error;
    auto expected = ParseScript(text, &error);
    ASSERT_TRUE(expected) << error;
    FedPipe pipe{std::string(text)};
    ScriptReader reader(pipe.read_end, "s.pdt", true);
    std::vector<ScriptEvent> events = ReadAll(reader);
    EXPECT_EQ(events, *expected);
    for (size_t i = 0; i < events.size() && i < expected->size(); ++i) {
      EXPECT_EQ(events[i].line, (*expected)[i].line) << i;
      EXPECT_EQ(events[i].source, (*expected)[i].source) << i;
    }
    EXPECT_EQ(reader.error(), "");
    EXPECT_FALSE(reader.Next());
  }
}

TEST(ScriptReader, StopsAtTheFirstLineItCannotUse) {
  struct Case {
    std::string name;
    std::string text;
    size_t events;  // given before the error
    std::string error;
  };
  const Case cases[] = {
      {"s.pdt", "key a\ntype bc\nkey NOPE\nkey d\n", 3, "s.pdt: line 3: unknown key \"NOPE\"\n    key NOPE"},
      {"s.pdt", "key a\n\nkey \x1b[2J\n", 1, "s.pdt: line 3: unknown key \"\\x1B[2J\"\n    key \\x1B[2J"},
      {"s.pdt", "scan\n", 0, "s.pdt: line 1: scan: no data\n    scan"},
      {"s.pdt", std::string("key a\n\0key b\n", 13), 0, "the script s.pdt is not text (it holds NUL bytes)"},
      {"\x1b.pdt", "quit now\n", 0, "\\x1B.pdt: line 1: quit takes nothing after it\n    quit now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FedPipe pipe{c.text};
    ScriptReader reader(pipe.read_end, c.name, true);
    EXPECT_EQ(ReadAll(reader).size(), c.events);
    EXPECT_EQ(reader.error(), c.error);
    EXPECT_FALSE(reader.Next());  // it does not read on past the error
  }
}

// 200,000 events from a generator through a pipe, many times the reader's
// block: each comes in order with its line number while the reader holds
// no more than a block and the events of one line.
TEST(ScriptReader, ALongScriptIsReadAsItIsConsumed) {
  constexpr int kScans = 100000;  // a scan line and a key line each
  FedPipe pipe([](int fd) {
    std::string lines;
    for (int i = 0; i < kScans; ++i) {
      lines += "scan " + std::to_string(5000000 + i) + "\nkey ENTER\n";
      if (lines.size() > 4000) {
        FedPipe::WriteAll(fd, lines);
        lines.clear();
      }
    }
    FedPipe::WriteAll(fd, lines);
  });
  ScriptReader reader(pipe.read_end, "-", true);
  size_t most_held = 0, most_left = 0;
  int count = 0;
  for (std::optional<ScriptEvent> event; (event = reader.Next()); ++count) {
    most_held = std::max(most_held, reader.held_bytes());
    most_left = std::max(most_left, reader.left());
    int scan = count / 2;
    if (count % 2 == 0) {
      ASSERT_EQ(event->kind, ScriptEvent::Kind::kScan) << count;
      ASSERT_EQ(event->data, std::to_string(5000000 + scan)) << count;
    } else {
      ASSERT_EQ(event->kind, ScriptEvent::Kind::kKey) << count;
    }
    ASSERT_EQ(event->line, count + 1);
  }
  EXPECT_EQ(count, 2 * kScans);
  EXPECT_EQ(reader.error(), "");
  EXPECT_LE(most_held, ScriptReader::kBlockSize);
  EXPECT_EQ(most_left, 0u);  // one event a line: nothing parsed ahead
}

TEST(ScriptReader, KeepsTheKeysOfATypeLineUntilTaken) {
  FedPipe pipe{std::string("type abc\nkey d\n")};
  ScriptReader reader(pipe.read_end, "s.pdt", true);
  for (size_t left : {2u, 1u, 0u, 0u}) {
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.left(), left);
  }
  EXPECT_FALSE(reader.Next());
}

// A type line holds its keys, not one event each: the reader makes each
// key's event as it is taken, and messages show the line shortened.
TEST(ScriptReader, ALongTypeLineGivesItsKeysOneAtATime) {
  constexpr size_t kKeys = 100000;
  FedPipe pipe{"type " + std::string(kKeys - 1, 'a') + "\xC3\xA9\nkey b\n"};
  ScriptReader reader(pipe.read_end, "-", true);
  std::string shown = "type " + std::string(75, 'a') + "... (" + std::to_string(kKeys + 6) + " bytes)";
  for (size_t i = 0; i < kKeys; ++i) {
    std::optional<ScriptEvent> event = reader.Next();
    ASSERT_TRUE(event) << i;
    ASSERT_EQ(event->key, i + 1 < kKeys ? 'a' : 0xE9) << i;
    ASSERT_EQ(event->line, 1);
    ASSERT_EQ(event->source, shown);
    ASSERT_EQ(reader.left(), kKeys - 1 - i);
  }
  std::optional<ScriptEvent> last = reader.Next();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->source, "key b");
  EXPECT_FALSE(reader.Next());
}

class OpenScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("script_reader_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

// A file's errors are found before the session: the first pass reads it
// through; a sound file is then read from its first line.
TEST_F(OpenScriptTest, AFileIsCheckedThroughFirst) {
  std::string path = Write("late.pdt", std::string(100000, '\n') + "key a\nkey NOPE\n");
  std::string error;
  EXPECT_EQ(OpenScript(path, &error), nullptr);
  EXPECT_EQ(error, path + ": line 100002: unknown key \"NOPE\"\n    key NOPE");

  path = Write("good.pdt", std::string(100000, '#') + "\nkey a\nscan 12\n");
  std::unique_ptr<ScriptReader> reader = OpenScript(path, &error);
  ASSERT_NE(reader, nullptr) << error;
  std::vector<ScriptEvent> events = ReadAll(*reader);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].line, 2);
  EXPECT_EQ(events[1].data, "12");

  EXPECT_EQ(OpenScript(dir_.string(), &error), nullptr);
  EXPECT_EQ(error, "the script " + dir_.string() + " is a directory");
  EXPECT_EQ(OpenScript((dir_ / "missing.pdt").string(), &error), nullptr);
  EXPECT_EQ(error.rfind("cannot read the script ", 0), 0u) << error;
}

}  // namespace
}  // namespace terminal
