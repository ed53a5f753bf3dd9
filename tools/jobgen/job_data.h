// Lays out a job data block as the job files have it, at data-segment offset
// kJobDataBase:
//
//   the 23 standard messages, slot 22 first
//   whatever the caller adds, in the order added
//   the node id list, the node type table, the node name table text
//   the link table, the property table, the 254-byte job struct
//
// The node name table is property 10/0/1, the last of the property table; it
// is left out when no node has a name, so that the table can be empty.
//
// Given a DataPlan, the builder places every piece where the plan says
// instead: each Add* names its piece by a tag, and the plan gives each tag
// and each table its address (a `layout` block of a source).
//
// Every Add* returns the data-segment address of what it added, so that job
// code and properties can point at it. Usage:
//
//   JobDataBuilder data;
//   data.Struct().flags = kJobFlagLog;
//   data.AddNode(1, NodeType::kMenu, "MainMenu");
//   data.AddProperty(kKindLink, 9, 3, data.AddText("F1"));
//   data.Struct().event_procedure = event_offset;
//   std::optional<JobData> job = data.Finish(&err);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/jobgen/job_layout.h"

namespace jobgen {

// The texts of the standard messages, by slot.
const std::array<std::string_view, kMessageCount>& DefaultMessages();

struct LinkRecord {
  uint8_t number = 0;  // 1..255; also the id of the link's properties
  uint8_t from = 0;
  uint8_t to = 0;
  uint8_t record_id = 0;  // written on an EOR link, 0 = none
  uint8_t flags = 0;
  uint8_t flags2 = 0;
};

// The job struct's fields that are not tables. Defaults are the values of
// the job files; the pointers and the message table are filled in by Finish.
struct JobStructFields {
  std::string model = "RQ-400";  // up to 32 characters
  std::string project_path;      // up to 128
  std::string font_file;         // up to 12; empty: the engine's default
  uint8_t byte175 = 1;
  uint8_t language = 0;
  std::optional<uint16_t> node_count;  // default: the highest node id
  std::optional<uint16_t> link_count;  // default: the number of links
  uint8_t font = 1;
  uint8_t beeper = 1;
  uint8_t byte189 = 1;
  uint8_t scanner_mode = 2;
  uint8_t columns = 20;
  uint8_t rows = 8;
  uint8_t small_columns = 20;
  uint8_t small_rows = 8;
  uint8_t large_columns = 16;
  uint8_t large_rows = 4;
  std::optional<uint16_t> start_node;  // default: the first node added
  uint8_t decimals = 2;
  uint8_t flags = 0;
  uint8_t byte201 = 0;
  uint16_t event_procedure = 0;  // code offset
  uint16_t check_word = kStructCheck;
};

// The tags of the pieces of the job data: the tables by name ("struct",
// "node_list", "node_types", "node_names", "links", "properties"), and:
std::string MessageTag(int slot);                  // "message 3"
std::string ValueTag(int type, int id, int item);  // "value 1/2/1", a property's data
std::string VariableTag(std::string_view name);    // "var count"
std::string TextTag(std::string_view text);        // "text Hello", a text of the code
inline constexpr std::string_view kLongScratchTag = "long_scratch";
inline constexpr std::string_view kTableTags[] = {"node_list", "node_types", "node_names", "links", "properties", "struct"};

// A piece of the job data where it was put.
struct DataPiece {
  std::string tag;
  uint16_t address = 0;
  size_t size = 0;
};

// Where each piece goes, and the bytes between the pieces.
struct DataPlan {
  std::map<std::string, DataPiece> pieces;  // by tag, the tables too
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fillers;
  std::vector<std::array<int, 3>> property_order;  // the whole table, 10/0/1 too
  std::vector<uint8_t> name_order;                 // node ids, the whole name table
  size_t size = 0;                                 // of the data block
};

struct JobData {
  std::vector<uint8_t> bytes;  // the data block, to be loaded at the base
  uint16_t struct_address = 0;
  std::vector<DataPiece> tables;  // where Finish put the tables
};

class JobDataBuilder {
 public:
  // The standard messages go first, so they are fixed here.
  JobDataBuilder();
  // With a plan, every piece goes where the plan says; it must outlive the
  // builder.
  explicit JobDataBuilder(const std::array<std::string, kMessageCount>& messages, const DataPlan* plan = nullptr);

  // Address of the next byte added.
  uint16_t Here() const;
  // Data-segment address of message `slot`.
  uint16_t MessageAddress(int slot) const;

  // A text and its NUL. `tag` names the piece for a plan.
  uint16_t AddText(std::string_view text, std::string tag = {});
  uint16_t AddBytes(std::span<const uint8_t> bytes, std::string tag = {});
  uint16_t AddWord(uint16_t value, std::string tag = {});
  // `size` zero bytes, for a variable.
  uint16_t AddZeros(size_t size, std::string tag = {});
  // What was added, in order.
  const std::vector<DataPiece>& pieces() const { return pieces_; }
  // The property table's triples in the order Finish writes them without a
  // plan, the node name table's 10/0/1 last.
  std::vector<std::array<int, 3>> PropertyOrder() const;

  // A node type table entry and, unless `name` is empty, a node name table
  // entry. Refuses id 0 and an id added before.
  bool AddNode(uint8_t id, NodeType type, std::string_view name, std::string* err = nullptr);
  // Node ids for the list at struct +183, kept in order.
  void AddListedNode(uint8_t id);
  void AddLink(const LinkRecord& link);
  // Appends the property type/id/item. Returns false, with the colliding
  // triples in *err, when its key is in the table already; the entry is
  // appended all the same, so that a test can make a table with a duplicate.
  bool AddProperty(int type, int id, int item, uint16_t value, std::string* err = nullptr);

  JobStructFields& Struct() { return fields_; }

  // The laid-out block. Fails when a struct text does not fit its field, the
  // node name table's own key 10/0/1 was taken, or the block runs past the
  // end of the data segment.
  std::optional<JobData> Finish(std::string* err) const;

 private:
  struct Property {
    int type, id, item;
    uint16_t key, value;
  };
  struct Node {
    uint8_t id;
    NodeType type;
    std::string name;
  };

  uint16_t Place(std::span<const uint8_t> bytes, std::string tag);
  std::optional<JobData> FinishPlaced(std::string* err) const;
  // The tables' bytes; the name table in `name_order` (node ids), the
  // property table in `order` (triples), each when given.
  std::vector<uint8_t> NodeListBytes() const;
  std::vector<uint8_t> NodeTypeBytes() const;
  std::vector<uint8_t> NodeNameBytes(const std::vector<uint8_t>* name_order) const;
  std::vector<uint8_t> LinkBytes() const;
  std::vector<uint8_t> PropertyBytes(uint16_t node_names, const std::vector<std::array<int, 3>>* order,
                                     std::string* err) const;
  bool HasNames() const;
  // Writes the struct at `at` in `bytes`.
  bool PutStruct(std::vector<uint8_t>& bytes, size_t at, const std::map<std::string, uint16_t>& tables,
                 std::string* err) const;

  const DataPlan* plan_ = nullptr;
  std::vector<uint8_t> bytes_;  // without a plan
  std::vector<DataPiece> pieces_;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> placed_;  // with a plan
  std::string plan_error_;
  std::array<uint16_t, kMessageCount> messages_{};
  std::vector<Node> nodes_;
  std::vector<uint8_t> listed_nodes_;
  std::vector<LinkRecord> links_;
  std::vector<Property> properties_;
  JobStructFields fields_;
};

}  // namespace jobgen
