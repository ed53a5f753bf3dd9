// The plain terminal's keys: bytes of standard input handed over only when
// the program waits, so that a check for type-ahead between other work does
// not take a key piped in for a later input.
#include "terminal/firmware/stdio_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace terminal {
namespace {

// Standard input comes from a pipe holding `text` (then its end) while the
// object lives.
class PipedStdin {
 public:
  explicit PipedStdin(const std::string& text) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  ~PipedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(StdioTerminal, KeysAreHandedOverAtWaitsOnly) {
  PipedStdin input("ab\ncd\n");
  // A disk of its own: a disk on the temporary directory itself would roll
  // back (and mark) whatever lies beneath it, other tests' files included.
  const std::filesystem::path disk =
      std::filesystem::temp_directory_path() / ("stdio-terminal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(disk);
  StdioTerminal terminal(disk);
  // Bytes have arrived, but a single poll after work sees none.
  EXPECT_FALSE(terminal.KeyReady());
  // The same poll again with nothing between is a wait: one key.
  EXPECT_TRUE(terminal.KeyReady());
  EXPECT_TRUE(terminal.KeyReady());  // still the same key
  EXPECT_EQ(terminal.ReadKey(false), 'a');
  // Job code or a link selection between the polls: again nothing.
  terminal.NoteWork();
  EXPECT_FALSE(terminal.KeyReady());
  terminal.NoteWork();
  // The idle call of an input loop is a wait.
  terminal.IdleCall();
  EXPECT_TRUE(terminal.KeyReady());
  EXPECT_EQ(terminal.ReadKey(false), 'b');
  // A blocking read takes the next byte; a line feed is ENTER.
  EXPECT_EQ(terminal.ReadKey(false), '\r');
  EXPECT_EQ(terminal.ReadLine(8), "cd");
  // The end of the input ends the program at its next wait.
  EXPECT_THROW(terminal.IdleCall(), InputExhausted);
  std::filesystem::remove_all(disk);
}

}  // namespace
}  // namespace terminal
