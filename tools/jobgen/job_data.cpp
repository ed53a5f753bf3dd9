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

constexpr uint32_t kSegmentEnd = 0x10000;
constexpr uint16_t kNodeNameKey = MakePropertyKey(kKindTables, 0, 1);
constexpr uint8_t kNameTab = 0x09;
constexpr uint8_t kNameEnd = 0x01;

std::string Triple(int type, int id, int item) {
  return std::to_string(type) + "/" + std::to_string(id) + "/" + std::to_string(item);
}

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
  if (text.size() >= size) {
    *err = std::string("struct ") + field + " \"" + text + "\" is longer than " + std::to_string(size - 1) +
           " characters";
    return false;
  }
  std::memcpy(bytes.data() + at, text.data(), text.size());
  return true;
}

}  // namespace

const std::array<std::string_view, kMessageCount>& DefaultMessages() { return kDefaultMessages; }

JobDataBuilder::JobDataBuilder() {
  for (int slot = kMessageCount - 1; slot >= 0; --slot) messages_[slot] = AddText(kDefaultMessages[slot]);
}

JobDataBuilder::JobDataBuilder(const std::array<std::string, kMessageCount>& messages) {
  for (int slot = kMessageCount - 1; slot >= 0; --slot) messages_[slot] = AddText(messages[slot]);
}

uint16_t JobDataBuilder::Here() const { return static_cast<uint16_t>(kJobDataBase + bytes_.size()); }

uint16_t JobDataBuilder::MessageAddress(int slot) const { return messages_.at(static_cast<size_t>(slot)); }

uint16_t JobDataBuilder::AddText(std::string_view text) {
  uint16_t address = Here();
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return address;
}

uint16_t JobDataBuilder::AddBytes(std::span<const uint8_t> bytes) {
  uint16_t address = Here();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return address;
}

uint16_t JobDataBuilder::AddWord(uint16_t value) {
  uint16_t address = Here();
  AppendWord(bytes_, value);
  return address;
}

uint16_t JobDataBuilder::AddZeros(size_t size) {
  uint16_t address = Here();
  bytes_.resize(bytes_.size() + size);
  return address;
}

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

std::optional<JobData> JobDataBuilder::Finish(std::string* err) const {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  for (const Property& property : properties_) {
    if (property.key == kNodeNameKey) {
      *err = "property " + Triple(property.type, property.id, property.item) + " has the key " +
             std::to_string(kNodeNameKey) + " of the node name table";
      return std::nullopt;
    }
  }
  std::vector<uint8_t> bytes = bytes_;
  auto here = [&bytes] { return static_cast<uint16_t>(kJobDataBase + bytes.size()); };

  uint16_t node_list = here();
  bytes.insert(bytes.end(), listed_nodes_.begin(), listed_nodes_.end());
  bytes.push_back(0);

  uint16_t node_types = here();
  uint16_t highest_node = 0;
  for (const Node& node : nodes_) {
    bytes.push_back(node.id);
    bytes.push_back(static_cast<uint8_t>(node.type));
    highest_node = std::max<uint16_t>(highest_node, node.id);
  }
  bytes.push_back(0);
  bytes.push_back(0);

  uint16_t node_names = here();
  bool has_names = false;
  for (const Node& node : nodes_) {
    if (node.name.empty()) continue;
    has_names = true;
    bytes.insert(bytes.end(), node.name.begin(), node.name.end());
    bytes.push_back(kNameTab);
    bytes.push_back(node.id);
    bytes.push_back(kNameEnd);
  }
  bytes.push_back(0);

  uint16_t link_table = here();
  for (const LinkRecord& link : links_) {
    bytes.insert(bytes.end(), {link.number, link.from, link.to, link.record_id, link.flags, link.flags2});
  }
  bytes.resize(bytes.size() + kLinkRecordSize);  // a record with link number 0 ends the table

  uint16_t property_table = here();
  for (const Property& property : properties_) {
    AppendWord(bytes, property.key);
    AppendWord(bytes, property.value);
  }
  if (has_names) {
    AppendWord(bytes, kNodeNameKey);
    AppendWord(bytes, node_names);
  }
  AppendWord(bytes, 0);
  AppendWord(bytes, 0);

  size_t at = bytes.size();
  uint16_t struct_address = here();
  bytes.resize(bytes.size() + kStructSize);
  if (kJobDataBase + bytes.size() > kSegmentEnd) {
    *err = "job data of " + std::to_string(bytes.size()) + " bytes runs past the end of the data segment";
    return std::nullopt;
  }

  const JobStructFields& f = fields_;
  if (!PutText(bytes, at + kStructModelText, 33, f.model, "model text", err) ||
      !PutText(bytes, at + kStructProjectPath, 129, f.project_path, "project path", err) ||
      !PutText(bytes, at + kStructFontFile, 13, f.font_file, "font file name", err)) {
    return std::nullopt;
  }
  bytes[at + kStructByte175] = f.byte175;
  bytes[at + kStructLanguage] = f.language;
  PutWord(bytes, at + kStructNodeCount, f.node_count.value_or(highest_node));
  PutWord(bytes, at + kStructLinkCount, f.link_count.value_or(static_cast<uint16_t>(links_.size())));
  PutWord(bytes, at + kStructNodeTypeTable, node_types);
  PutWord(bytes, at + kStructNodeList, node_list);
  PutWord(bytes, at + kStructLinkTable, link_table);
  const uint8_t settings[] = {f.font,          f.beeper,     f.byte189,       f.scanner_mode, f.columns,
                              f.rows,          f.small_columns, f.small_rows, f.large_columns, f.large_rows};
  std::memcpy(bytes.data() + at + kStructFont, settings, sizeof settings);
  uint16_t first_node = nodes_.empty() ? 0 : nodes_.front().id;
  PutWord(bytes, at + kStructStartNode, f.start_node.value_or(first_node));
  bytes[at + kStructDecimals] = f.decimals;
  bytes[at + kStructFlags] = f.flags;
  bytes[at + kStructByte201] = f.byte201;
  for (int slot = 0; slot < kMessageCount; ++slot) PutWord(bytes, at + kStructMessages + 2 * slot, messages_[slot]);
  PutWord(bytes, at + kStructPropertyTable, property_table);
  PutWord(bytes, at + kStructEventProcedure, f.event_procedure);
  PutWord(bytes, at + kStructCheckWord, f.check_word);
  return JobData{std::move(bytes), struct_address};
}

}  // namespace jobgen
