/*
 * Runs collect nodes and checks the stored value, result code, screen, log and device calls they
 * leave behind. The first fixture loads one job with a node for each behaviour and drives it with
 * scripts of keys; an empty script shows that a node finishes without the operator. Some runs
 * build on earlier ones, since a lookup-line node reads the match that another node's run left.
 * The later tests use a terminal that records calls, one of them with a job built by hand that
 * lacks items.
 */
#include "engine/entry/collect_node.h"

#include <gtest/gtest.h>

#include "testing/test_jobs.h"
#include "testing/test_terminal.h"
#include "testing/entry_node_test_support.h"
#include "engine/runner/node_runner.h"

namespace engine::testing {
namespace {

// The code that "key F3" in a script leaves as the pending key.
constexpr uint8_t kF3 = 0x88;

// The collect nodes of the tests, each showing one behaviour. Every field
// starts on row 1 so that row 0 holds the prompt.
constexpr const char* kNodes = R"(
node 1 Src collect { settings { data_type text capacity 16 input keypad length 0, 14 } }
node 2 Copy collect {
  settings { data_type text capacity 16 verify length length 1, 14 initial default, node }
  initial node Src
}
node 3 Repeat collect {
  prompt "Repeat"
  settings {
    data_type text capacity 8 input keypad display fixed_field field_position 1, 0 fill '_'
    key_options enter_required, repeat length 0, 5 initial current, default, text
  }
  initial "42"
}
node 4 Qty collect {
  prompt "Qty:"
  settings {
    data_type int16 input keypad verify length, range key_options enter_required length 1, 3 fill '_'
    initial no_letters, no_others
  }
  range "1", "999"
}
node 5 Retry collect {
  settings {
    data_type text capacity 8 input keypad verify length display fixed_field field_position 1, 0 fill '_'
    key_options enter_required length 3, 5 initial default, text
  }
  initial "ab"
}
node 6 Longer collect {
  settings {
    data_type text capacity 12 input keypad verify picture display fixed_field field_position 1, 0 fill '_'
    key_options enter_required length 0, 10
  }
  picture "%ppp-pppp"
}
node 7 Shorter collect {
  settings {
    data_type text capacity 12 input keypad verify picture display fixed_field field_position 1, 0 fill '_'
    key_options enter_required length 0, 10
  }
  picture "pp#pp"
}
node 8 Padded collect {
  settings {
    data_type text capacity 8 input keypad verify length key_options enter_required, pad length 6, 6
  }
}
node 9 Code collect {
  settings {
    data_type text capacity 8 input keypad verify lookup key_options enter_required length 0, 6
    lookup first_line, whole key_column 1 columns 2 separator ','
  }
  lookup_file "L.csv"
}
node 10 Name collect {
  settings {
    data_type text capacity 12 input lookup_line key_options enter_required length 0, 10
    source_node Code source_column 2
  }
}
node 11 NameOr collect {
  settings {
    data_type text capacity 12 input lookup_line length 0, 10 source_node Code source_column 2
    initial lookup_default
  }
  default "n/a"
}
node 12 Stuck collect {
  settings {
    data_type text capacity 8 verify length key_options repeat length 2, 5 initial default, text
  }
  initial "x"
}
node 18 StuckRepeat collect {
  settings {
    data_type text capacity 8 input keypad verify length key_options enter_required, repeat length 2, 5
    initial default, text
  }
  initial "x"
}
node 13 StuckKeys collect {
  settings { data_type text capacity 8 verify length key_options enter_required length 2, 5 initial default, text }
  initial "x"
}
node 14 Secret collect {
  settings {
    data_type text capacity 8 input keypad display fixed_field field_position 1, 0 fill '_'
    key_options enter_required, hidden length 0, 6
  }
}
node 15 Stamp collect {
  settings {
    data_type text capacity 12 input date_time display hidden key_options date date_style dmy length 0, 10
  }
}
node 16 FromJob collect { settings { data_type int32 input event length 0, 8 } }
node 17 Asked collect {
  settings { data_type text capacity 8 input keypad verify qualifier key_options enter_required length 0, 5 }
}
link 1 Qty -> Src key F3
event {
  on value FromJob { SetNodeValueByName("FromJob", "77") }
  on check Asked { return 0 }
}
)";

class CollectNodeTest : public EntryNodeTest {
 protected:
  void SetUp() override { LoadSource(kNodes); }

  Outcome Collect(const std::string& name, const std::string& script) {
    // RunCollectNode takes the node as an argument and does not set the current node itself, so it
    // is set here first.
    engine_.node_state().current_node = Id(name);
    return RunWith(script, [&] { RunCollectNode(engine_, Id(name)); });
  }
  // The cast only reaches node_state() from a const method; nothing is changed through it.
  int16_t Result() const { return const_cast<CollectNodeTest*>(this)->engine_.node_state().result_code; }
};

// The sources of data, each run on its own: the value stored, the result
// code and the screen afterwards.
TEST_F(CollectNodeTest, DataSourcesAndChecks) {
  // Written before the loop because the Code row looks its data up in this file. "ZZ" is in
  // neither line, hence reason 1004.
  dir_.WriteFile("L.csv", "A1,Apple\r\nB2,Banana\r\n");
  // Src is given its value directly, without a run, so that Copy has something to take.
  SetNodeValueFromText(engine_, Id("Src"), "4711");
  // Some screens need a trace. Padded stores "ab" plus four spaces, as its length must be exactly
  // 6. Shorter drops the third of five characters: "1245" is padded with one fill character to
  // cover the old text, and the field's five unused places follow, ten in all. For Code and Asked
  // the failure mark goes to column 0 and overwrites the first character, so "ZZ" shows as "*Z"
  // and "q" as "*".
  struct Case {
    const char* what;
    const char* node;
    const char* script;
    const char* value;
    int16_t result;
    const char* screen;
  } cases[] = {
      {"input mode 0 copies another node's value without a key", "Copy", "", "4711", 0, "4711"},
      {"keyed and checked", "Qty", "type 12\nkey ENTER", "12", 0, "Qty:12_"},
      {"key option 11 pads before the length check", "Padded", "type ab\nkey ENTER", "ab    ", 0, "ab"},
      {"a picture that inserts shows the longer text", "Longer", "type 1234567\nkey ENTER", "123-4567", 0,
       "\n123-4567__"},
      {"a picture that drops covers the rest with the fill", "Shorter", "type 12345\nkey ENTER", "1245", 0,
       "\n1245______"},
      {"a failed lookup is kept, its reason left for the links", "Code", "type ZZ\nkey ENTER", "ZZ", 1004, "*Z"},
      {"a failed qualifier likewise", "Asked", "type q\nkey ENTER", "q", 1005, "*"},
      {"hidden input shows a star a character", "Secret", "type abc\nkey ENTER", "abc", 0, "\n***___"},
      {"generated date, shown nowhere", "Stamp", "", "24/12/2026", 0, ""},
      {"the job's event procedure sets the value", "FromJob", "", "77", 0, "77"},
  };
  // The Stamp row expects exactly this day, so the clock must not follow the host's.
  device_.SetStandingClock({2026, 12, 24, 8, 30, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = Collect(c.node, c.script);
    EXPECT_FALSE(outcome.waited || outcome.ended);
    EXPECT_EQ(outcome.events_left, 0u);
    EXPECT_EQ(Value(c.node), c.value);
    // The final text is in the input buffer as well as in the node, also when a picture changed
    // it.
    EXPECT_EQ(Input(), c.value);
    EXPECT_EQ(Result(), c.result);
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_TRUE(Settings(c.node).has_value());
    // The length is that of the text after the checks: 4 for Shorter, although five characters
    // were typed.
    EXPECT_EQ(Settings(c.node).stored_length(), std::string(c.value).size());
  }
}

TEST_F(CollectNodeTest, LogLinesOfARunThatAsksAgain) {
  // 0 lies outside the range "1" to "999", which is reason 1002, and Qty does not accept failed
  // data, so it asks again. 7 passes.
  Collect("Qty", "type 0\nkey ENTER\ntype 7\nkey ENTER");
  // The run line comes once, as it belongs to the run and not to the attempt. The initial-data
  // line comes twice: with no initial text saved, the second attempt looks for it again.
  EXPECT_EQ(Log(),
            "1. run node collect [Qty]\n"
            "initial data: []\n"
            "data verification failed! reason = 1002\n"
            "alarm: data verification failed\n"
            "initial data: []\n"
            "final data: [7]\n");
  EXPECT_EQ(Value("Qty"), "7");
  EXPECT_EQ(Result(), 0);
  // The mark at the start of the rejected attempt's row; the new attempt
  // prompts on the next row.
  EXPECT_EQ(Screen(), "*ty:0__\nQty:7__");
}

TEST_F(CollectNodeTest, RejectedAttemptStartsAgainFromTheFirstInitialData) {
  // BS BS x: "x" is too short; the new attempt shows "ab" again, not "x".
  Outcome outcome = Collect("Retry", "key BS\nkey BS\ntype x\nkey ENTER\ntype cd\nkey ENTER");
  // One alarm, for the rejected "x", whose length is below the minimum of 3.
  EXPECT_EQ(outcome.beeps, 5);
  // The second attempt starts from "ab" and appends "cd", giving length 4, within 3 to 5.
  EXPECT_EQ(Value("Retry"), "abcd");
  // Here the initial-data line appears once, because the second attempt takes the text saved by
  // the first and does not call PresetInput.
  EXPECT_EQ(Log(),
            "1. run node collect [Retry]\n"
            "initial data: [ab]\n"
            "data verification failed! reason = 1001\n"
            "alarm: data verification failed\n"
            "final data: [abcd]\n");
}

TEST_F(CollectNodeTest, SpecialKeyLeavesValueAndLengthAlone) {
  // A complete first run, so that there is a value and a length for the special key to leave
  // alone.
  Collect("Qty", "type 5\nkey ENTER");
  ASSERT_EQ(Value("Qty"), "5");
  // A leftover code from an earlier failure; the 0 expected below shows that the attempt cleared
  // it at its start.
  engine_.node_state().result_code = 1002;
  // F3 comes after two typed characters, so there is input to discard. The attempt returns before
  // it stores anything.
  Outcome outcome = Collect("Qty", "type 12\nkey F3");
  EXPECT_FALSE(outcome.waited);
  EXPECT_EQ(engine_.node_state().pending_key, kF3);
  EXPECT_EQ(Value("Qty"), "5");
  // Still the length of "5"; the abandoned "12" would have made it 2.
  EXPECT_EQ(Settings("Qty").stored_length(), 1);
  // The buffer is emptied on this path, so the abandoned digits do not reach whatever reads it
  // next.
  EXPECT_EQ(Input(), "");
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log().find("final data"), std::string::npos) << Log();
}

TEST_F(CollectNodeTest, RepeatLastInputUntilTheResetFlag) {
  // The script is empty: the node takes "42" from its initial text and, with the repeat option and
  // no reset flag, returns before reading a key.
  Outcome first = Collect("Repeat", "");
  EXPECT_FALSE(first.waited);
  EXPECT_EQ(Value("Repeat"), "42");
  EXPECT_EQ(Screen(), "Repeat\n42___");
  // After a link with the reset flag the initial data is shown and keyed on.
  engine_.node_state().repeat_reset = true;
  // Input continues behind the initial data: "42" loses its 2 and gains a 7. Without the flag the
  // node would have ended with "42" and left these keys unread.
  Outcome second = Collect("Repeat", "key BS\ntype 7\nkey ENTER");
  EXPECT_FALSE(second.waited);
  EXPECT_EQ(Value("Repeat"), "47");
  EXPECT_EQ(Screen(), "Repeat\n47___");
}

TEST_F(CollectNodeTest, FailedLookupLineKeysInForThisRunOnly) {
  dir_.WriteFile("L.csv", "A1,Apple\r\nB2,Banana\r\n");
  // "ZZ" matches no line, so Code is left with match position -1, which the next two runs depend
  // on.
  Collect("Code", "type ZZ\nkey ENTER");
  ASSERT_EQ(Settings("Code").match_position(), -1);
  // Name has no default, so it sounds the alarm and switches to the keypad. The switch is made in
  // the run's own copy of the settings, not in the job's record.
  Outcome keyed = Collect("Name", "type Pear\nkey ENTER");
  EXPECT_EQ(keyed.beeps, 5);
  EXPECT_EQ(Value("Name"), "Pear");
  EXPECT_NE(Log().find("alarm: get data from lookup file failed\n"), std::string::npos) << Log();
  // NameOr meets the same missing line but has a default, so it needs no key.
  Outcome fallback = Collect("NameOr", "");
  EXPECT_FALSE(fallback.waited);
  EXPECT_EQ(Value("NameOr"), "n/a");
  // Once the lookup matches, the next run takes the line again.
  Collect("Code", "type B2\nkey ENTER");
  // The empty script proves that Name's record still says lookup line: had the keypad switch been
  // stored, this run would wait for a key. Code now matches the B2 line, whose column 2 is
  // "Banana".
  Outcome taken = Collect("Name", "");
  EXPECT_FALSE(taken.waited);
  EXPECT_EQ(taken.beeps, 0);
  EXPECT_EQ(Value("Name"), "Banana");
  EXPECT_NE(Log().find("retrieve data from lookup file defined in node: Code, data column: 2\n"), std::string::npos);
  EXPECT_NE(Log().find("retrieve data from lookup file, data: [Banana]\n"), std::string::npos) << Log();
}

TEST_F(CollectNodeTest, AttemptWithoutInputGivesUpAfterOneRetry) {
  // "x" is shorter than the minimum of 2, and with the repeat option neither attempt reads a key.
  // The second failure therefore keeps the data and ends the loop.
  Outcome outcome = Collect("Stuck", "");
  EXPECT_FALSE(outcome.waited);
  EXPECT_EQ(Value("Stuck"), "x");
  // The data is kept but the reason stays, so links can still tell that the check failed.
  EXPECT_EQ(Result(), 1001);
  EXPECT_NE(Log().find("data verification failed again without input, data kept\n"), std::string::npos) << Log();
  // A keypad node that repeats its initial data reads no key either.
  Outcome repeated = Collect("StuckRepeat", "");
  EXPECT_FALSE(repeated.waited);
  EXPECT_EQ(Value("StuckRepeat"), "x");
  EXPECT_EQ(Result(), 1001);
  // Without the repeat option the new attempt reads the keypad.
  Outcome keyed = Collect("StuckKeys", "type yz\nkey ENTER");
  EXPECT_FALSE(keyed.waited);
  EXPECT_EQ(Value("StuckKeys"), "xyz");
  EXPECT_EQ(Result(), 0);
}

// Missing items that the settings call for end the program with an error
// naming the node and the item; a node whose record lacks items is made
// directly, as jobgen refuses it.
TEST(CollectNodeItems, MissingItemEndsTheProgramNamingIt) {
  // The first three rows fail in RunCollectNode, which checks the items of the verify flags before
  // the run starts. The last passes those checks and fails inside the attempt, when PresetInput
  // asks for the initial text.
  struct Case {
    uint8_t verify;
    uint16_t initial;
    const char* message;
  } cases[] = {
      {0x04, 0, "node Bare lacks item 8 (range)"},
      {0x01, 0, "node Bare lacks item 5 (picture)"},
      {0x08, 0, "node Bare lacks item 6 (lookup file)"},
      {0x00, 0x0012, "node Bare lacks item 4 (initial text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestTerminal terminal;
    // A name before :: is looked up among namespaces and types only, so the variable `terminal`
    // does not hide the namespace.
    terminal::Firmware firmware = terminal.firmware();
    Engine engine(firmware);
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kCollect, "Bare");
    // All settings start at zero, so apart from the fields set below nothing calls for a further
    // item.
    std::vector<uint8_t> settings(collect_settings::kSize, 0);
    settings[collect_settings::kDataType] = 4;
    settings[collect_settings::kCapacity] = 8;
    settings[collect_settings::kVerifyFlags] = c.verify;
    settings[collect_settings::kInitialData] = static_cast<uint8_t>(c.initial);
    // Settings (2) and value (3) are required before anything else; without them the error would
    // name one of these instead of the item under test.
    job.data.AddProperty(2, 1, 2, job.data.AddBytes(settings));
    job.data.AddProperty(2, 1, 3, job.data.AddZeros(8));
    terminal.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine.LoadJob(job.file_name));
    terminal.keys = {'\r'};  // the key that the error waits for
    // Tells an ended program from a normal return, which would otherwise skip the catch block
    // unnoticed.
    bool ended = false;
    try {
      RunCollectNode(engine, 1);
    } catch (const ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.status, -1);
    }
    EXPECT_TRUE(ended);
    // The error text goes to the console, so it is searched for in the recorded output.
    EXPECT_NE(terminal.output.find(c.message), std::string::npos) << terminal.output;
  }
}

// On the fake terminal: the symbology programming, the scanner option and
// keys that were typed before the node drew anything.
class CollectNodeCalls : public ::testing::Test {
 protected:
  void Load(const std::string& node) {
    std::string error;
    // The job header is added here, so a test supplies only its node, which must have number 1 as
    // Load makes that the current one.
    auto job = jobgen::BuildJobFromSource("t.job", "job T { file \"T.EXE\" }\n" + node, &error);
    ASSERT_TRUE(job.has_value()) << error;
    // The job is built in memory and written to the terminal's directory, where LoadJob finds it
    // by name.
    terminal_.dir().WriteFile("T.EXE", std::vector<uint8_t>(job->bytes.begin(), job->bytes.end()));
    ASSERT_TRUE(engine_.LoadJob("T.EXE")) << terminal_.output;
    engine_.node_state().current_node = 1;
  }
  // The order of these three members matters: the firmware is made from the terminal and the
  // engine from the firmware, and they are destroyed in reverse.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
};

// Follows the table 3 9, 4 129, 8 13 through the node. 129 is 0x81, with bit 7 set, so code 4 is
// programmed with option 2.
TEST_F(CollectNodeCalls, SymbologiesAndScannerOption) {
  Load("node 1 Scan collect {\n"
       "  settings { data_type text capacity 16 input keypad, scanner length 0, 14 initial scanner_option }\n"
       "  symbology 3 9, 4 129, 8 13\n"
       "}\n");
  terminal_.scans.push_back({"5000000000005", 1, 0});
  RunCollectNode(engine_, 1);
  EXPECT_EQ(GetNodeValueText(engine_, 1), "5000000000005");
  using Call = std::array<uint8_t, 3>;
  // Everything off first, then the two calls for code 4. The order is part of the check, as a
  // later call may undo an earlier one.
  EXPECT_EQ(terminal_.symbologies, (std::vector<Call>{{0, 0, 0}, {4, 1, 2}, {4, 0, 0}}));
  using Value = std::array<uint8_t, 2>;
  // The other pairs in table order; code 4 is left out, having been dealt with above.
  EXPECT_EQ(terminal_.symbology_values, (std::vector<Value>{{3, 9}, {8, 13}}));
  EXPECT_EQ(terminal_.params[terminal::kParamScannerOption].first, 1);
}

TEST_F(CollectNodeCalls, KeysTypedAheadAreReadInOrder) {
  Load("node 1 Qty collect {\n"
       "  prompt \"Quantity: \"\n"
       "  settings { data_type text capacity 8 input keypad, scanner display clear key_options enter_required\n"
       "             length 0, 6 initial keep_symbologies }\n"
       "}\n");
  // Queued before the node runs, so clearing the screen and printing the prompt must not drop or
  // reorder them.
  terminal_.keys = {'1', '2', '3', '\r'};
  RunCollectNode(engine_, 1);
  EXPECT_EQ(GetNodeValueText(engine_, 1), "123");
  // With keep_symbologies the table is not programmed, and so the node may do without one.
  EXPECT_TRUE(terminal_.symbologies.empty());
  // The scanner option is set even then, here to 0 because the node does not ask for it.
  EXPECT_EQ(terminal_.params[terminal::kParamScannerOption].first, 0);
}

}  // namespace
}  // namespace engine::testing
