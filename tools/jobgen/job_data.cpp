/*
 * Builds the job data block from pieces that callers add, by one of two routes. Without a plan,
 * Place appends each piece to bytes_, so its address is final at once; with a plan, Place takes
 * the address from the plan and keeps the bytes in placed_ until Finish. Nodes, links and
 * properties are only collected, and Finish turns them into tables. The struct is filled in last
 * because it holds the tables' addresses. A piece that does not fit the plan is remembered in
 * plan_error_ and makes Finish fail.
 */
#include "tools/jobgen/job_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace jobgen {
namespace {

// The standard messages, by slot; every job file holds these texts.
constexpr std::array<std::string_view, kMessageCount> kDefaultMessages = {
    /*00*/ "Exit (1-Y/0-N)?",
    /*01*/ "Done",
    /*02*/ "Abort",
    /*03*/ "Browse",
    /*04*/ "Data",
    /*05*/ "Edit",
    /*06*/ "Found",
    /*07*/ "Modify field?",
    /*08*/ "No data",
    /*09*/ "Not found",
    /*10*/ "Search",
    /*11*/ "Search next",
    /*12*/ "Wait...",
    /*13*/ "Erase all?",
    /*14*/ "Erase last?",
    /*15*/ "Send data",
    /*16*/ "No record",
    /*17*/ "Total",
    /*18*/ "File not found!",
    /*19*/ "Open file error!",
    /*20*/ "Read file error!",
    /*21*/ "Write file error!",
    /*22*/ "Write record error!",
};

// One past the last 16-bit address, so a block whose last byte is at 0xFFFF still fits.
constexpr uint32_t kSegmentEnd = 0x10000;
// Kept as a key because different triples can share one; Finish compares the callers' properties
// with it by key.
constexpr uint16_t kNodeNameKey = MakePropertyKey(kKindTables, 0, 1);
constexpr uint8_t kNameTab = 0x09;
constexpr uint8_t kNameEnd = 0x01;

std::string Triple(int type, int id, int item) {
  return std::to_string(type) + "/" + std::to_string(id) + "/" + std::to_string(item);
}

// Overwrites two bytes that must exist already, low byte first: 0x1234 is stored as 34 12.
// AppendWord writes the same order but grows the vector.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void AppendWord(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Copies `text` into a NUL-padded field of `size` bytes; false if it leaves
// no room for the NUL.
bool PutText(std::vector<uint8_t>& bytes, size_t at, size_t size, const std::string& text, const char* field,
             std::string* err) {
  // Equality is refused too, since the NUL needs a byte: a field of 33 takes at most 32
  // characters.
  if (text.size() >= size) {
    *err = std::string("struct ") + field + " \"" + text + "\" is longer than " + std::to_string(size - 1) +
           " characters";
    return false;
  }
  // Only the characters are copied. The NUL and the padding are the zeros already in the field, so
  // the struct must be zeroed beforehand, as both Finish routes do.
  std::memcpy(bytes.data() + at, text.data(), text.size());
  return true;
}

}  // namespace

const std::array<std::string_view, kMessageCount>& DefaultMessages() { return kDefaultMessages; }

// Place looks pieces up by these strings, so a change to their form must be made in the plan's
// keys as well.
std::string MessageTag(int slot) { return "message " + std::to_string(slot); }
std::string ValueTag(int type, int id, int item) { return "value " + Triple(type, id, item); }
std::string VariableTag(std::string_view name) { return "var " + std::string(name); }
std::string TextTag(std::string_view text) { return "text " + std::string(text); }

JobDataBuilder::JobDataBuilder() {
  // Counting down puts slot 22 at kJobDataBase. Its text takes 19 characters and a NUL, so slot 21
  // starts 20 bytes further on. messages_ is still indexed by slot.
  for (int slot = kMessageCount - 1; slot >= 0; --slot) messages_[slot] = AddText(kDefaultMessages[slot], MessageTag(slot));
}

// plan_ is set before the body runs because the messages already go through Place.
JobDataBuilder::JobDataBuilder(const std::array<std::string, kMessageCount>& messages, const DataPlan* plan) : plan_(plan) {
  for (int slot = kMessageCount - 1; slot >= 0; --slot) messages_[slot] = AddText(messages[slot], MessageTag(slot));
}

// Meaningful only without a plan; with one, bytes_ stays empty and the result stays at
// kJobDataBase.
uint16_t JobDataBuilder::Here() const { return static_cast<uint16_t>(kJobDataBase + bytes_.size()); }

// A slot out of range throws; a negative one becomes a huge index and throws too.
uint16_t JobDataBuilder::MessageAddress(int slot) const { return messages_.at(static_cast<size_t>(slot)); }

uint16_t JobDataBuilder::Place(std::span<const uint8_t> bytes, std::string tag) {
  if (plan_ == nullptr) {
    uint16_t address = Here();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    pieces_.push_back({std::move(tag), address, bytes.size()});
    return address;
  }
  // The size must match exactly, not merely fit, because the neighbouring addresses are fixed by
  // the plan.
  auto it = plan_->pieces.find(tag);
  if (it == plan_->pieces.end() || it->second.size != bytes.size()) {
    // Only the first mismatch is kept. The 0 returned is a placeholder that never reaches a
    // finished job, since FinishPlaced gives up when plan_error_ is set.
    if (plan_error_.empty()) plan_error_ = "the layout has no place for the " + std::to_string(bytes.size()) + " bytes of " + tag;
    return 0;
  }
  // placed_ and pieces_ grow together here, so the same index means the same piece in both;
  // FinishPlaced relies on it. The piece recorded is the plan's own, so its tag must equal its key
  // in the map.
  placed_.emplace_back(it->second.address, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  pieces_.push_back(it->second);
  return it->second.address;
}

uint16_t JobDataBuilder::AddText(std::string_view text, std::string tag) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return Place(bytes, std::move(tag));
}

uint16_t JobDataBuilder::AddBytes(std::span<const uint8_t> bytes, std::string tag) { return Place(bytes, std::move(tag)); }

uint16_t JobDataBuilder::AddWord(uint16_t value, std::string tag) {
  const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return Place(bytes, std::move(tag));
}

uint16_t JobDataBuilder::AddZeros(size_t size, std::string tag) {
  return Place(std::vector<uint8_t>(size), std::move(tag));
}

// Nodes keep the order they are added in, which is the order of the type table and makes the first
// one the default start node. A refused node changes nothing.
bool JobDataBuilder::AddNode(uint8_t id, NodeType type, std::string_view name, std::string* err) {
  std::string message;
  if (id == 0) {
    message = "node id 0 would end the node type table";
  } else if (std::any_of(nodes_.begin(), nodes_.end(), [id](const Node& node) { return node.id == id; })) {
    message = "node " + std::to_string(id) + " added twice";
  } else {
    nodes_.push_back({id, type, std::string(name)});
    return true;
  }
  if (err != nullptr) *err = message;
  return false;
}

void JobDataBuilder::AddListedNode(uint8_t id) { listed_nodes_.push_back(id); }

void JobDataBuilder::AddLink(const LinkRecord& link) { links_.push_back(link); }

bool JobDataBuilder::AddProperty(int type, int id, int item, uint16_t value, std::string* err) {
  uint16_t key = MakePropertyKey(type, id, item);
  // Compared by key and not by triple, because the key is what the table stores.
  auto same = std::find_if(properties_.begin(), properties_.end(),
                           [key](const Property& property) { return property.key == key; });
  bool fresh = same == properties_.end();
  if (!fresh && err != nullptr) {
    *err = "property " + Triple(type, id, item) + " has the key " + std::to_string(key) + " of property " +
           Triple(same->type, same->id, same->item);
  }
  properties_.push_back({type, id, item, key, value});
  return fresh;
}

// Must stay in step with PropertyBytes, which appends the name table's row under the same
// condition.
std::vector<std::array<int, 3>> JobDataBuilder::PropertyOrder() const {
  std::vector<std::array<int, 3>> order;
  for (const Property& p : properties_) order.push_back({p.type, p.id, p.item});
  if (HasNames()) order.push_back({kKindTables, 0, 1});
  return order;
}

// Decides whether the property table gets a 10/0/1 row. Without names and without a plan, Finish
// still writes a name table of a single 0 byte, but no row points to it.
bool JobDataBuilder::HasNames() const {
  return std::any_of(nodes_.begin(), nodes_.end(), [](const Node& node) { return !node.name.empty(); });
}

// The 0 ends the list, so an empty list is one byte long.
std::vector<uint8_t> JobDataBuilder::NodeListBytes() const {
  std::vector<uint8_t> bytes = listed_nodes_;
  bytes.push_back(0);
  return bytes;
}

// Two bytes for each node, id then type, and a pair of zeros as the end mark. This is why AddNode
// refuses id 0.
std::vector<uint8_t> JobDataBuilder::NodeTypeBytes() const {
  std::vector<uint8_t> bytes;
  for (const Node& node : nodes_) {
    bytes.push_back(node.id);
    bytes.push_back(static_cast<uint8_t>(node.type));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Each entry is the name, a tab, the node id and 0x01: node 3 named "Main" gives 4D 61 69 6E 09 03
// 01. Nodes without a name are passed over, and a 0 ends the table.
std::vector<uint8_t> JobDataBuilder::NodeNameBytes(const std::vector<uint8_t>* name_order) const {
  std::vector<const Node*> order;
  if (name_order != nullptr) {
    for (uint8_t id : *name_order) {
      auto node = std::find_if(nodes_.begin(), nodes_.end(), [id](const Node& n) { return n.id == id; });
      // Ids the job does not have are skipped, and nodes missing from the order are left out. With
      // a plan, a table that comes out at another length is caught by the size check in
      // FinishPlaced.
      if (node != nodes_.end()) order.push_back(&*node);
    }
  } else {
    for (const Node& node : nodes_) order.push_back(&node);
  }
  std::vector<uint8_t> bytes;
  for (const Node* node : order) {
    if (node->name.empty()) continue;
    bytes.insert(bytes.end(), node->name.begin(), node->name.end());
    bytes.insert(bytes.end(), {kNameTab, node->id, kNameEnd});
  }
  bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> JobDataBuilder::LinkBytes() const {
  std::vector<uint8_t> bytes;
  for (const LinkRecord& link : links_) {
    bytes.insert(bytes.end(), {link.number, link.from, link.to, link.record_id, link.flags, link.flags2});
  }
  bytes.resize(bytes.size() + kLinkRecordSize);  // a record with link number 0 ends the table
  return bytes;
}

// An empty result means failure. It cannot be mistaken for an empty table, which still has its
// four-byte end mark.
std::vector<uint8_t> JobDataBuilder::PropertyBytes(uint16_t node_names, const std::vector<std::array<int, 3>>* order,
                                                   std::string* err) const {
  std::vector<Property> table = properties_;
  // The row's value is the name table's address, so that table must have its place before this is
  // called.
  if (HasNames()) table.push_back({kKindTables, 0, 1, kNodeNameKey, node_names});
  if (order != nullptr) {
    std::vector<Property> ordered;
    for (const std::array<int, 3>& triple : *order) {
      auto it = std::find_if(table.begin(), table.end(), [&triple](const Property& p) {
        return p.type == triple[0] && p.id == triple[1] && p.item == triple[2];
      });
      if (it == table.end()) {
        *err = "the layout orders property " + Triple(triple[0], triple[1], triple[2]) + ", which the job does not have";
        return {};
      }
      ordered.push_back(*it);
      // Taking each match out of the table keeps a repeated triple from being written twice from
      // one entry, and leaves behind the rows the order does not mention. Rows A, B, C with the
      // order C, A come out as C, A, B.
      table.erase(it);
    }
    ordered.insert(ordered.end(), table.begin(), table.end());
    table = std::move(ordered);
  }
  std::vector<uint8_t> bytes;
  for (const Property& property : table) {
    AppendWord(bytes, property.key);
    AppendWord(bytes, property.value);
  }
  AppendWord(bytes, 0);
  AppendWord(bytes, 0);
  return bytes;
}

// `at` is an index into `bytes`, not a data-segment address. `tables` must hold each tag looked up
// below, or at() throws; the name table is not among them, as it is reached through the property
// table.
bool JobDataBuilder::PutStruct(std::vector<uint8_t>& bytes, size_t at, const std::map<std::string, uint16_t>& tables,
                               std::string* err) const {
  const JobStructFields& f = fields_;
  if (!PutText(bytes, at + kStructModelText, 33, f.model, "model text", err) ||
      !PutText(bytes, at + kStructProjectPath, 129, f.project_path, "project path", err) ||
      !PutText(bytes, at + kStructFontFile, 13, f.font_file, "font file name", err)) {
    return false;
  }
  // The default node count is the highest id, not the number of nodes: ids 1 and 7 give 7.
  uint16_t highest_node = 0;
  for (const Node& node : nodes_) highest_node = std::max<uint16_t>(highest_node, node.id);
  bytes[at + kStructByte175] = f.byte175;
  bytes[at + kStructLanguage] = f.language;
  PutWord(bytes, at + kStructNodeCount, f.node_count.value_or(highest_node));
  PutWord(bytes, at + kStructLinkCount, f.link_count.value_or(static_cast<uint16_t>(links_.size())));
  PutWord(bytes, at + kStructNodeTypeTable, tables.at("node_types"));
  PutWord(bytes, at + kStructNodeList, tables.at("node_list"));
  PutWord(bytes, at + kStructLinkTable, tables.at("links"));
  // These ten bytes are copied as one run starting at kStructFont, so their order here is their
  // order in the struct.
  const uint8_t settings[] = {f.font,          f.beeper,     f.byte189,       f.scanner_mode, f.columns,
                              f.rows,          f.small_columns, f.small_rows, f.large_columns, f.large_rows};
  std::memcpy(bytes.data() + at + kStructFont, settings, sizeof settings);
  uint16_t first_node = nodes_.empty() ? 0 : nodes_.front().id;
  PutWord(bytes, at + kStructStartNode, f.start_node.value_or(first_node));
  bytes[at + kStructDecimals] = f.decimals;
  bytes[at + kStructFlags] = f.flags;
  bytes[at + kStructByte201] = f.byte201;
  // One word for each slot, so slot 5 lies ten bytes into the message table.
  for (int slot = 0; slot < kMessageCount; ++slot) PutWord(bytes, at + kStructMessages + 2 * slot, messages_[slot]);
  PutWord(bytes, at + kStructPropertyTable, tables.at("properties"));
  PutWord(bytes, at + kStructEventProcedure, f.event_procedure);
  PutWord(bytes, at + kStructCheckWord, f.check_word);
  return true;
}

std::optional<JobData> JobDataBuilder::Finish(std::string* err) const {
  std::string ignored;
  // Lets everything below write to *err without testing it for null.
  if (err == nullptr) err = &ignored;
  // Checked even when no node has a name, so the key is reserved in every job.
  for (const Property& property : properties_) {
    if (property.key == kNodeNameKey) {
      *err = "property " + Triple(property.type, property.id, property.item) + " has the key " +
             std::to_string(kNodeNameKey) + " of the node name table";
      return std::nullopt;
    }
  }
  if (plan_ != nullptr) return FinishPlaced(err);
  JobData data;
  // Works on a copy, so the builder stays unchanged and Finish can be called again.
  data.bytes = bytes_;
  std::map<std::string, uint16_t> at;
  auto table = [&](std::string_view tag, const std::vector<uint8_t>& bytes) {
    // The address is taken before the insert, while the end of the block is still where the table
    // will start.
    uint16_t address = static_cast<uint16_t>(kJobDataBase + data.bytes.size());
    data.bytes.insert(data.bytes.end(), bytes.begin(), bytes.end());
    at[std::string(tag)] = address;
    data.tables.push_back({std::string(tag), address, bytes.size()});
  };
  // The order is part of the layout. The name table must also come before the properties, which
  // hold its address, and the struct must be last, because its position is worked out from the end
  // of the block.
  table("node_list", NodeListBytes());
  table("node_types", NodeTypeBytes());
  table("node_names", NodeNameBytes(nullptr));
  table("links", LinkBytes());
  table("properties", PropertyBytes(at["node_names"], nullptr, err));
  table("struct", std::vector<uint8_t>(kStructSize));
  // Addresses were cut to 16 bits on the way and may have wrapped, so the total length is tested
  // before the struct is filled in.
  if (kJobDataBase + data.bytes.size() > kSegmentEnd) {
    *err = "job data of " + std::to_string(data.bytes.size()) + " bytes runs past the end of the data segment";
    return std::nullopt;
  }
  data.struct_address = at["struct"];
  if (!PutStruct(data.bytes, data.bytes.size() - kStructSize, at, err)) return std::nullopt;
  return data;
}

// Puts the block together at the plan's addresses. The plan must keep its pieces and fillers
// within plan_->size, because they are copied by address alone.
std::optional<JobData> JobDataBuilder::FinishPlaced(std::string* err) const {
  if (!plan_error_.empty()) {
    *err = plan_error_;
    return std::nullopt;
  }
  JobData data;
  data.bytes.assign(plan_->size, 0);
  auto put = [&data](uint16_t address, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), data.bytes.begin() + (address - kJobDataBase));
  };
  // Fillers go in first, so a piece that overlaps one wins. The tables are written later, over
  // both.
  for (const auto& [address, bytes] : plan_->fillers) put(address, bytes);
  for (const auto& [address, bytes] : placed_) put(address, bytes);
  // Two pieces at one place must hold the same bytes.
  for (const auto& [tag, other] : plan_->shared) {
    auto bytes_of = [this](const std::string& wanted) -> const std::vector<uint8_t>* {
      for (size_t i = 0; i < pieces_.size(); ++i) {
        if (pieces_[i].tag == wanted) return &placed_[i].second;
      }
      return nullptr;
    };
    const std::vector<uint8_t>* mine = bytes_of(tag);
    const std::vector<uint8_t>* theirs = bytes_of(other);
    if (mine != nullptr && theirs != nullptr && *mine != *theirs) {
      *err = "the layout puts " + tag + " at " + other + ", but their bytes differ";
      return std::nullopt;
    }
  }
  // A job whose nodes have no names has no name table where the plan
  // gives it no place.
  bool name_table = HasNames() || plan_->pieces.count("node_names");
  std::map<std::string, uint16_t> at;
  for (std::string_view tag : kTableTags) {
    // at() throws when the plan lacks a table, so a plan must place them all, except the name
    // table of a job without names.
    if (tag != "node_names" || name_table) at[std::string(tag)] = plan_->pieces.at(std::string(tag)).address;
  }
  // With no name table the lookup gives 0, which goes unused because PropertyBytes then adds no
  // 10/0/1 row.
  std::vector<uint8_t> properties = PropertyBytes(at["node_names"], &plan_->property_order, err);
  if (properties.empty()) return std::nullopt;
  const std::pair<std::string_view, std::vector<uint8_t>> tables[] = {
      {"node_list", NodeListBytes()}, {"node_types", NodeTypeBytes()}, {"node_names", NodeNameBytes(&plan_->name_order)},
      {"links", LinkBytes()},         {"properties", properties},     {"struct", std::vector<uint8_t>(kStructSize)}};
  for (const auto& [tag, bytes] : tables) {
    if (tag == "node_names" && !name_table) continue;
    const DataPiece& piece = plan_->pieces.at(std::string(tag));
    // Table lengths must match exactly. A plan made for two links has room for three records with
    // the end mark, so a job with three links is refused.
    if (piece.size != bytes.size()) {
      *err = "the layout has no place for the " + std::to_string(bytes.size()) + " bytes of " + std::string(tag);
      return std::nullopt;
    }
    put(piece.address, bytes);
    data.tables.push_back(piece);
  }
  data.struct_address = at["struct"];
  // Must come after the loop, which puts a zeroed struct in place; filling it in earlier would be
  // undone.
  if (!PutStruct(data.bytes, data.struct_address - kJobDataBase, at, err)) return std::nullopt;
  return data;
}

}  // namespace jobgen
