/*
 * Checks math nodes by running them in small jobs written as source text. Each row of a case table
 * becomes one generated node, and the table test walks the rows with the same numbering, so row
 * and node stay paired. Further tests use fixed nodes to look at the screen, the log and a value
 * supplied by the job. Those runs call RunMathNode directly; the links test uses RunJob, because
 * there the result code has to steer the job from node to node.
 */
#include "engine/entry/math_node.h"

#include <gtest/gtest.h>

#include "engine/runner/node_runner.h"
#include "testing/entry_node_test_support.h"

namespace engine::testing {
namespace {

// One math node per case, made from the case's settings and items; the
// node A (value 5) and the text node T (value "abc") serve as operands.
struct MathCase {
  const char* settings;  // inside the settings block
  const char* items;     // after it
  const char* value;
  int16_t result;
};

// A row's index plus 10 is its node id. M15 is named directly in the division test below, so a row
// inserted among the first six would shift that name to another case.
const MathCase kArithmetic[] = {
    // int16: truncation toward zero, the low 16 bits, division by zero.
    {"data_type int16 operator divide", "initial \"7\" operand \"2\"", "3", 0},
    {"data_type int16 operator divide", "initial \"-7\" operand \"2\"", "-3", 0},
    {"data_type int16 operator add", "initial \"3\" operand \"4\"", "7", 0},
    {"data_type int16 operator subtract", "initial \"10\" operand \"12\"", "-2", 0},
    {"data_type int16 operator multiply", "initial \"300\" operand \"300\"", "24464", 0},
    {"data_type int16 operator divide", "initial \"7\" operand \"0\"", "0", 0},
    // int32.
    {"data_type int32 operator divide", "initial \"7\" operand \"2\"", "3", 0},
    {"data_type int32 operator multiply", "initial \"100000\" operand \"100000\"", "1410065408", 0},
    {"data_type int32 operator subtract", "initial \"5\" operand \"8\"", "-3", 0},
    {"data_type int32 operator add", "initial \"2147483647\" operand \"1\"", "-2147483648", 0},
    {"data_type int32 operator divide", "initial \"1\" operand \"0\"", "0", 0},
    // float32 with the job's two decimal places.
    {"data_type float operator divide", "initial \"1\" operand \"3\"", "0.33", 0},
    {"data_type float operator multiply", "initial \"2.5\" operand \"2\"", "5.00", 0},
    {"data_type float operator add", "initial \"0.1\" operand \"0.2\"", "0.30", 0},
    {"data_type float operator subtract", "initial \"5\" operand \"7.25\"", "-2.25", 0},
    {"data_type float operator divide", "initial \"1\" operand \"0\"", "0.00", 0},
    // Text types keep the initial data.
    {"data_type text capacity 8 operator add", "initial \"12\" operand \"3\"", "12", 0},
    {"data_type text_unranged capacity 8 operator multiply", "initial \"12\" operand \"3\"", "12", 0},
    // Node operands: a number, and a text that is none (0).
    {"data_type int16 operator add", "initial \"7\" operand node A", "12", 0},
    {"data_type int16 operator add", "initial \"7\" operand node T", "7", 0},
    // Without an operand item the operand is 0.
    {"data_type int16 operator subtract", "initial \"7\"", "7", 0},
    // Comparisons within 0.0001.
    {"data_type float comparison equal", "initial \"2.00005\" compare_with \"2\"", "2.00", 0},
    {"data_type float comparison equal", "initial \"2.0002\" compare_with \"2\"", "2.00", -1},
    {"data_type int16 comparison less", "initial \"4\" compare_with node A", "4", 0},
    {"data_type int16 comparison less", "initial \"5\" compare_with node A", "5", -1},
    {"data_type int16 comparison less_equal", "initial \"5\" compare_with node A", "5", 0},
    {"data_type int16 comparison greater", "initial \"5\" compare_with node A", "5", -1},
    {"data_type int16 comparison greater_equal", "initial \"5\" compare_with node A", "5", 0},
    {"data_type int16 comparison not_equal", "initial \"5\" compare_with node A", "5", -1},
    {"data_type int16 operator add comparison equal", "initial \"1\" operand \"1\" compare_with \"2\"", "2", 0},
    // No comparison: holds, unless the job answers.
    {"data_type int16", "initial \"9\"", "9", 0},
    {"data_type int16 verify event", "initial \"9\"", "9", -1},
};

class MathNodeTest : public EntryNodeTest {
 protected:
  // Builds the whole job text before loading it; A and T get their values only afterwards, once
  // the nodes they name exist.
  void SetUp() override {
    std::string source =
        "node 1 A collect { settings { data_type int16 input keypad length 0, 5 } }\n"
        "node 2 T collect { settings { data_type text capacity 8 input keypad length 0, 5 } }\n"
        "node 3 Shown math { prompt \"Sum \" settings { data_type int16 operator add width 4 initial default, text }\n"
        "  initial \"40\" operand \"2\" }\n"
        "node 4 Hidden math { prompt \"Sum \" settings { data_type int16 display hidden operator add width 4\n"
        "  initial default, text } initial \"40\" operand \"2\" }\n"
        "node 5 Secret math { settings { data_type int16 display fixed_field field_position 2, 3 key_options hidden\n"
        "  width 4 initial default, text } initial \"1234\" }\n"
        "node 6 FromJob math { settings { data_type int32 input event } }\n";
    // Ids 1 to 6 belong to the fixed nodes above; the event loop below and the table test must
    // count from the same 10.
    int id = 10;
    for (const MathCase& c : kArithmetic) {
      std::string settings = c.settings;
      if (std::string(c.items).find("initial \"") != std::string::npos) settings += " initial default, text";
      // The first row becomes: node 10 M10 math { settings { data_type int16 operator divide
      // initial default, text } initial "7" operand "2" }.
      source += "node " + std::to_string(id) + " M" + std::to_string(id) + " math { settings { " + settings +
                " } " + c.items + " }\n";
      ++id;
    }
    source += "event {\n  on value FromJob { SetNodeValueByName(\"FromJob\", \"-8\") }\n";
    // Each generated node gets a check procedure that answers 0, but it is called only with verify
    // event set and no comparison. So the last row ends in -1 while the plain row before it ends
    // in 0.
    for (id = 10; id < 10 + static_cast<int>(std::size(kArithmetic)); ++id) {
      source += "  on check M" + std::to_string(id) + " { return 0 }\n";
    }
    source += "}\n";
    LoadSource(source);
    SetNodeValueFromText(engine_, Id("A"), "5");
    SetNodeValueFromText(engine_, Id("T"), "abc");
  }

  Outcome Math(const std::string& name) {
    return RunWith("", [&] { RunMathNode(engine_, Id(name)); });
  }
};

TEST_F(MathNodeTest, ArithmeticAndComparisonInEachDataType) {
  int id = 10;
  for (const MathCase& c : kArithmetic) {
    std::string name = "M" + std::to_string(id++);
    SCOPED_TRACE(std::string(c.settings) + " / " + c.items);
    // A value RunMathNode does not write, so a run that left the code untouched would fail the
    // check below.
    engine_.node_state().result_code = 1234;
    Outcome outcome = Math(name);
    EXPECT_FALSE(outcome.ended || outcome.waited);
    EXPECT_EQ(Value(name), c.value);
    EXPECT_EQ(engine_.node_state().result_code, c.result);
    EXPECT_TRUE(Settings(name, 3).has_value());
    EXPECT_EQ(Entered(), "");
  }
}

TEST_F(MathNodeTest, DisplayAndLog) {
  Math("Shown");
  // The sum 40 + 2 is echoed into the blanked field of width 4 behind the prompt; the columns left
  // blank do not show in Screen().
  EXPECT_EQ(Screen(), "Sum 42");
  EXPECT_EQ(Cursor().row, 1);  // the final new line
  EXPECT_EQ(Input(), "42");
  EXPECT_EQ(Settings("Shown", 3).Byte(collect_settings::kMathWidth), 2);  // now the result's length
  // Neither data message ends in a line break, so the two run together.
  EXPECT_EQ(Log(), "1. run node math [Shown]\ninitial data: [40]final data: [42]");

  Math("Hidden");
  // A hidden run shows no prompt, echo or new line, so this also relies on RunWith starting from
  // an empty screen after the Shown run.
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(Cursor().row, 0);
  EXPECT_EQ(Value("Hidden"), "42");

  Math("Secret");
  // Row 2 and column 3 count from zero, giving two line breaks and three spaces. With no operator
  // the initial 1234 is the result, echoed as one asterisk per character.
  EXPECT_EQ(Screen(), "\n\n   ****");
}

// The node has no operator and takes its input from the job, so the -8 its event procedure stores
// is read back as the result. No comparison or check applies, which leaves the code at 0.
TEST_F(MathNodeTest, ValueFromTheJob) {
  Math("FromJob");
  EXPECT_EQ(Value("FromJob"), "-8");
  EXPECT_EQ(engine_.node_state().result_code, 0);
}

TEST_F(MathNodeTest, DivisionByZeroIsLogged) {
  // The sixth case divides 7 by 0.
  Math("M15");
  EXPECT_NE(Log().find("division by zero, result 0\n"), std::string::npos) << Log();
}

// The outcome drives the node's links: success when the comparison holds,
// failure when it does not.
class MathLinksTest : public EntryNodeTest {};

TEST_F(MathLinksTest, SuccessAndFailureLinksFollowTheComparison) {
  LoadSource(
      "node 1 Holds math { settings { data_type int16 comparison less initial default, text }\n"
      "  initial \"1\" compare_with \"2\" }\n"
      "node 2 Fails math { settings { data_type int16 comparison less initial default, text }\n"
      "  initial \"3\" compare_with \"2\" }\n"
      "node 3 Wrong menu { text \"WRONG\" }\n"
      "node 4 Right menu { text \"RIGHT\" }\n"
      "link 1 Holds -> Fails success\n"
      "link 2 Holds -> Wrong failure\n"
      "link 3 Fails -> Wrong success\n"
      "link 4 Fails -> Right failure\n"
      "link 5 Right -> Right key '9'\n"
      "link 6 Wrong -> Wrong key '9'\n",
      "start Holds");
  // Holds tests 1 < 2, gets code 0 and takes the success link to Fails; there 3 < 2 gives -1 and
  // the failure link leads to Right.
  Outcome outcome = RunWith("", [&] { RunJob(engine_); });
  EXPECT_TRUE(outcome.waited);  // at the menu
  // Either menu would wait, so only the text tells the right path from a wrong turn.
  EXPECT_NE(Screen().find("RIGHT"), std::string::npos) << Screen();
}

}  // namespace
}  // namespace engine::testing
