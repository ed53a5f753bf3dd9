#include "tools/jobgen/job_builder.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/jobgen/job_file.h"
#include "tools/jobgen/procedure_compiler.h"
#include "tools/jobgen/settings_fields.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

constexpr size_t kNodeNameLimit = 62;    // GetNodeIDByName's buffer holds the name, a TAB and NUL
constexpr size_t kRecordNameLimit = 61;  // longer names are never found in the record index
constexpr size_t kNodeNameBufferSize = 64;  // the run-job command is formatted there
constexpr size_t kInitialTextLimit = 128;
// "taskel.exe %s /sn:%s " holds 17 characters besides the two names, and a NUL.
constexpr size_t kRunJobCommandExtra = 18;
constexpr uint8_t kRecordIndexFile = 0x08;
constexpr uint8_t kRecordIndexName = 0x09;
constexpr uint8_t kTableEnd = 0x01;

struct NodeInfo {
  uint8_t id;
  NodeType type;
  const NodeDecl* decl;
};

bool HasValue(NodeType type) { return type == NodeType::kCollect || type == NodeType::kMath; }

class JobBuilder {
 public:
  JobBuilder(const Lexer& lexer, const JobSource& job) : lexer_(lexer), job_(job) {}

  std::optional<BuiltJob> Build(std::string* err);

 private:
  bool Fail(size_t offset, const std::string& message) {
    if (error_.empty()) error_ = lexer_.Error(offset, message);
    return false;
  }
  bool CheckNodes();
  bool CheckRecords();
  bool LayOutVariables();
  bool CompileCode();
  bool EventKeys(std::vector<uint16_t>* keys);
  bool NodeProperties(const NodeDecl& node);
  bool SettingsProperty(const NodeDecl& node, SettingsBytes* settings);
  bool ItemProperty(int type, int id, const ItemDecl& item);
  bool LinkProperties();
  bool RecordProperties();
  bool JobProperties();
  bool Property(int type, int id, int item, uint16_t value, size_t offset);
  bool CheckScreenText(const std::string& text, size_t offset);
  const NodeInfo* Node(const std::string& name, size_t offset);

  const Lexer& lexer_;
  const JobSource& job_;
  std::optional<JobDataBuilder> data_;
  Assembler code_{kProcedures};
  CompileContext context_;
  std::map<std::string, NodeInfo> nodes_;
  std::map<std::string, uint8_t> records_;
  std::map<std::string, uint16_t> procedures_;
  std::map<std::string, uint16_t> texts_;  // literals placed once
  uint16_t event_entry_ = 0;
  std::string error_;
};

const NodeInfo* JobBuilder::Node(const std::string& name, size_t offset) {
  auto it = nodes_.find(name);
  if (it != nodes_.end()) return &it->second;
  Fail(offset, "unknown node '" + name + "'");
  return nullptr;
}

bool JobBuilder::Property(int type, int id, int item, uint16_t value, size_t offset) {
  std::string message;
  if (!data_->AddProperty(type, id, item, value, &message)) return Fail(offset, "colliding property keys: " + message);
  return true;
}

bool JobBuilder::CheckNodes() {
  std::set<int> ids;
  for (const NodeDecl& node : job_.nodes) {
    if (!ids.insert(node.id).second) return Fail(node.offset, "duplicate node id " + std::to_string(node.id));
    if (nodes_.count(node.name)) return Fail(node.offset, "duplicate node name '" + node.name + "'");
    if (node.name.size() > kNodeNameLimit) {
      return Fail(node.offset, "node name '" + node.name + "' is longer than 62 characters");
    }
    // The name lookup searches the table text for the name and a TAB, so a
    // name that ends an earlier one would find the earlier node.
    for (const NodeDecl& other : job_.nodes) {
      if (&other == &node) break;
      if (other.name.size() > node.name.size() &&
          other.name.compare(other.name.size() - node.name.size(), node.name.size(), node.name) == 0) {
        return Fail(node.offset, "node name '" + node.name + "' ends the earlier node name '" + other.name +
                                     "', so a lookup by name would find that node");
      }
    }
    nodes_[node.name] = NodeInfo{static_cast<uint8_t>(node.id), node.type, &node};
  }
  if (nodes_.empty()) return Fail(job_.offset, "a job needs at least one node");
  return true;
}

bool JobBuilder::CheckRecords() {
  std::set<int> ids;
  for (const RecordDecl& record : job_.records) {
    if (!ids.insert(record.id).second) return Fail(record.offset, "duplicate record id " + std::to_string(record.id));
    if (records_.count(record.name)) return Fail(record.offset, "duplicate record name '" + record.name + "'");
    if (record.name.size() > kRecordNameLimit || record.file.size() > kRecordNameLimit) {
      return Fail(record.offset, "record and file names have at most 61 characters");
    }
    for (char c : record.file) {
      if (c == kRecordIndexFile || c == kRecordIndexName || c == 0) {
        return Fail(record.offset, "the file name holds a character that the record index uses");
      }
    }
    for (size_t i = 0; i < record.fields.size(); ++i) {
      const NodeInfo* field = Node(record.fields[i], record.field_offsets[i]);
      if (field == nullptr) return false;
      if (!HasValue(field->type)) {
        return Fail(record.field_offsets[i], "field '" + record.fields[i] + "' is not a collect or math node");
      }
    }
    records_[record.name] = static_cast<uint8_t>(record.id);
  }
  return true;
}

bool JobBuilder::LayOutVariables() {
  for (const VariableDecl& var : job_.variables) {
    if (context_.variables.count(var.name)) return Fail(var.offset, "duplicate variable '" + var.name + "'");
    std::vector<uint8_t> bytes(static_cast<size_t>(var.size));
    if (var.initial_text) {
      if (var.initial_text->size() >= bytes.size()) {
        return Fail(var.offset, "initial text of '" + var.name + "' does not fit its " + std::to_string(var.size) +
                                    " bytes with the NUL");
      }
      std::copy(var.initial_text->begin(), var.initial_text->end(), bytes.begin());
    }
    if (var.initial_number) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(*var.initial_number >> (8 * i));
    }
    uint16_t address = data_->AddBytes(bytes);
    context_.variables[var.name] = VariableInfo{address, var.type};
  }
  context_.long_scratch = data_->AddZeros(4);
  return true;
}

bool JobBuilder::EventKeys(std::vector<uint16_t>* keys) {
  std::map<uint16_t, size_t> seen;
  for (const EventEntry& entry : job_.events) {
    uint16_t key = 0;
    using enum EventEntry::KeyKind;
    if (entry.key_kind == kNumber) {
      key = static_cast<uint16_t>(entry.number);
    } else if (entry.key_kind == kLink) {
      auto link = std::find_if(job_.links.begin(), job_.links.end(),
                               [&entry](const LinkDecl& l) { return l.number == entry.number; });
      if (link == job_.links.end()) return Fail(entry.key_offset, "unknown link " + std::to_string(entry.number));
      if ((link->flags & 0x10) == 0) {
        return Fail(entry.key_offset, "link " + std::to_string(entry.number) + " has no condition to answer");
      }
      key = MakePropertyKey(kKindLink, static_cast<int>(entry.number), 3);
    } else {
      const NodeInfo* node = Node(entry.node, entry.key_offset);
      if (node == nullptr) return false;
      if (!HasValue(node->type)) return Fail(entry.key_offset, "node '" + entry.node + "' is not a collect or math node");
      int item = entry.key_kind == kInitial ? 1 : entry.key_kind == kValue ? 2 : 3;
      key = MakePropertyKey(static_cast<int>(node->type), node->id, item);
    }
    if (seen.count(key)) return Fail(entry.key_offset, "event key " + std::to_string(key) + " is answered twice");
    seen[key] = entry.offset;
    keys->push_back(key);
  }
  return true;
}

bool JobBuilder::CompileCode() {
  context_.add_text = [this](const std::string& text) {
    auto it = texts_.find(text);
    if (it != texts_.end()) return it->second;
    uint16_t address = data_->AddText(text);
    texts_[text] = address;
    return address;
  };
  ProcedureCompiler compiler(code_, context_);
  for (const ProcedureDecl& procedure : job_.procedures) {
    if (procedures_.count(procedure.name)) return Fail(procedure.offset, "duplicate procedure '" + procedure.name + "'");
    uint16_t entry = 0;
    if (auto error = compiler.CompileProcedure(procedure, &entry)) return Fail(error->offset, error->message);
    procedures_[procedure.name] = entry;
  }
  std::vector<uint16_t> keys;
  if (!EventKeys(&keys)) return false;
  if (auto error = compiler.CompileEvent(job_.events, keys, &event_entry_)) return Fail(error->offset, error->message);
  return true;
}

bool JobBuilder::CheckScreenText(const std::string& text, size_t offset) {
  int columns = job_.fields.columns, rows = job_.fields.rows;
  int row = 0, column = 0;
  for (char c : text) {
    if (c == '\n') {
      column = 0;
      ++row;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      column = std::max(0, column - 1);
    } else if (c != '\a') {
      if (++column == columns) {
        column = 0;
        ++row;
      }
    }
    if (row >= rows) {
      return Fail(offset, "the text does not fit the " + std::to_string(columns) + " by " + std::to_string(rows) +
                              " screen: it would scroll");
    }
  }
  return true;
}

bool JobBuilder::ItemProperty(int type, int id, const ItemDecl& item) {
  uint16_t value = 0;
  switch (item.kind) {
    case ItemDecl::Kind::kText:
      value = data_->AddText(item.text);
      break;
    case ItemDecl::Kind::kBytes:
      value = data_->AddBytes(item.bytes);
      break;
    case ItemDecl::Kind::kWord:
      value = item.word;
      break;
    case ItemDecl::Kind::kNodeRef: {
      const NodeInfo* node = Node(item.text, item.offset);
      if (node == nullptr) return false;
      const uint8_t bytes[] = {node->id, 0};
      value = data_->AddBytes(bytes);
      break;
    }
    case ItemDecl::Kind::kProcedure: {
      auto it = procedures_.find(item.text);
      if (it == procedures_.end()) return Fail(item.offset, "unknown procedure '" + item.text + "'");
      value = it->second;
      break;
    }
  }
  return Property(type, id, item.item, value, item.offset);
}

bool JobBuilder::SettingsProperty(const NodeDecl& node, SettingsBytes* settings) {
  SettingsRecord record = node.type == NodeType::kCollect ? SettingsRecord::kCollect : SettingsRecord::kMath;
  if (!node.has_settings) return Fail(node.offset, "a " + std::string(node.type == NodeType::kCollect ? "collect" : "math") +
                                                       " node needs a settings block");
  *settings = DefaultSettings(record);
  NodeResolver resolve = [this](const std::string& name) -> std::optional<uint8_t> {
    auto it = nodes_.find(name);
    if (it == nodes_.end()) return std::nullopt;
    return it->second.id;
  };
  if (auto error = EncodeSettings(record, node.settings, resolve, *settings)) return Fail(error->offset, error->message);
  auto has_line = [&node](std::string_view field) {
    return std::any_of(node.settings.begin(), node.settings.end(),
                       [field](const SettingLine& line) { return line.field == field; });
  };
  // A node operand says its kind by itself.
  for (const ItemDecl& item : node.items) {
    if (node.type != NodeType::kMath || item.kind != ItemDecl::Kind::kNodeRef) continue;
    if (item.item == 5 && !has_line("operand_kind")) (*settings)[0x12] = 2;
    if (item.item == 6 && !has_line("compare_kind")) (*settings)[0x14] = 2;
  }
  uint8_t data_type = (*settings)[0], capacity = (*settings)[1], max_length = (*settings)[0x10];
  if (data_type < 1 || data_type > 5) return Fail(node.settings_offset, "the settings need a data_type");
  if (data_type >= 4 && capacity == 0) return Fail(node.settings_offset, "a text value needs a capacity");
  if (node.type == NodeType::kCollect && data_type >= 4 && max_length >= capacity) {
    return Fail(node.settings_offset, "the maximum length " + std::to_string(max_length) +
                                          " does not fit the capacity " + std::to_string(capacity) + " with the NUL");
  }
  return true;
}

bool JobBuilder::NodeProperties(const NodeDecl& node) {
  int type = static_cast<int>(node.type);
  std::vector<const ItemDecl*> items;
  for (const ItemDecl& item : node.items) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](const ItemDecl* a, const ItemDecl* b) { return a->item < b->item; });
  bool menu_flags_given = false;
  for (const ItemDecl* item : items) {
    if (node.type == NodeType::kMenu && item->item == 2) menu_flags_given = true;
  }
  for (const ItemDecl* item : items) {
    if (node.type == NodeType::kMenu && item->item == 1) {
      uint8_t flags = 0;
      for (const ItemDecl* other : items) {
        if (other->item == 2 && !other->bytes.empty()) flags = other->bytes[0];
      }
      if ((flags & 0x02) == 0 && !CheckScreenText(item->text, item->offset)) return false;
    }
    if (HasValue(node.type) && item->item == 4 && item->kind == ItemDecl::Kind::kText &&
        item->text.size() > kInitialTextLimit) {
      return Fail(item->offset, "an initial text has at most 128 characters");
    }
    if (HasValue(node.type) && item->kind == ItemDecl::Kind::kNodeRef) {
      const NodeInfo* other = Node(item->text, item->offset);
      if (other == nullptr) return false;
      if (!HasValue(other->type)) return Fail(item->offset, "node '" + item->text + "' has no value to take");
    }
    if (node.type == NodeType::kRunJob && item->item == 1) {
      std::string start;
      for (const ItemDecl* other : items) {
        if (other->item == 2) start = other->text;
      }
      if (item->text.size() + start.size() + kRunJobCommandExtra > kNodeNameBufferSize) {
        return Fail(item->offset, "job and start node names do not fit the 64-byte run-job command");
      }
    }
    if (HasValue(node.type) && item->item == 2) return Fail(item->offset, "item 2 comes from the settings block");
    if (HasValue(node.type) && item->item == 3) return Fail(item->offset, "item 3 is the node value's storage");
  }
  if (HasValue(node.type)) {
    SettingsBytes settings{};
    if (!SettingsProperty(node, &settings)) return false;
    size_t at = 0;
    for (; at < items.size() && items[at]->item < 2; ++at) {
      if (!ItemProperty(type, node.id, *items[at])) return false;
    }
    if (!Property(type, node.id, 2, data_->AddBytes(settings), node.settings_offset)) return false;
    uint8_t data_type = settings[0];
    size_t storage = data_type == 1 ? 2 : data_type <= 3 ? 4 : settings[1];
    if (!Property(type, node.id, 3, data_->AddZeros(storage), node.offset)) return false;
    for (; at < items.size(); ++at) {
      if (!ItemProperty(type, node.id, *items[at])) return false;
    }
    return true;
  }
  for (const ItemDecl* item : items) {
    if (!ItemProperty(type, node.id, *item)) return false;
  }
  if (node.type == NodeType::kMenu && !menu_flags_given) {
    const uint8_t settings[5] = {};
    if (!Property(type, node.id, 2, data_->AddBytes(settings), node.offset)) return false;
  }
  return true;
}

bool JobBuilder::LinkProperties() {
  std::set<int> numbers;
  for (const LinkDecl& link : job_.links) {
    if (!numbers.insert(link.number).second) return Fail(link.offset, "duplicate link number " + std::to_string(link.number));
    const NodeInfo* from = Node(link.from, link.from_offset);
    const NodeInfo* to = from ? Node(link.to, link.to_offset) : nullptr;
    if (to == nullptr) return false;
    LinkRecord record{static_cast<uint8_t>(link.number), from->id, to->id, 0, link.flags, link.flags2};
    if (!link.record.empty()) {
      auto it = records_.find(link.record);
      if (it == records_.end()) return Fail(link.record_offset, "unknown record '" + link.record + "'");
      record.record_id = it->second;
    }
    data_->AddLink(record);
    if (link.key) {
      const uint8_t key[] = {*link.key};
      if (!Property(kKindLink, link.number, 1, data_->AddBytes(key), link.offset)) return false;
    }
    if (link.text && !Property(kKindLink, link.number, 2, data_->AddText(*link.text), link.offset)) return false;
  }
  for (const GotoDecl& decl : job_.gotos) {
    const NodeInfo* target = Node(decl.node, decl.node_offset);
    if (target == nullptr) return false;
    const uint8_t bytes[] = {decl.key, target->id};
    if (!Property(kKindGotoKeys, 0, decl.key, data_->AddBytes(bytes), decl.offset)) return false;
  }
  return true;
}

bool JobBuilder::RecordProperties() {
  std::vector<uint8_t> index;
  for (const RecordDecl& record : job_.records) {
    int r = record.id;
    std::vector<uint8_t> fields, names;
    for (const std::string& field : record.fields) {
      uint8_t id = nodes_.at(field).id;
      fields.push_back(id);
      names.insert(names.end(), field.begin(), field.end());
      names.insert(names.end(), {kRecordIndexName, id, kTableEnd});
    }
    fields.push_back(0);
    names.push_back(0);
    const uint8_t settings[] = {record.settings};
    if (!Property(kKindTables, r, 1, data_->AddText(record.record_separator), record.offset) ||
        !Property(kKindTables, r, 2, data_->AddText(record.separator), record.offset) ||
        (record.prefix && !Property(kKindTables, r, 3, data_->AddText(*record.prefix), record.offset)) ||
        (record.suffix && !Property(kKindTables, r, 4, data_->AddText(*record.suffix), record.offset)) ||
        !Property(kKindTables, r, 5, data_->AddBytes(fields), record.offset) ||
        !Property(kKindTables, r, 6, data_->AddBytes(names), record.offset) ||
        !Property(kKindTables, r, 7, data_->AddText(record.name), record.offset) ||
        !Property(kKindTables, r, 8, data_->AddText(record.file), record.offset) ||
        !Property(kKindTables, r, 9, data_->AddBytes(settings), record.offset)) {
      return false;
    }
    uint8_t id = static_cast<uint8_t>(r);
    index.push_back(kRecordIndexFile);
    index.insert(index.end(), record.file.begin(), record.file.end());
    index.insert(index.end(), {kRecordIndexFile, id, kRecordIndexName});
    index.insert(index.end(), record.name.begin(), record.name.end());
    index.insert(index.end(), {kRecordIndexName, id, kTableEnd});
  }
  if (!job_.records.empty()) {
    index.push_back(0);
    if (!Property(kKindTables, 0, 2, data_->AddBytes(index), job_.records.front().offset)) return false;
  }
  if (!job_.default_record.empty()) {
    auto it = records_.find(job_.default_record);
    if (it == records_.end()) return Fail(job_.default_record_offset, "unknown record '" + job_.default_record + "'");
    const uint8_t id[] = {it->second};
    if (!Property(kKindTables, 0, 3, data_->AddBytes(id), job_.default_record_offset)) return false;
  }
  return true;
}

bool JobBuilder::JobProperties() {
  for (const RawProperty& raw : job_.properties) {
    if (!ItemProperty(raw.kind, raw.id, raw.value)) return false;
  }
  for (size_t i = 0; i < job_.listed_nodes.size(); ++i) {
    const NodeInfo* node = Node(job_.listed_nodes[i], job_.listed_offsets[i]);
    if (node == nullptr) return false;
    data_->AddListedNode(node->id);
  }
  return true;
}

std::optional<BuiltJob> JobBuilder::Build(std::string* err) {
  auto fail = [&]() -> std::optional<BuiltJob> {
    *err = error_;
    return std::nullopt;
  };
  std::array<std::string, kMessageCount> messages;
  for (int slot = 0; slot < kMessageCount; ++slot) messages[slot] = std::string(DefaultMessages()[slot]);
  std::set<int> slots;
  for (const MessageDecl& message : job_.messages) {
    if (!slots.insert(message.slot).second) {
      Fail(message.offset, "message " + std::to_string(message.slot) + " given twice");
      return fail();
    }
    messages[message.slot] = message.text;
  }
  data_.emplace(messages);
  data_->Struct() = job_.fields;
  BuiltJob built;
  built.file_name = job_.file_name.empty() ? job_.name + ".EXE" : job_.file_name;
  if (!CheckNodes() || !CheckRecords() || !LayOutVariables() || !CompileCode()) return fail();
  for (const NodeDecl& node : job_.nodes) {
    std::string message;
    if (!data_->AddNode(static_cast<uint8_t>(node.id), node.type, node.name, &message)) {
      Fail(node.offset, message);
      return fail();
    }
    if (!NodeProperties(node)) return fail();
  }
  if (!LinkProperties() || !RecordProperties() || !JobProperties()) return fail();
  JobStructFields& fields = data_->Struct();
  if (!job_.start_node.empty()) {
    const NodeInfo* start = Node(job_.start_node, job_.start_offset);
    if (start == nullptr) return fail();
    fields.start_node = start->id;
  }
  fields.event_procedure = event_entry_;
  std::string message;
  std::optional<JobData> data = data_->Finish(&message);
  if (!data) {
    Fail(job_.offset, message);
    return fail();
  }
  if (data->bytes.size() > kJobDataAreaSize) {
    Fail(job_.offset, "the job data of " + std::to_string(data->bytes.size()) +
                          " bytes is larger than the job data area of 10240 bytes");
    return fail();
  }
  std::optional<std::vector<uint8_t>> file = BuildJobFile(built.file_name, *data_, code_, &message);
  if (!file) {
    Fail(job_.offset, message);
    return fail();
  }
  built.bytes = std::move(*file);
  return built;
}

}  // namespace

std::optional<BuiltJob> BuildJobFromSource(const std::string& path, const std::string& text, std::string* err) {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  Lexer lexer(path, text);
  JobSource job;
  Parser parser(lexer);
  if (!parser.Parse(&job, err)) return std::nullopt;
  JobBuilder builder(lexer, job);
  return builder.Build(err);
}

}  // namespace jobgen
