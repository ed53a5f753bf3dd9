/*
 * Runs one math node from its prompt to its result code. The data travels as text through the
 * input buffer: preset data goes in, the arithmetic or the job's event procedure replaces it, and
 * the final text is stored as the node value, echoed and compared. Compute takes its first operand
 * from that buffer, so the preset must come before it. OperandText serves both the arithmetic and
 * the comparison, which turn its text into doubles.
 */
#include "engine/entry/math_node.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/collect_settings.h"
#include "engine/entry/collect_node.h"
#include "engine/entry/input_buffer.h"
#include "engine/files/node_values.h"
#include "terminal/services/arithmetic.h"
#include "terminal/services/display.h"

namespace engine {
namespace {

using namespace collect_settings;

constexpr int kMath = static_cast<int>(NodeType::kMath);
constexpr size_t kBufferLimit = kInputBufferSize - 1;
constexpr size_t kNodeOperandLimit = 31;  // characters of a node value taken as an operand
// Differences up to this count as equality: 2.00005 against 2 is equal, 2.0002 is not.
constexpr double kTolerance = 0.0001;

// An operand item: a number text, or with kind 2 the value of the node whose
// id is its byte 0. A missing item reads as the empty text, the number 0.
std::string OperandText(Engine& engine, int node, int item, uint8_t kind) {
  uint16_t operand = GetProperty(engine, MakePropertyKey(kMath, node, item));
  if (operand == 0) return "";
  if (kind == kOperandNode) {
    return GetNodeValueText(engine, engine.ds().Byte(operand)).substr(0, kNodeOperandLimit);
  }
  return engine.ds().ReadText(operand, kBufferLimit);
}

// r truncated toward zero, kept to its low `bits` bits as a signed number;
// a value outside every integer (an infinity, NaN) gives 0.
std::string IntegerText(double r, int bits) {
  if (!std::isfinite(r)) return "0";
  double truncated = std::trunc(r);
  // As a double this literal rounds up to 2 to the 63rd, the first value a cast to int64_t could
  // not hold, so the clamp includes it. 1e30 becomes INT64_MAX, whose low bits are all set, and
  // comes out as -1.
  constexpr double kLimit = 9223372036854775807.0;
  int64_t whole = truncated >= kLimit ? INT64_MAX : truncated <= -kLimit ? INT64_MIN : static_cast<int64_t>(truncated);
  // Going through the unsigned type keeps the low bits instead of clamping: 300 * 300 = 90000
  // gives 90000 - 65536 = 24464.
  if (bits == 16) return std::to_string(static_cast<int16_t>(static_cast<uint16_t>(whole)));
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(whole)));
}

// d is the result minus the operand. The strict tests need d to pass the tolerance, the inclusive
// ones allow it: at d = -0.00005 kLess fails and kLessEqual holds.
bool Holds(uint8_t comparison, double d) {
  switch (static_cast<MathComparison>(comparison)) {
    case MathComparison::kLess: return d < -kTolerance;
    case MathComparison::kLessEqual: return d <= kTolerance;
    case MathComparison::kGreater: return d > kTolerance;
    case MathComparison::kGreaterEqual: return d >= -kTolerance;
    case MathComparison::kEqual: return d >= -kTolerance && d <= kTolerance;
    case MathComparison::kNotEqual: return d < -kTolerance || d > kTolerance;
    default: return true;
  }
}

// The arithmetic on the initial data in the input buffer: the result text,
// or the initial data itself for a text type or an unknown operator.
std::string Compute(Engine& engine, int node, const CollectSettings& s, const MathSettings& m) {
  std::string initial = InputText(engine);
  auto op = static_cast<MathOperator>(m.op);
  if (op < MathOperator::kAdd || op > MathOperator::kDivide) return initial;
  double a = TextToDouble(initial);
  double b = TextToDouble(OperandText(engine, node, kMathItemOperand, m.operand_kind));
  double r = 0;
  switch (op) {
    case MathOperator::kAdd: r = a + b; break;
    case MathOperator::kSubtract: r = a - b; break;
    case MathOperator::kMultiply: r = a * b; break;
    default:
      // r stays 0 here. The data type is looked at only afterwards, so a text type with a zero
      // operand logs this too.
      if (b == 0) {
        engine.WriteLog("division by zero, result 0\n");
      } else {
        r = a / b;
      }
      break;
  }
  switch (static_cast<DataType>(s.data_type)) {
    case DataType::kInt16: return IntegerText(r, 16);
    case DataType::kInt32: return IntegerText(r, 32);
    case DataType::kFloat32: return FloatToText(NarrowToFloat(r), JobStructByte(engine, kStructDecimals));
    default: return initial;
  }
}

}  // namespace

void RunMathNode(Engine& engine, int node) {
  uint16_t address = RequireNodeItem(engine, kMath, node, kItemSettings, "settings");
  RequireNodeItem(engine, kMath, node, kItemValue, "value");
  CollectSettingsView view(engine.ds(), address);
  // s and m are read before the result length is written into these settings, so the width used
  // below is the one found at the start.
  CollectSettings s = view.Read();
  MathSettings m = view.ReadMath();
  NodeState& state = engine.node_state();
  engine.WriteLog("%d. run node math [%s]\n", {state.NextStep(), NodeName(engine, node)});

  bool shown = (s.display_flags & kDisplayNothing) == 0;
  FieldPosition field;
  if (!shown) {
    engine.Trace("no display for auto generated data");
  } else {
    // A math node clears the screen only when it has a prompt to show.
    field = ShowPrompt(engine, kMath, node, s.display_flags, s, true);
    FillField(engine, field.row, field.column, ' ', m.width, m.width);
    SetCursorPos(engine, field.row, field.column);
  }

  ClearInputBuffers(engine);
  int outcome = 1;
  PresetInput(engine, node, address, static_cast<uint8_t>(s.initial_data));
  engine.WriteLog("initial data: [%s]", {InputText(engine)});
  // Stored before the event procedure runs: if that sets nothing, the value read back below is
  // still the initial data.
  SetNodeValueFromText(engine, node, InputText(engine), address);

  // With no operator and no input from the job, the buffer keeps the initial data and that becomes
  // the result.
  if (m.op == static_cast<uint8_t>(MathOperator::kNone)) {
    if (s.input_mode & kInputFromJob) {
      CallJobEvent(engine, MakePropertyKey(kMath, node, 2));
      SetInputText(engine, GetNodeValueText(engine, node, address));
    }
  } else {
    SetInputText(engine, Compute(engine, node, s, m));
  }
  std::string result = InputText(engine);
  view.set_math_result_length(static_cast<uint8_t>(result.size()));
  engine.WriteLog("final data: [%s]", {result});
  SetNodeValueFromText(engine, node, result, address);
  if (shown) {
    SetCursorPos(engine, field.row, field.column);
    EchoInput(engine, s.key_options, result);
  }
  view.set_has_value(true);

  // Without a comparison the job's answer counts, if the settings ask for it; a comparison code
  // outside the known range leaves outcome at 1.
  if (m.comparison == static_cast<uint8_t>(MathComparison::kNone)) {
    if (s.verify_flags & kVerifyQualifier) outcome = CallJobEvent(engine, MakePropertyKey(kMath, node, 3));
  } else if (m.comparison >= static_cast<uint8_t>(MathComparison::kLess) &&
             m.comparison <= static_cast<uint8_t>(MathComparison::kNotEqual)) {
    // The result text is compared, not the stored node value: 2.0002 against 2 fails in a float
    // node although its value reads 2.00. After float arithmetic the text is already rounded, so
    // with two decimals 1 / 3 is compared as 0.33.
    double d = TextToDouble(result) - TextToDouble(OperandText(engine, node, kMathItemCompareOperand, m.compare_kind));
    outcome = Holds(m.comparison, d) ? 1 : 0;
  }
  state.result_code = static_cast<int16_t>(outcome != 0 ? 0 : -1);
  if (shown) NewLine(engine);
}

}  // namespace engine
