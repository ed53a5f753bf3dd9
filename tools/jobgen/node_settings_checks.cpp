// The checks of a collect or math node's settings against each other and
// against the node's items: a flag that calls for an item needs it, an item
// that no flag reads is a mistake, and positions and lengths must fit the
// screen and the input buffer.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "engine/core/collect_settings.h"
#include "terminal/tables/picture_classes.h"
#include "tools/jobgen/job_builder_internal.h"

namespace jobgen::build {
namespace {

constexpr size_t kInputBufferLimit = 128;

// The settings bits and fields as the engine reads them.
using namespace engine::collect_settings;
// Any one of these bits satisfies the date_time check at the end of CheckValueNode.
constexpr uint16_t kKeyGeneratedKinds = kKeyGenerateDate | kKeyGenerateTime | kKeyGenerateDateTime;
constexpr uint8_t kLookupStarts = kLookupFromFirstLine | kLookupAfterMatch | kLookupIndexed;

// Low byte first: 0x34, 0x12 reads as 0x1234. The caller must keep at + 1 inside the settings.
uint16_t Word(const SettingsBytes& s, size_t at) { return static_cast<uint16_t>(s[at] | s[at + 1] << 8); }

// The picture mask language: after the prefix ('!', '?', then '%'), a
// letter or digit 1 to 9 outside an exact (@...@) stretch must be a class.
std::optional<std::string> PictureFault(const std::string& mask) {
  size_t at = 0;
  // Set by a '?' anywhere among the leading signs, so "!?" and "?!" both count as open-ended.
  bool open_end = false;
  while (at < mask.size() && (mask[at] == '!' || mask[at] == '?')) open_end |= mask[at++] == '?';
  if (at < mask.size() && mask[at] == '%') ++at;
  // The mask stops at its first space. Without one, find returns npos and the text's size is the
  // end.
  size_t end = std::min(mask.find(' ', at), mask.size());
  bool exact = false;
  for (size_t i = at; i < end; ++i) {
    char c = mask[i];
    // Each '@' switches the exact stretch on or off. Characters inside are literal and skip the
    // class check; without a closing '@' that holds to the end of the mask.
    if (c == '@') {
      exact = !exact;
      continue;
    }
    if (!exact && terminal::IsInvalidPictureCharacter(c)) {
      return std::string("the picture character '") + c + "' is not a mask class (" +
             std::string(terminal::kPictureClasses) + " # @)";
    }
  }
  // The test end > at keeps the index inside the mask's body when only a prefix was given. "?@AB@"
  // is refused here, while "@AB@" passes.
  if (open_end && end > at && mask[end - 1] == '@') {
    return std::string("an open-ended picture ('?') may not end with '@': the match would never finish");
  }
  return std::nullopt;
}

// A range whose low bound lies above its high bound lets nothing pass. The
// bounds compare as the engine's range check compares them: as numbers of
// the data type (atol, atof), or as texts padded to 16 characters.
std::optional<std::string> RangeFault(uint8_t data_type, const std::string& bounds) {
  // Both bounds arrive in one text with a tab between them. A text without a tab is not judged.
  size_t tab = bounds.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  const std::string low = bounds.substr(0, tab), high = bounds.substr(tab + 1);
  bool above = false;
  switch (static_cast<DataType>(data_type)) {
    // The cast to 16 bits comes before the comparison and can turn a bound around: 40000 becomes
    // -25536, so a range from 0 to 40000 is reported as reversed.
    case DataType::kInt16:
      above = static_cast<int16_t>(std::strtol(low.c_str(), nullptr, 10)) >
              static_cast<int16_t>(std::strtol(high.c_str(), nullptr, 10));
      break;
    case DataType::kInt32:
      above = static_cast<int32_t>(std::strtoll(low.c_str(), nullptr, 10)) >
              static_cast<int32_t>(std::strtoll(high.c_str(), nullptr, 10));
      break;
    case DataType::kFloat32: above = std::strtod(low.c_str(), nullptr) > std::strtod(high.c_str(), nullptr); break;
    // Texts compare character by character, so "9" lies above "10".
    case DataType::kText: above = low > high; break;
    // This type leaves above false, so its bounds may stand in either order.
    case DataType::kTextAnyRange: break;
  }
  if (!above) return std::nullopt;
  // Drops the padding for the message only. For a text of nothing but spaces, npos + 1 wraps to 0
  // and the result is empty.
  auto trimmed = [](const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); };
  return "the range's low bound \"" + trimmed(low) + "\" lies above its high bound \"" + trimmed(high) +
         "\": nothing would pass";
}

}  // namespace

// Gives an error its place: the first line that sets the field, or the settings as a whole when
// the field was left out.
size_t FieldOffset(const NodeDecl& node, std::string_view field) {
  for (const SettingLine& line : node.settings) {
    if (line.field == field) return line.offset;
  }
  return node.settings_offset;
}

bool JobBuilder::CheckInitialData(const NodeDecl& node, uint16_t initial) {
  size_t at = FieldOffset(node, "initial");
  // Together the next two tests tie these bits to default: default needs at least one of them, and
  // none of them may stand without it.
  uint16_t kinds = initial & (kInitialText | kInitialNode | kInitialEvent);
  if ((initial & kInitialDefault) && kinds == 0) {
    return Fail(at, "initial default needs text, node or event to say which default");
  }
  if (!(initial & kInitialDefault) && (kinds != 0 || (initial & kInitialPresetOnly))) {
    return Fail(at, "initial preset_only, text, node and event take effect only with default");
  }
  const ItemDecl* item = node.FindItem(4);
  bool wants_text = (initial & kInitialText) != 0, wants_node = (initial & kInitialNode) != 0;
  if (wants_text && wants_node) return Fail(at, "initial text and node exclude each other");
  // Item 4 holds either a text or a node reference, and the flag must match the form given.
  bool item_is_node = item != nullptr && item->kind == ItemDecl::Kind::kNodeRef;
  if (wants_text && (item == nullptr || item_is_node)) return Fail(at, "initial text needs the node's initial \"...\"");
  if (wants_node && !item_is_node) return Fail(at, "initial node needs the node's initial node NAME");
  // A wanted text or node has its matching item by now. What is left is an item with neither flag,
  // for example one beside initial default, event.
  if (item != nullptr && !wants_text && !wants_node) {
    return Fail(item->offset, "this initial item is never read: the settings need initial default, " +
                                  std::string(item_is_node ? "node" : "text"));
  }
  return true;
}

bool JobBuilder::CheckScreenPosition(const NodeDecl& node, std::string_view field, const SettingsBytes& s,
                                     size_t at) {
  // The byte at `at` is the row and the next one the column, both counted from 0. On a screen of 8
  // rows and 20 columns, 7, 19 passes and 8, 0 does not.
  if (s[at] < job_.fields.rows && s[at + 1] < job_.fields.columns) return true;
  return Fail(FieldOffset(node, field), std::string(field) + " " + std::to_string(s[at]) + ", " +
                                            std::to_string(s[at + 1]) + " lies outside the " +
                                            std::to_string(job_.fields.columns) + " by " +
                                            std::to_string(job_.fields.rows) + " screen");
}

// Stops at the first fault. The initial data and the two positions are checked for both node
// types; after that a math node has only its operands checked, and everything below its return is
// for collect nodes.
bool JobBuilder::CheckValueNode(const NodeDecl& node, const SettingsBytes& s) {
  if (!CheckInitialData(node, Word(s, 0x1D))) return false;
  if (!CheckScreenPosition(node, "clear_from", s, 0x06) || !CheckScreenPosition(node, "field_position", s, 0x08)) {
    return false;
  }
  if (node.type == NodeType::kMath) {
    // Each row joins an operand's item number, the settings byte that tells its kind, and the
    // field name an error points at.
    for (auto [item, kind_at, field] : {std::tuple{5, kMathOperandKind, "operand_kind"},
                                        std::tuple{6, kMathCompareKind, "compare_kind"}}) {
      const ItemDecl* operand = node.FindItem(item);
      bool node_operand = operand != nullptr && operand->kind == ItemDecl::Kind::kNodeRef;
      // Kind and operand must agree in both directions: a node kind needs a node reference, and a
      // node reference needs the node kind.
      if (s[kind_at] == kOperandNode && !node_operand) {
        return Fail(FieldOffset(node, field), std::string(field) + " node needs the operand given as node NAME");
      }
      if (s[kind_at] != kOperandNode && node_operand) {
        return Fail(operand->offset, "a node operand needs " + std::string(field) + " node");
      }
    }
    // A math node must leave here, because items 5 and 6 are its operands, while the code below
    // reads them as picture and lookup file.
    return true;
  }

  uint8_t verify = s[0x05];
  uint16_t input = Word(s, 0x03), keys = Word(s, 0x0B), initial = Word(s, 0x1D);
  uint8_t min_length = s[0x0F], max_length = s[0x10];
  size_t length_at = FieldOffset(node, "length");
  if (max_length > kInputBufferLimit) return Fail(length_at, "the maximum length is at most 128 (the input buffer)");
  // Equal lengths pass, which gives an input of fixed length.
  if (min_length > max_length) return Fail(length_at, "the minimum length is above the maximum length");

  // A flag that calls for an item: the refusal points at the flag's field.
  auto needs_item = [&](bool called, std::string_view field, int item, std::string_view what,
                        std::string_view statement) {
    // A flag that is off asks for nothing, so the calls below can be chained and the first missing
    // item ends the chain.
    if (!called || node.FindItem(item) != nullptr) return true;
    return Fail(FieldOffset(node, field), std::string(what) + " needs the node's " + std::string(statement));
  };
  if (!needs_item(verify & kVerifyRange, "verify", 8, "verify range", "range \"low\", \"high\"") ||
      !needs_item(verify & kVerifyPicture, "verify", 5, "verify picture", "picture \"...\"") ||
      !needs_item(verify & kVerifyLookup, "verify", 6, "verify lookup", "lookup_file \"...\"") ||
      !needs_item(initial & kInitialLookupDefault, "initial", 10, "initial lookup_default", "default \"...\"") ||
      !needs_item((input & kInputScanner) && !(initial & kInitialKeepSymbologies), "input", 9,
                  "scanner input programs the symbologies and", "symbology table (or initial keep_symbologies)")) {
    return false;
  }
  // The order of the bounds is checked whenever the item is there, whether or not verify range is
  // set.
  if (const ItemDecl* range = node.FindItem(8)) {
    if (auto fault = RangeFault(s[kDataType], range->text)) return Fail(range->offset, *fault);
  }
  if (const ItemDecl* picture = node.FindItem(5)) {
    if (auto fault = PictureFault(picture->text)) return Fail(picture->offset, *fault);
  }
  // The reverse of needs_item: here the item is present and its flag is missing.
  if (const ItemDecl* fallback = node.FindItem(10); fallback && !(initial & kInitialLookupDefault)) {
    return Fail(fallback->offset, "this default is never read: the settings need initial lookup_default");
  }
  if (verify & kVerifyLookup) {
    uint8_t flags = s[0x11];
    if ((flags & kLookupStarts) == 0) {
      return Fail(FieldOffset(node, "lookup"), "verify lookup needs lookup first_line, after_match or indexed");
    }
    if ((flags & kLookupIndexed) && node.FindItem(7) == nullptr) {
      return Fail(FieldOffset(node, "lookup"), "lookup indexed needs the node's index_file \"...\"");
    }
    if (s[0x12] == 0) return Fail(FieldOffset(node, "key_column"), "verify lookup needs a key_column from 1");
    // Columns count from 1, and a column count of 0 skips this comparison. With three columns, key
    // column 3 passes and 4 is refused.
    if (s[0x13] != 0 && s[0x12] > s[0x13]) {
      return Fail(FieldOffset(node, "key_column"), "the key column lies beyond the number of columns");
    }
    if (s[0x14] == 0) return Fail(FieldOffset(node, "separator"), "verify lookup needs a separator");
  }
  if (input & kInputLookupLine) {
    size_t at = FieldOffset(node, "source_node");
    const NodeInfo* source = nullptr;
    // Searches nodes_ rather than the declarations read so far, so it must already hold the job's
    // nodes. A high byte other than 0 matches no node.
    for (const auto& [name, info] : nodes_) {
      if (info.id == s[0x1A] && s[0x1B] == 0) source = &info;
    }
    if (s[0x1A] == 0 || source == nullptr) return Fail(at, "input lookup_line needs a source_node");
    // The type is tested before item 6, since on a math node that item is an operand and not a
    // lookup file.
    if (source->type != NodeType::kCollect || source->decl->FindItem(6) == nullptr) {
      return Fail(at, "the source node has no lookup file whose line could be taken");
    }
    if (s[0x1C] == 0) return Fail(FieldOffset(node, "source_column"), "input lookup_line needs a source_column from 1");
  }
  // One generated kind among the key options is enough; the error points at key_options, where it
  // has to be added.
  if ((input & kInputDateTime) && (keys & kKeyGeneratedKinds) == 0) {
    return Fail(FieldOffset(node, "key_options"), "input date_time needs key_options date, time or date_and_time");
  }
  return true;
}

}  // namespace jobgen::build
