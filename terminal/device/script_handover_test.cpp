// When pdt hands the next script event over: at a key read, an idle call, or
// a status poll repeated with nothing else done since the previous one. Job
// code run by the engine, a link selection, screen output and file calls all
// count as work between polls.
#include <gtest/gtest.h>

#include <string>

#include "testing/pdt_test_support.h"

namespace terminal::testing {
namespace {

constexpr int kOutOfInput = 124;

using Handover = PdtSession;

// The job's end: a menu that key '1' leads to from the node "Menu"; each
// waits for a key, so that the script ends at the screen where it ran out.
constexpr const char* kMenuAndDone =
    "node 20 Menu menu { text \"MENU\" }\n"
    "node 21 Done menu { text \"GOT 1\" }\n"
    "node 22 Special menu { text \"F1 TAKEN\" }\n"
    "link 20 Menu -> Done key '1'\n"
    "link 21 Done -> Done key '9'\n"
    "link 22 Special -> Special key '9'\n";

// A chain of `count` program nodes P1.. before the menu.
std::string ProgramChain(int count, const std::string& procedure) {
  std::string source = "job T { file \"T.EXE\" start P1 }\nvar x word\n";
  for (int i = 1; i <= count; ++i) {
    std::string next = i == count ? "Menu" : "P" + std::to_string(i + 1);
    source += "node " + std::to_string(i) + " P" + std::to_string(i) + " program { procedure Work }\n";
    source += "link " + std::to_string(i) + " P" + std::to_string(i) + " -> " + next + " default\n";
  }
  return source + kMenuAndDone + "proc Work { " + procedure + " }\n";
}

TEST_F(Handover, KeyReachesTheMenuAfterAChainOfProgramNodes) {
  const struct {
    int nodes;
    const char* procedure;
  } cases[] = {
      {1, "x = 1"},
      {2, "x = 1"},
      {3, "x = 1"},
      // A check for type-ahead right after the previous node's link
      // selection sees nothing.
      {3, "if KeyPressed() != 0 { GetKey() }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " " + c.procedure);
    EXPECT_EQ(RunJob(ProgramChain(c.nodes, c.procedure), "key 1\n"), kOutOfInput);
    EXPECT_EQ(LastScreen()[0], Pad("GOT 1"));
  }
}

TEST_F(Handover, PollLoopTakesOneKeyAndTheMenuTheNext) {
  // As the main menu's product file check waits: KeyPressed in a loop.
  // Each of two such nodes takes one key.
  EXPECT_EQ(RunJob(ProgramChain(2, "while KeyPressed() == 0 {} GetKey()"), "key x\nkey y\nkey 1\n"), kOutOfInput);
  EXPECT_EQ(LastScreen()[0], Pad("GOT 1"));
  EXPECT_NE(TraceText().find("key 0x78\nengine run link #1, go to node [P2]\nkey 0x79\n"
                             "engine run link #2, go to node [Menu]\nkey 0x31\n"),
            std::string::npos);
}

// A key left in the buffer by a procedure is typed ahead for the link
// selection that follows: a special key takes its link, a data key is
// dropped and the default link leads on.
TEST_F(Handover, TypedAheadKeysAfterAPollLoop) {
  const std::string source = ProgramChain(1, "while KeyPressed() == 0 {}") + "link 23 P1 -> Special key F1\n";
  const struct {
    const char* script;
    const char* first_row;
  } cases[] = {
      {"key F1\n", "F1 TAKEN"},
      {"key x\nkey 1\n", "GOT 1"},
      {"key F1\nkey 1\n", "F1 TAKEN1"},  // the menu's wait echoes the 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunJob(source, c.script), kOutOfInput);
    EXPECT_EQ(LastScreen()[0], Pad(c.first_row));
  }
}

// Two polls of a procedure with the work between them: with nothing between,
// the second is a wait and the procedure takes the key; after output or a
// file call it sees only what was handed over before, and the key is left
// for the menu.
TEST_F(Handover, PollAfterWorkIsNoWait) {
  const struct {
    const char* between;
    const char* first_row;
  } cases[] = {
      {"", "MENU"},
      {"PrintAt(7, 0, \"w\")", "GOT 1"},
      {"x = fopen(\"A.TXT\", \"w\") fclose(x)", "GOT 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    std::string procedure = std::string("KeyPressed() ") + c.between + " if KeyPressed() != 0 { GetKey() }";
    EXPECT_EQ(RunJob(ProgramChain(1, procedure), "key 1\n"), kOutOfInput);
    EXPECT_EQ(LastScreen()[0], Pad(c.first_row));
  }
}

// A type line longer than the input it goes to is handed over key by key
// all the same: the "job:" prompt takes 32 characters and refuses the rest
// with an alarm each.
TEST_F(Handover, ATypeLineLongerThanTheInputIsHandedOverWhole) {
  constexpr int kKeys = 3000;
  std::string keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(Run("type " + keys + "\nexpect row 0 job:" + keys.substr(0, 16) + "\nexpect row 1 " + keys.substr(16, 16) +
                    "\nquit\n",
                {"taskel.exe"}),
            0)
      << ErrorText();
  std::string trace = TraceText();
  size_t handed = 0;
  for (size_t at = 0; (at = trace.find("\nkey 0x", at)) != std::string::npos; ++at) ++handed;
  EXPECT_EQ(handed, static_cast<size_t>(kKeys));
}

}  // namespace
}  // namespace terminal::testing
