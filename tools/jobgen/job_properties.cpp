// The properties of nodes, links, goto keys, records and the job.
#include <algorithm>
#include <set>

#include "engine/core/collect_settings.h"
#include "tools/jobgen/job_builder_internal.h"

namespace jobgen::build {

namespace cs = engine::collect_settings;

// Turns the parsed declarations of a job into property entries and the data they refer to. Most
// values take one path: bytes or text go into data_ under a tag made of type, id and item, and the
// resulting 16-bit value goes to Property with a source offset for refusals. Names are resolved
// through nodes_, records_ and procedures_, so those maps must be filled before these methods run.
// Methods return false at the first refusal, which leaves what was already added to data_ in
// place. With author_checks off, the checks of screen fit, lengths and settings are skipped, but
// unresolved names are still refused.
bool JobBuilder::CheckScreenText(const std::string& text, size_t offset) {
  if (!job_.author_checks) return true;
  int columns = job_.fields.columns, rows = job_.fields.rows;
  int row = 0, column = 0;
  for (char c : text) {
    if (c == '\n') {
      column = 0;
      ++row;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      // Backspace stops at column 0 and does not climb back to the row above, even when that row
      // ended by wrapping.
      column = std::max(0, column - 1);
    } else if (c != '\a') {
      // The cursor wraps as soon as the last column is filled. On a screen of 80 by 25, an 80th
      // character on the last row moves to row 25 and is refused, although the character itself
      // had a place.
      if (++column == columns) {
        column = 0;
        ++row;
      }
    }
    // Tested after each character because row never decreases: once it reaches rows, nothing later
    // in the text can bring it back.
    if (row >= rows) {
      return Fail(offset, "the text does not fit the " + std::to_string(columns) + " by " + std::to_string(rows) +
                              " screen: it would scroll");
    }
  }
  return true;
}

// Reduces a declared item to the 16-bit value that the property table holds. Text, bytes and node
// references are stored in data_ and the value is what the Add call returns; a word or a
// procedure's entry is the value itself and adds no data.
bool JobBuilder::ItemProperty(int type, int id, const ItemDecl& item) {
  uint16_t value = 0;
  switch (item.kind) {
    case ItemDecl::Kind::kText:
      value = data_->AddText(item.text, ValueTag(type, id, item.item));
      break;
    case ItemDecl::Kind::kBytes:
      value = data_->AddBytes(item.bytes, ValueTag(type, id, item.item));
      break;
    case ItemDecl::Kind::kWord:
      value = item.word;
      break;
    case ItemDecl::Kind::kNodeRef: {
      const NodeInfo* node = Node(item.text, item.offset);
      if (node == nullptr) return false;
      // The reference is stored as the node's id and a NUL, so node 7 becomes the bytes 7, 0.
      const uint8_t bytes[] = {node->id, 0};
      value = data_->AddBytes(bytes, ValueTag(type, id, item.item));
      break;
    }
    case ItemDecl::Kind::kProcedure: {
      auto it = procedures_.find(item.text);
      if (it == procedures_.end()) {
        // The known names are collected only on failure, to offer a similar one in the message.
        std::vector<std::string> known;
        for (const auto& [name, entry] : procedures_) known.push_back(name);
        return Fail(item.offset, "unknown procedure '" + item.text + "'" + SuggestName(item.text, known));
      }
      value = it->second;
      break;
    }
  }
  return Property(type, id, item.item, value, item.offset);
}

// Fills the settings in layers: the defaults of the record type, then the lines of the source,
// then the operand kinds implied by node references. The checks come last because they must see
// the final bytes, whichever layer set them.
bool JobBuilder::SettingsProperty(const NodeDecl& node, SettingsBytes* settings) {
  SettingsRecord record = node.type == NodeType::kCollect ? SettingsRecord::kCollect : SettingsRecord::kMath;
  if (!node.has_settings) return Fail(node.offset, "a " + std::string(node.type == NodeType::kCollect ? "collect" : "math") +
                                                       " node needs a settings block");
  *settings = DefaultSettings(record);
  // EncodeSettings gets node names through this lookup, which returns nothing for an unknown name
  // and leaves it to the encoder to report the error.
  NodeResolver resolve = [this](const std::string& name) -> std::optional<uint8_t> {
    auto it = nodes_.find(name);
    if (it == nodes_.end()) return std::nullopt;
    return it->second.id;
  };
  if (auto error = EncodeSettings(record, node.settings, resolve, *settings)) return Fail(error->offset, error->message);
  // Tells a field that the source wrote from one that merely has its default, which the encoded
  // bytes alone cannot show. An explicit operand_kind or compare_kind therefore wins over the kind
  // implied by the item.
  auto has_line = [&node](std::string_view field) {
    return std::any_of(node.settings.begin(), node.settings.end(),
                       [field](const SettingLine& line) { return line.field == field; });
  };
  // A node operand says its kind by itself.
  for (const ItemDecl& item : node.items) {
    if (node.type != NodeType::kMath || item.kind != ItemDecl::Kind::kNodeRef) continue;
    if (item.item == cs::kMathItemOperand && !has_line("operand_kind")) {
      (*settings)[cs::kMathOperandKind] = cs::kOperandNode;
    }
    if (item.item == cs::kMathItemCompareOperand && !has_line("compare_kind")) {
      (*settings)[cs::kMathCompareKind] = cs::kOperandNode;
    }
  }
  uint8_t data_type = (*settings)[cs::kDataType], capacity = (*settings)[cs::kCapacity],
          max_length = (*settings)[cs::kMaxLength];
  // This return stands after the operand kinds are filled in, so unchecked jobs get the implied
  // kinds too.
  if (!job_.author_checks) return true;
  if (data_type < 1 || data_type > 5) return Fail(node.settings_offset, "the settings need a data_type");
  if (data_type >= 4 && capacity == 0) return Fail(FieldOffset(node, "data_type"), "a text value needs a capacity");
  // The maximum length must stay below the capacity to leave a byte for the NUL: capacity 10
  // allows at most 9.
  if (node.type == NodeType::kCollect && data_type >= 4 && max_length >= capacity) {
    return Fail(FieldOffset(node, "length"), "the maximum length " + std::to_string(max_length) +
                                          " does not fit the capacity " + std::to_string(capacity) + " with the NUL");
  }
  return CheckValueNode(node, *settings);
}

// Checks the items first, then adds the properties in item order. Nodes with a value take a path
// of their own, because their items 2 and 3 are made here and not declared; other nodes add their
// items as given, with special cases for upload and menu.
bool JobBuilder::NodeProperties(const NodeDecl& node) {
  int type = static_cast<int>(node.type);
  std::vector<const ItemDecl*> items;
  for (const ItemDecl& item : node.items) items.push_back(&item);
  // Sorts pointers, not the declarations, so the node stays unchanged. The value path below relies
  // on this order to find where items 2 and 3 belong.
  std::sort(items.begin(), items.end(), [](const ItemDecl* a, const ItemDecl* b) { return a->item < b->item; });
  // An item 2 with no bytes counts as given. That keeps `screen none` apart from a menu that says
  // nothing, which gets five zero bytes at the end.
  bool menu_flags_given = node.type == NodeType::kMenu && node.FindItem(2) != nullptr;
  for (const ItemDecl* item : items) {
    if (node.type == NodeType::kMenu && item->item == 1) {
      const ItemDecl* settings = node.FindItem(2);
      // A missing or empty item 2 counts as flags 0, so the menu's text is checked; only bit 0x02
      // turns the check off.
      uint8_t flags = settings != nullptr && !settings->bytes.empty() ? settings->bytes[0] : 0;
      if ((flags & 0x02) == 0 && !CheckScreenText(item->text, item->offset)) return false;
    }
    if (HasValue(node.type) && item->item == 4 && item->kind == ItemDecl::Kind::kText &&
        item->text.size() > kInitialTextLimit && job_.author_checks) {
      return Fail(item->offset, "an initial text has at most 128 characters");
    }
    // For a node with a value, a reference stands for the other node's value, so the target must
    // have one too. An unknown name is refused even without author checks.
    if (HasValue(node.type) && item->kind == ItemDecl::Kind::kNodeRef) {
      const NodeInfo* other = Node(item->text, item->offset);
      if (other == nullptr) return false;
      if (!HasValue(other->type) && job_.author_checks) {
        return Fail(item->offset, "node '" + item->text + "' has no value to take");
      }
    }
    if (node.type == NodeType::kRunJob && item->item == 1 && job_.author_checks) {
      const ItemDecl* start = node.FindItem(2);
      if (item->text.size() > kJobNameLimit) {
        return Fail(item->offset, "a job file name has at most 13 characters");
      }
      if (start != nullptr && start->text.size() > kNodeNameLimit) {
        return Fail(item->offset, "a start node name has at most 62 characters");
      }
    }
    // Items 2 and 3 are refused whatever author_checks says, since this method adds both itself
    // and a declared one would give the same key twice.
    if (HasValue(node.type) && item->item == 2) return Fail(item->offset, "item 2 comes from the settings block");
    if (HasValue(node.type) && item->item == 3) return Fail(item->offset, "item 3 is the node value's storage");
  }
  if (HasValue(node.type)) {
    SettingsBytes settings{};
    if (!SettingsProperty(node, &settings)) return false;
    // A collect prompt printed from the top-left corner (display prompt_home
    // or clear) must not scroll the screen either.
    if (node.type == NodeType::kCollect &&
        (settings[cs::kDisplayFlags] & (cs::kDisplayPromptHome | cs::kDisplayClear)) != 0) {
      for (const ItemDecl* item : items) {
        if (item->item == 1 && item->kind == ItemDecl::Kind::kText && !CheckScreenText(item->text, item->offset)) {
          return false;
        }
      }
    }
    // The index is shared by the two loops: the first stops before item 2, the generated items 2
    // and 3 follow, and the second loop goes on with the rest. As 2 and 3 were refused above, the
    // rest starts at item 4 or later.
    size_t at = 0;
    for (; at < items.size() && items[at]->item < 2; ++at) {
      if (!ItemProperty(type, node.id, *items[at])) return false;
    }
    if (!Property(type, node.id, 2, data_->AddBytes(settings, ValueTag(type, node.id, 2)), node.settings_offset)) return false;
    uint8_t data_type = settings[0];
    // Type 1 takes 2 bytes, types 2 and 3 take 4, and higher types take the size in settings byte
    // 1: type 5 with 20 there reserves 20 zero bytes. With author checks off, type 0 can get here
    // and takes 4.
    size_t storage = data_type == 1 ? 2 : data_type <= 3 ? 4 : settings[1];
    if (!Property(type, node.id, 3, data_->AddZeros(storage, ValueTag(type, node.id, 3)), node.offset)) return false;
    for (; at < items.size(); ++at) {
      if (!ItemProperty(type, node.id, *items[at])) return false;
    }
    return true;
  }
  for (const ItemDecl* item : items) {
    if (node.type == NodeType::kUpload && item->item == 1 && !node.upload_record.empty()) {
      auto it = records_.find(node.upload_record);
      if (it == records_.end()) return Fail(node.upload_record_offset, "unknown record '" + node.upload_record + "'");
      // The record's id is known only now, so it is put into a copy of the item, as the
      // declaration is const. Item 1 must already hold at least two bytes.
      ItemDecl settings = *item;
      settings.bytes[1] = it->second;
      if (!ItemProperty(type, node.id, settings)) return false;
      continue;
    }
    // `screen none`: a menu without the settings property, as another generator may make it.
    if (node.type == NodeType::kMenu && item->item == 2 && item->bytes.empty()) continue;
    if (!ItemProperty(type, node.id, *item)) return false;
  }
  if (node.type == NodeType::kMenu && !menu_flags_given) {
    const uint8_t settings[5] = {};
    if (!Property(type, node.id, 2, data_->AddBytes(settings, ValueTag(type, node.id, 2)), node.offset)) return false;
  }
  return true;
}

// Adds a link record for each link, with its key as item 1 and its text as item 2 when given, then
// the goto keys. Link numbers must be unique because they serve as the id in the property key.
bool JobBuilder::LinkProperties() {
  std::set<int> numbers;
  for (const LinkDecl& link : job_.links) {
    if (!numbers.insert(link.number).second) {
      return Fail(link.offset, "duplicate link number " + std::to_string(link.number) +
                                   FirstOn(First(job_.links, [&](const LinkDecl& l) { return l.number == link.number; })));
    }
    const NodeInfo* from = Node(link.from, link.from_offset);
    // The target is looked up only if the source node was found, so one null test covers both and
    // only the first failure is met.
    const NodeInfo* to = from ? Node(link.to, link.to_offset) : nullptr;
    if (to == nullptr) return false;
    // The record id starts at 0 and stays so for a link that names no record.
    LinkRecord record{static_cast<uint8_t>(link.number), from->id, to->id, 0, link.flags, link.flags2};
    if (!link.record.empty()) {
      auto it = records_.find(link.record);
      if (it == records_.end()) {
        return Fail(link.record_offset, "unknown record '" + link.record + "'" + SuggestRecord(link.record));
      }
      record.record_id = it->second;
    }
    data_->AddLink(record);
    // Tests whether a key was given, not its value, so a key of 0 is still stored.
    if (link.key) {
      const uint8_t key[] = {*link.key};
      if (!Property(kKindLink, link.number, 1, data_->AddBytes(key, ValueTag(kKindLink, link.number, 1)), link.offset)) return false;
    }
    if (link.text && !Property(kKindLink, link.number, 2, data_->AddText(*link.text, ValueTag(kKindLink, link.number, 2)), link.offset)) return false;
  }
  for (const GotoDecl& decl : job_.gotos) {
    const NodeInfo* target = Node(decl.node, decl.node_offset);
    if (target == nullptr) return false;
    // All goto keys share id 0 and use the key as item number: key 49 to node 5 becomes item 49
    // with the bytes 49, 5.
    const uint8_t bytes[] = {decl.key, target->id};
    if (!Property(kKindGotoKeys, 0, decl.key, data_->AddBytes(bytes, ValueTag(kKindGotoKeys, 0, decl.key)), decl.offset)) return false;
  }
  return true;
}

// Writes items 1 to 9 for each record under its own id, and the tables for the whole job under id
// 0: the index of records as item 2 and the default record as item 3.
bool JobBuilder::RecordProperties() {
  std::vector<uint8_t> index;
  for (const RecordDecl& record : job_.records) {
    int r = record.id;
    std::vector<uint8_t> fields, names;
    for (const std::string& field : record.fields) {
      // The lookup throws for an unknown name, so the record's fields must have been resolved
      // before this point.
      const NodeInfo& node = nodes_.at(field);
      uint8_t id = node.id;
      fields.push_back(id);
      // The field's name as the node name table has it.
      const std::string& name = node.decl->table_name.value_or(field);
      names.insert(names.end(), name.begin(), name.end());
      names.insert(names.end(), {kRecordIndexName, id, kTableEnd});
    }
    // Both lists end with a zero byte: fields with ids 3 and 7 give 3, 7, 0.
    fields.push_back(0);
    names.push_back(0);
    const uint8_t settings[] = {record.settings};
    // The chain stops at the first refusal, and data is added only when its turn comes. Prefix,
    // suffix and the field names are left out without an error when not given.
    if (!Property(kKindTables, r, 1, data_->AddText(record.record_separator, ValueTag(kKindTables, r, 1)), record.offset) ||
        !Property(kKindTables, r, 2, data_->AddText(record.separator, ValueTag(kKindTables, r, 2)), record.offset) ||
        (record.prefix && !Property(kKindTables, r, 3, data_->AddText(*record.prefix, ValueTag(kKindTables, r, 3)), record.offset)) ||
        (record.suffix && !Property(kKindTables, r, 4, data_->AddText(*record.suffix, ValueTag(kKindTables, r, 4)), record.offset)) ||
        !Property(kKindTables, r, 5, data_->AddBytes(fields, ValueTag(kKindTables, r, 5)), record.offset) ||
        (record.field_names &&
         !Property(kKindTables, r, 6, data_->AddBytes(names, ValueTag(kKindTables, r, 6)), record.offset)) ||
        !Property(kKindTables, r, 7, data_->AddText(record.name, ValueTag(kKindTables, r, 7)), record.offset) ||
        !Property(kKindTables, r, 8, data_->AddText(record.file, ValueTag(kKindTables, r, 8)), record.offset) ||
        !Property(kKindTables, r, 9, data_->AddBytes(settings, ValueTag(kKindTables, r, 9)), record.offset)) {
      return false;
    }
    uint8_t id = static_cast<uint8_t>(r);
    // Each entry holds the file and then the name, each between two of its own markers and
    // followed by the record's id, so either text leads to the id.
    index.push_back(kRecordIndexFile);
    index.insert(index.end(), record.file.begin(), record.file.end());
    index.insert(index.end(), {kRecordIndexFile, id, kRecordIndexName});
    index.insert(index.end(), record.name.begin(), record.name.end());
    index.insert(index.end(), {kRecordIndexName, id, kTableEnd});
  }
  if (!job_.records.empty()) {
    // One zero byte closes the index after the last entry; a job without records gets no index at
    // all.
    index.push_back(0);
    if (!Property(kKindTables, 0, 2, data_->AddBytes(index, ValueTag(kKindTables, 0, 2)), job_.records.front().offset)) return false;
  }
  if (!job_.default_record.empty()) {
    auto it = records_.find(job_.default_record);
    if (it == records_.end()) {
      return Fail(job_.default_record_offset,
                  "unknown record '" + job_.default_record + "'" + SuggestRecord(job_.default_record));
    }
    const uint8_t id[] = {it->second};
    if (!Property(kKindTables, 0, 3, data_->AddBytes(id, ValueTag(kKindTables, 0, 3)), job_.default_record_offset)) return false;
  }
  return true;
}

// Raw properties go through ItemProperty like a node's items, but without the checks of
// NodeProperties. Listed nodes keep the order of the source.
bool JobBuilder::JobProperties() {
  for (const RawProperty& raw : job_.properties) {
    if (!ItemProperty(raw.kind, raw.id, raw.value)) return false;
  }
  for (size_t i = 0; i < job_.listed_nodes.size(); ++i) {
    // The two lists run in parallel and must have the same length; the offset is used to report a
    // name that is not found.
    const NodeInfo* node = Node(job_.listed_nodes[i], job_.listed_offsets[i]);
    if (node == nullptr) return false;
    data_->AddListedNode(node->id);
  }
  return true;
}

}  // namespace jobgen::build
