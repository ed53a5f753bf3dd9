/*
 * Converts node values between text and the typed bytes kept in the data segment. Reading and
 * writing both start at FindStorage, which gives the addresses of the settings and of the value,
 * and then branch on the data type in the settings. The two switches mirror each other, so a data
 * type handled in one needs its counterpart in the other. Only the access by name touches the
 * has-value mark; the other two functions leave it as it is.
 */
#include "engine/files/node_values.h"

#include <bit>

#include "engine/core/collect_settings.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "terminal/services/arithmetic.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

using collect_settings::CollectSettingsView;
using collect_settings::DataType;

constexpr int kItemSettings = 2;
constexpr int kItemValue = 3;

// Settings and value storage of a node; a zero address when it is missing.
struct NodeStorage {
  uint16_t settings = 0;
  uint16_t value = 0;
  bool ok() const { return settings != 0 && value != 0; }
};

// Passed settings replace only the node's own settings address. The value address still comes from
// the node, so another node's settings give the same bytes a different data type.
NodeStorage FindStorage(Engine& engine, int node, uint16_t settings) {
  NodeType type = GetNodeTypeByID(engine, node);
  if (type == NodeType::kNone) return {};
  int kind = static_cast<int>(type);
  NodeStorage storage;
  storage.settings = settings != 0 ? settings : GetProperty(engine, MakePropertyKey(kind, node, kItemSettings));
  storage.value = GetProperty(engine, MakePropertyKey(kind, node, kItemValue));
  return storage;
}

}  // namespace

std::string GetNodeValueText(Engine& engine, int node, uint16_t settings) {
  NodeStorage storage = FindStorage(engine, node, settings);
  if (!storage.ok()) return {};
  terminal::SegmentView ds = engine.ds();
  CollectSettingsView view(ds, storage.settings);
  switch (static_cast<DataType>(view.data_type())) {
    // The signed cast comes before the conversion to text: the word 0xFFFB reads as -5, not as
    // 65531.
    case DataType::kInt16: return std::to_string(static_cast<int16_t>(ds.Word(storage.value)));
    case DataType::kInt32: return std::to_string(static_cast<int32_t>(ds.Dword(storage.value)));
    case DataType::kFloat32:
      return FloatToText(std::bit_cast<float>(ds.Dword(storage.value)), JobStructByte(engine, kStructDecimals));
    case DataType::kText:
    case DataType::kTextAnyRange:
      // The storage holds at most capacity bytes, its NUL among them.
      return ds.ReadText(storage.value, view.capacity() > 0 ? view.capacity() - 1u : 0u);
  }
  return {};
}

bool SetNodeValueFromText(Engine& engine, int node, std::string_view text, uint16_t settings) {
  NodeStorage storage = FindStorage(engine, node, settings);
  if (!storage.ok()) return false;
  terminal::SegmentView ds = engine.ds();
  CollectSettingsView view(ds, storage.settings);
  switch (static_cast<DataType>(view.data_type())) {
    // Only the low 16 bits are kept: "65537" is 0x10001 and stores 1.
    case DataType::kInt16: ds.SetWord(storage.value, static_cast<uint16_t>(TextToLong(text))); break;
    case DataType::kInt32: ds.SetDword(storage.value, TextToLong(text)); break;
    case DataType::kFloat32: ds.SetDword(storage.value, std::bit_cast<uint32_t>(TextToFloat(text))); break;
    case DataType::kText:
    case DataType::kTextAnyRange:
      // One byte is kept back for the NUL, so capacity 5 turns "ABCDEFG" into "ABCD". Capacity 0
      // must be tested first, because 0 - 1u wraps to a huge length and would cut nothing.
      if (view.capacity() > 0) WriteCText(ds, storage.value, text.substr(0, view.capacity() - 1u));
      break;
  }
  return true;
}

void SetNodeValueByName(Engine& engine, std::string_view name, std::optional<std::string_view> text) {
  int node = GetNodeIDByName(engine, name);
  if (node == 0) {
    engine.Print("\nerror node name: ");
    engine.Print(name);
    return;
  }
  NodeType type = GetNodeTypeByID(engine, node);
  uint16_t settings = type == NodeType::kNone
                          ? 0
                          : GetProperty(engine, MakePropertyKey(static_cast<int>(type), node, kItemSettings));
  if (settings == 0) return;
  CollectSettingsView view(engine.ds(), settings);
  if (text) SetNodeValueFromText(engine, node, *text);
  // The mark depends on whether a text was passed, not on what it holds: an empty text still sets
  // it.
  view.set_has_value(text.has_value());
}

}  // namespace engine
