/*
 * Plays scripted keys and scans into ReadInput and compares its result code, the buffer text, the
 * pending key, the echo and the alarm beeps with a table row. The fixture loads a one-menu job for
 * each test, and its Read helper resets the buffer, keys, echo and beeps before a call. Queued
 * scans, later keys and the scanner mode are not reset there, so a test sets those itself.
 * IsSpecialKey is checked on its own, without an engine.
 */
#include "engine/input/key_input.h"

#include <gtest/gtest.h>

#include "testing/runner_test_jobs.h"

namespace engine::testing {
namespace {

constexpr uint8_t kF1 = 0x86;  // a keyed link of the current node
constexpr uint8_t kF2 = 0x87;  // a goto key
constexpr uint8_t kF3 = 0x88;  // neither
// Bound to no link or goto, so it ends an input only as a one-key answer.
constexpr uint8_t kF4 = 0x89;
// Ends an input even when key option 2 turns the link and goto keys off.
constexpr uint8_t kAbort = 0x84;
constexpr uint16_t kSettings = 0x5400;  // a collect settings record for the date style

// Keys that come only once the engine has waited with nothing else queued,
// so that a scan can arrive between keys.
class LaterKeysTerminal : public TestTerminal {
 public:
  std::deque<uint8_t> later;
  // ReadInput makes one idle call at the end of each pass, so a key released here is seen on the
  // next pass, after the scanner has had its turn.
  void IdleCall() override {
    if (keys.empty() && scans.empty() && !later.empty()) {
      keys.push_back(later.front());
      later.pop_front();
    }
    TestTerminal::IdleCall();
  }
};

class KeyInput : public ::testing::Test {
 protected:
  // Special keys are looked up among the current node's links and the job's gotos, so the job
  // needs one of each and current_node must be set by hand, as no runner does it here.
  KeyInput() {
    RunnerJob job;
    job.AddMenu(1, "Menu", "");
    job.AddLink(1, 1, 1, 0, kF1);
    job.AddGoto(kF2, 1);
    terminal_.dir().WriteFile(job.file_name, job.Build());
    EXPECT_TRUE(engine_.LoadJob(job.file_name)) << terminal_.output;
    engine_.node_state().current_node = 1;
    terminal_.output.clear();
  }

  struct Outcome {
    int result;
    std::string buffer;
    uint16_t pending;
    std::string echo;
    // Counts rings from Alarm; the bell for a backspace at the start is a printed 0x07 and shows
    // up in echo instead.
    size_t beeps;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
      return out << "{" << o.result << ", \"" << o.buffer << "\", " << o.pending << ", \"" << o.echo << "\", "
                 << o.beeps << "}";
    }
  };

  // The initial text is written before the call, but it survives only if the request's
  // initial-data word has a keep bit.
  Outcome Read(const InputRequest& request, std::deque<uint8_t> keys, std::string initial = "") {
    engine_.ds().WriteText(kInputBuffer, initial);
    terminal_.keys = std::move(keys);
    terminal_.output.clear();
    terminal_.beeps.clear();
    int result = ReadInput(engine_, request);
    // A leftover key means the input ended earlier than the row intended.
    EXPECT_TRUE(terminal_.keys.empty()) << "keys left over";
    return {result, engine_.ds().ReadText(kInputBuffer), engine_.node_state().pending_key, terminal_.output,
            terminal_.beeps.size()};
  }

  // Keep this order: engine_ is initialised from firmware_, and firmware_ from terminal_.
  LaterKeysTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

constexpr uint16_t kKeypad = 0x0001;
constexpr uint16_t kScanner = 0x0002;

// The recall rows rest on the reader remembering characters by position. After 'a', 'b' and a
// backspace the count is 1, and 0x10 stores position 1 again, giving "ab" with the echo "ab\bb".
// Kept initial text fills that memory too: "12" with two backspaces and 0x10 gives "1". In the key
// option 3 row 0x10 ends the input with an empty buffer; without the option it would be stored as
// the one-key answer.
TEST_F(KeyInput, KeypadInput) {
  const struct {
    const char* name;
    InputRequest request;
    std::deque<uint8_t> keys;
    std::string initial;
    Outcome outcome;
  } cases[] = {
      // One-key answers: maximum length 1 without key option 0.
      {"one key", {.input_mode = kKeypad, .max_length = 1}, {'a'}, "", {1, "a", 0, "a", 0}},
      {"one key ENTER is data, not echoed", {.input_mode = kKeypad, .max_length = 1}, {'\r'}, "", {1, "\r", 0, "", 0}},
      {"one key backspace", {.input_mode = kKeypad, .max_length = 1}, {'\b'}, "", {1, "\b", 0, "\b", 0}},
      {"one key special", {.input_mode = kKeypad, .max_length = 1}, {kF4}, "", {1, "", kF4, "", 0}},
      {"one key hidden ENTER",
       {.input_mode = kKeypad, .key_options = 0x0100, .max_length = 1}, {'\r'}, "", {1, "\r", 0, "*", 0}},
      // Fields.
      {"full field ends", {.input_mode = kKeypad, .max_length = 3}, {'a', 'b', 'c'}, "", {1, "abc", 0, "abc", 0}},
      {"ENTER required, overflow",
       {.input_mode = kKeypad, .key_options = 0x0001, .max_length = 3}, {'a', 'b', 'c', 'd', '\r'}, "",
       {1, "abc", 0, "abc", 1}},
      {"backspace then 0x10 brings it back",
       {.input_mode = kKeypad, .key_options = 0x0001, .max_length = 3}, {'a', 'b', '\b', 0x10, '\r'}, "",
       {1, "ab", 0, "ab\bb", 0}},
      {"0x11 acts as backspace",
       {.input_mode = kKeypad, .key_options = 0x0001, .max_length = 3}, {'a', 0x11, 'c', '\r'}, "",
       {1, "c", 0, "a\bc", 0}},
      {"0x10 with nothing to bring back",
       {.input_mode = kKeypad, .key_options = 0x0001, .max_length = 3}, {0x10, 'a', '\r'}, "", {1, "a", 0, "a", 0}},
      {"backspace at the start rings", {.input_mode = kKeypad, .max_length = 3}, {'\b', 'x', '\r'}, "",
       {1, "x", 0, "\ax", 0}},
      {"empty ENTER ignored", {.input_mode = kKeypad, .max_length = 3}, {'\r', 'a', '\r'}, "", {1, "a", 0, "a", 0}},
      {"empty ENTER accepted", {.input_mode = kKeypad, .key_options = 0x0400, .max_length = 3}, {'\r'}, "",
       {1, "", 0, "", 0}},
      {"hidden field", {.input_mode = kKeypad, .key_options = 0x0100, .max_length = 5}, {'a', 'b', '\r'}, "",
       {1, "ab", 0, "**", 0}},
      // Special keys.
      {"keyed link's key ends", {.input_mode = kKeypad, .max_length = 3}, {'a', 'b', kF1}, "", {1, "ab", kF1, "ab", 0}},
      {"goto key ends", {.input_mode = kKeypad, .max_length = 3}, {kF2}, "", {1, "", kF2, "", 0}},
      {"other special key ignored", {.input_mode = kKeypad, .max_length = 3}, {kF3, 'a', '\r'}, "",
       {1, "a", 0, "a", 0}},
      {"key option 2: links do not count",
       {.input_mode = kKeypad, .key_options = 0x0004, .max_length = 3}, {kF1, kF2, 'a', kAbort}, "",
       {1, "a", kAbort, "a", 0}},
      {"key option 3: 0x10 is special", {.input_mode = kKeypad, .key_options = 0x0008, .max_length = 1}, {0x10}, "",
       {1, "", 0x10, "", 0}},
      // Character classes of the initial-data word.
      {"digits rejected", {.input_mode = kKeypad, .initial_data = 0x0100, .max_length = 3}, {'1', 'a', '\r'}, "",
       {1, "a", 0, "a", 1}},
      {"letters, space and 8-bit rejected",
       {.input_mode = kKeypad, .initial_data = 0x0200, .max_length = 3}, {'a', ' ', 0xE9, '1', '\r'}, "",
       {1, "1", 0, "1", 3}},
      {"symbols rejected", {.input_mode = kKeypad, .initial_data = 0x0400, .max_length = 3}, {'_', '+', '\r'}, "",
       {1, "+", 0, "+", 1}},
      // Initial data.
      {"initial data kept and edited",
       {.input_mode = kKeypad, .key_options = 0x0001, .initial_data = 0x0001, .max_length = 5}, {'\b', '3', '\r'},
       "12", {1, "13", 0, "\b3", 0}},
      {"initial data not kept", {.input_mode = kKeypad, .key_options = 0x0001, .max_length = 5}, {'3', '\r'}, "12",
       {1, "3", 0, "3", 0}},
      {"0x10 brings back kept data",
       {.input_mode = kKeypad, .key_options = 0x0001, .initial_data = 0x0010, .max_length = 5},
       {'\b', '\b', 0x10, '\r'}, "12", {1, "1", 0, "\b\b1", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows can share one engine because ReadInput clears the pending key and starts a new reader
    // on each call.
    EXPECT_EQ(Read(c.request, c.keys, c.initial), c.outcome);
  }
}

// A scan ignores max_length, so 13 characters pass a limit of 3. Control codes are replaced in the
// echo only; the buffer keeps them as scanned.
TEST_F(KeyInput, Scans) {
  const struct {
    const char* name;
    InputRequest request;
    std::string scan;
    std::deque<uint8_t> keys;
    // ENTER must wait here in the refused-scan row. A handled key skips the scanner poll for that
    // pass, so with 'a' and ENTER both queued the input would end before the scan was looked at.
    std::deque<uint8_t> later;
    Outcome outcome;
  } cases[] = {
      {"scan taken whole", {.input_mode = kScanner, .max_length = 3}, "5012345678900", {}, {},
       {2, "5012345678900", 0, "5012345678900", 0}},
      {"control codes echoed", {.input_mode = kScanner, .max_length = 3}, "A\rB\tC", {}, {},
       {2, "A\rB\tC", 0, "A\nB?C", 0}},
      {"hidden scan", {.input_mode = kScanner, .key_options = 0x0100}, "123", {}, {}, {2, "123", 0, "***", 0}},
      {"keypad off while scanning: key dropped", {.input_mode = kScanner}, "X", {'a'}, {}, {2, "X", 0, "X", 0}},
      {"scan refused after a typed key", {.input_mode = kKeypad | kScanner, .key_options = 0x0001, .max_length = 5},
       "X", {'a'}, {'\r'}, {1, "a", 0, "a", 5}},
      {"keypad with the scanner by initial-data bit 11",
       {.input_mode = kScanner, .key_options = 0x0001, .initial_data = 0x0800, .max_length = 5}, "", {'a', '\r'}, {},
       {1, "a", 0, "a", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_.scans.clear();
    // An empty text in a row means that no scan arrives.
    if (!c.scan.empty()) terminal_.scans.push_back({c.scan, 3, 1});
    terminal_.later = c.later;
    EXPECT_EQ(Read(c.request, c.keys), c.outcome);
  }
  // The last accepted scan's code type and attribute.
  terminal_.scans = {{"9", 7, 4}};
  // 7 and 4 differ from the 3 and 1 of the rows above, so values left by an earlier scan would not
  // pass.
  Read({.input_mode = kScanner}, {});
  EXPECT_EQ(engine_.ds().Word(kLastCodeType), 7);
  EXPECT_EQ(engine_.ds().Word(kLastCodeInfo), 4);
}

TEST_F(KeyInput, ScannerSwitching) {
  // Scanner input turns it on with the job's mode; bit 13 turns it off at the end.
  terminal_.scans = {{"1", 0, 0}};
  // Without bit 13 the scanner stays on after the input, which is why the mode can be read
  // afterwards.
  Read({.input_mode = kScanner}, {});
  EXPECT_EQ(terminal_.scanner_mode, 2);
  terminal_.scans = {{"1", 0, 0}};
  Read({.input_mode = kScanner, .initial_data = 0x2000}, {});
  EXPECT_EQ(terminal_.scanner_mode, 0);
  // Keypad input turns it off; bit 11 triggers it while the buffer is empty.
  terminal_.scanner_mode = 2;
  Read({.input_mode = kKeypad, .max_length = 1}, {'a'});
  EXPECT_EQ(terminal_.scanner_mode, 0);
  terminal_.scans = {{"1", 0, 0}};
  // The waiting scan is taken on the first pass, right after the trigger, hence exactly one
  // trigger.
  Read({.input_mode = kScanner, .initial_data = 0x0800}, {});
  EXPECT_EQ(terminal_.triggers, 1);
}

// With 0x0030 both the date and the time bit are set; the time is written second, from the start
// of the buffer, and replaces the date. With 0x0040 the date fills positions 0 to 9, a space goes
// to 10 and the time starts at 11.
TEST_F(KeyInput, GeneratedDateAndTime) {
  // The clock stands at 2024-03-07 09:05:00.
  const struct {
    uint16_t key_options;
    int style;  // 0: no settings
    std::string text;
  } cases[] = {
      {0x0010, 0, "03/07/2024"},         {0x0010, 2, "07/03/2024"}, {0x0010, 3, "2024/03/07"},
      {0x0010, 9, "03/07/2024"},         {0x0020, 0, "09:05:00"},   {0x0030, 0, "09:05:00"},
      {0x0040, 0, "03/07/2024 09:05:00"}, {0x0040, 2, "07/03/2024 09:05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // For style 0 this byte is not read, since request.settings stays 0 and style 1 applies.
    engine_.ds().SetByte(kSettings + collect_settings::kDateStyle, static_cast<uint8_t>(c.style));
    InputRequest request{.input_mode = 0x0020, .key_options = c.key_options};
    if (c.style != 0) request.settings = kSettings;
    EXPECT_EQ(Read(request, {}), (Outcome{0x20, c.text, 0, "", 0}));
  }
}

// The first ENTER is ignored on an empty buffer and must not draw the field. 'a' then draws three
// fill characters and two blanks, up to the old length 5, before its own echo; 'b' draws nothing
// more.
TEST_F(KeyInput, DeferredFieldIsDrawnAtTheFirstCharacter) {
  engine_.input_state().deferred_field = {2, 3, '_'};
  Outcome outcome = Read({.input_mode = kKeypad, .display_flags = 0x20, .key_options = 0x0001, .max_length = 3,
                          .old_length = 5},
                         {'\r', 'a', 'b', '\r'});
  EXPECT_EQ(outcome.echo, "___  ab");  // drawn once, blanking the old data's width
  EXPECT_EQ(outcome.buffer, "ab");
}

// The rows take both sides of the range 0x80 to 0x9F. CR and BS stay editing keys even with option
// 3, while 0x10 and 0x11 change with it.
TEST(IsSpecialKey, ByCodeAndKeyOption3) {
  const struct {
    uint8_t key;
    bool special;
    bool special_with_option3;
  } cases[] = {
      {0x80, true, true},  {0x84, true, true},   {0x9F, true, true},   {0xA0, false, false}, {0x7F, false, false},
      {'a', false, false}, {'\r', false, false}, {'\b', false, false}, {0x10, false, true},  {0x11, false, true},
      {0x1B, true, true},  {0x00, true, true},
  };
  for (const auto& c : cases) {
    // The cast makes a failure print the code as a number rather than as a character.
    EXPECT_EQ(IsSpecialKey(c.key, 0), c.special) << int{c.key};
    EXPECT_EQ(IsSpecialKey(c.key, 0x0008), c.special_with_option3) << int{c.key};
  }
}

}  // namespace
}  // namespace engine::testing
