/*
 * Decides whether the text in the input buffer is acceptable for a collect node. VerifyData walks
 * a table of checks, skips those whose flag is off in the node's settings and stops at the first
 * that answers 0. The checks share the input buffer, and the picture check may rewrite it, so
 * length and range judge the text as entered while lookup and qualifier see the reformatted one.
 * The outcome is left in the node state as well as returned.
 */
#include "engine/entry/verify.h"

#include <string>
#include <string_view>

#include "engine/core/collect_settings.h"
#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/input_buffer.h"
#include "engine/entry/lookup.h"
#include "engine/entry/picture_mask.h"
#include "terminal/services/arithmetic.h"

namespace engine {
namespace {

using collect_settings::CollectSettingsView;
using collect_settings::DataType;
using collect_settings::kItemPicture;
using collect_settings::kItemRange;
using collect_settings::kVerifyLength;
using collect_settings::kVerifyLookup;
using collect_settings::kVerifyPicture;
using collect_settings::kVerifyQualifier;
using collect_settings::kVerifyRange;

// The event key of the qualifier check: the node's item 3.
constexpr int kItemQualifierEvent = 3;
// Range bounds: the lower bound ends at the NUL written at 16, the upper
// bound runs from 17 to the NUL at 33.
constexpr uint16_t kBoundWidth = 16;
constexpr uint16_t kUpperBound = 17;

constexpr size_t kMaskLimit = 255;

// The data segment address stored under the node's item; CheckRange takes 0 to mean that the node
// has no such item.
uint16_t CollectItem(Engine& engine, int node, int item) {
  return GetProperty(engine, MakePropertyKey(static_cast<int>(NodeType::kCollect), node, item));
}

// Both ends are inclusive, and a lower bound above the upper one lets nothing pass. All three
// arguments share one type, so callers convert first and no mixed comparison takes place.
template <typename T>
int InRange(T lower, T value, T upper) {
  return lower <= value && value <= upper ? 1 : 0;
}

// One row of the check table: `run` is called when `flag` is set, and its answer 0 selects
// `reason` and `trace`. Checks that need no settings are wrapped in lambdas to fit the common
// signature.
struct Check {
  uint8_t flag;
  int16_t reason;
  const char* trace;
  int (*run)(Engine& engine, int node, uint16_t settings);
};

// In the order they run.
constexpr Check kChecks[] = {
    {kVerifyLength, kReasonLength, "verify for length failed!", CheckLength},
    {kVerifyRange, kReasonRange, "verify for range failed!", CheckRange},
    {kVerifyPicture, kReasonPicture, "verify for picture failed!",
     [](Engine& engine, int node, uint16_t) { return CheckPicture(engine, node); }},
    {kVerifyLookup, kReasonLookup, "verify for lookup failed!", CheckLookup},
    {kVerifyQualifier, kReasonQualifier, "verify for qualifier failed!",
     [](Engine& engine, int node, uint16_t) { return CheckQualifier(engine, node); }},
};

}  // namespace

// The comparison is made in size_t, so a long input is not narrowed to the width of the settings.
// A minimum of 0 lets empty input pass.
int CheckLength(Engine& engine, int, uint16_t settings_address) {
  CollectSettingsView settings(engine.ds(), settings_address);
  size_t length = InputText(engine).size();
  return InRange<size_t>(settings.min_length(), length, settings.max_length());
}

int CheckRange(Engine& engine, int node, uint16_t settings_address) {
  CollectSettingsView settings(engine.ds(), settings_address);
  uint16_t bounds = CollectItem(engine, node, kItemRange);
  if (bounds == 0) return 0;
  // This changes the job's own record in the data segment and stays after the check; repeating it
  // writes the same byte again.
  engine.ds().SetByte(static_cast<uint16_t>(bounds + kBoundWidth), 0);
  const std::string lower = engine.ds().ReadText(bounds, kBoundWidth);
  const std::string upper = engine.ds().ReadText(static_cast<uint16_t>(bounds + kUpperBound), kBoundWidth);
  const std::string data = InputText(engine);
  switch (static_cast<DataType>(settings.data_type())) {
    // Bounds and data are all cut to 16 bits before they are compared, so 65551 counts as 65551 -
    // 65536 = 15 and passes a range of 10 to 20.
    case DataType::kInt16: {
      auto value = [](std::string_view text) { return static_cast<int16_t>(TextToLong(text)); };
      return InRange(value(lower), value(data), value(upper));
    }
    case DataType::kInt32: {
      auto value = [](std::string_view text) { return static_cast<int32_t>(TextToLong(text)); };
      return InRange(value(lower), value(data), value(upper));
    }
    case DataType::kFloat32:
      // The data is narrowed to float32 first: 0.1 lies above a bound of 0.1.
      return InRange(TextToDouble(lower), static_cast<double>(TextToFloat(data)), TextToDouble(upper));
    case DataType::kText:
      // std::string compares as unsigned bytes, a beginning below the longer text.
      return InRange<std::string_view>(lower, data, upper);
    // Reached only when the node has a bounds record; without one even this type has already
    // failed above.
    case DataType::kTextAnyRange:
      return 1;
  }
  return 0;
}

// MatchPicture works on a copy of the input, which is written back whether or not it matched. The
// checks that follow therefore read the reformatted text.
int CheckPicture(Engine& engine, int node) {
  std::string mask = engine.ds().ReadText(CollectItem(engine, node, kItemPicture), kMaskLimit);
  std::string text = InputText(engine);
  int pass = MatchPicture(engine, mask, text);
  engine.ds().WriteText(kInputBuffer, text);
  return pass;
}

int CheckQualifier(Engine& engine, int node) {
  return CallJobEvent(engine, MakePropertyKey(static_cast<int>(NodeType::kCollect), node, kItemQualifierEvent)) != 0 ? 1 : 0;
}

// The flags are read once, before any check runs.
int16_t VerifyData(Engine& engine, int node, uint16_t settings_address) {
  CollectSettingsView settings(engine.ds(), settings_address);
  const uint8_t flags = settings.verify_flags();
  int16_t result = 0;
  for (const Check& check : kChecks) {
    if ((flags & check.flag) == 0) continue;
    if (check.run(engine, node, settings_address) == 0) {
      engine.Trace(check.trace);
      result = check.reason;
      // Stopping here also keeps the later checks from having effects, such as rewriting the input
      // or calling the job's event procedure.
      break;
    }
  }
  // Stored on success too, so that a 0 replaces the reason left by an earlier input.
  engine.node_state().result_code = result;
  return result;
}

}  // namespace engine
