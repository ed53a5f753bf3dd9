// Job files of another generator, made byte by byte here: every node type,
// links with keys, texts, conditions and a record write, goto keys, two
// record definitions with their index, the properties in an order of their
// own, the struct anywhere, texts padded to even addresses, a text that two
// properties share and one that two message slots share, bytes that nothing
// reads, names no source can write, and procedures of its own. Each comes
// back from the decompiler as declarations with a layout block that builds
// it again, and an edited menu text moves what follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/core/file_node_settings.h"
#include "testing/hand_made_job_file.h"
#include "testing/pdt_test_support.h"
#include "tools/jobgen/decompiler.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_layout.h"

namespace jobgen {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fns = engine::file_node_settings;

// How a variant lays its job out.
struct Variant {
  const char* name;
  // The groups of the job data in file order: S struct, T the tables
  // (types, links, names, list, properties), V the property values,
  // M the messages, C the procedures' own data.
  const char* data_order;
  enum class Keys { kDescending, kInterleaved, kByNode } keys;
  std::optional<uint8_t> pad;  // the byte that keeps each piece at an even address
  bool messages_in_slot_order;
  bool shared_message;  // slot 20 points at the text of slot 19
  bool menu_settings;   // the menu has its screen settings property
  bool odd_names;       // node 8 is "Look up", node 9 has no name
  bool default_record;  // 10/0/3 names record 1, else it holds 0 (none)
  // The routines in code order: s struct routine, p the program's
  // procedure, h its helper, e the event routine, u bytes no entry reaches.
  const char* code_order;
  bool names = true;  // the job has a node name table
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

constexpr Variant kVariants[] = {
    {"StructFirstZeroPadded", "STVMC", Variant::Keys::kDescending, 0x00, true, false, true, true, true, "sphue"},
    {"MessagesFirstCCPadded", "MVSCT", Variant::Keys::kInterleaved, 0xCC, false, true, true, false, false, "peshu"},
    {"ValuesFirstUnpadded", "VCTSM", Variant::Keys::kByNode, std::nullopt, true, true, false, true, true, "hpuse"},
    {"TablesFirstCCPadded", "TCMSV", Variant::Keys::kDescending, 0xCC, true, false, false, false, false, "euphs"},
};

constexpr char kMenuText[] = "1 Count\n2 Send\n3 Look";
constexpr char kProcedureText[] = "Counted!";
constexpr uint8_t kGotoKey = '9';

// The job data: named pieces in file order, each at the address that the
// pieces before it (and their padding) give.
class DataPieces {
 public:
  void Add(const std::string& name, Bytes bytes, char group) { pieces_.push_back({name, std::move(bytes), group, 0}); }
  void AddText(const std::string& name, std::string_view text, char group) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    Add(name, std::move(bytes), group);
  }
  // Puts the groups in `order` and gives every piece its address.
  void Place(std::string_view order, std::optional<uint8_t> pad) {
    std::stable_sort(pieces_.begin(), pieces_.end(),
                     [order](const Piece& a, const Piece& b) { return order.find(a.group) < order.find(b.group); });
    pad_ = pad;
    uint32_t at = kJobDataBase;
    for (Piece& piece : pieces_) {
      piece.address = static_cast<uint16_t>(at);
      at += static_cast<uint32_t>(piece.bytes.size());
      if (pad_ && at % 2 == 1) ++at;
    }
  }
  uint16_t At(const std::string& name) const { return Find(name).address; }
  size_t Size(const std::string& name) const { return Find(name).bytes.size(); }
  Bytes& Of(const std::string& name) { return const_cast<Piece&>(Find(name)).bytes; }
  Bytes Data() const {
    Bytes data;
    for (const Piece& piece : pieces_) {
      data.insert(data.end(), piece.bytes.begin(), piece.bytes.end());
      if (pad_ && data.size() % 2 == 1) data.push_back(*pad_);
    }
    return data;
  }

 private:
  struct Piece {
    std::string name;
    Bytes bytes;
    char group;
    uint16_t address;
  };
  const Piece& Find(const std::string& name) const {
    auto it = std::find_if(pieces_.begin(), pieces_.end(), [&name](const Piece& p) { return p.name == name; });
    if (it == pieces_.end()) {
      ADD_FAILURE() << "no piece " << name;
      return pieces_.front();
    }
    return *it;
  }
  std::vector<Piece> pieces_;
  std::optional<uint8_t> pad_;
};

void Put16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Node ids, their types and names.
struct ForeignNode {
  uint8_t id, type;
  const char* name;
};
constexpr ForeignNode kNodes[] = {{1, 1, "Menu"}, {2, 2, "Code"}, {3, 2, "Qty"},  {4, 3, "Sum"}, {5, 4, "Send"},
                                  {6, 5, "Drop"}, {7, 6, "Calc"}, {8, 7, "Look"}, {9, 8, "Back"}};

// number, from, to, record, flags, flags2; key and text of keyed links.
struct ForeignLink {
  uint8_t number, from, to, record, flags, flags2;
  std::optional<uint8_t> key;
  const char* text;
};
constexpr ForeignLink kLinks[] = {
    {1, 1, 2, 0, 0x08, 0, '1', nullptr},   {2, 1, 5, 0, 0x08, 0, '2', nullptr}, {3, 1, 8, 0, 0x28, 0, '3', nullptr},
    {4, 2, 3, 0, 0x02, 0, {}, nullptr},    {5, 3, 4, 1, 0x82, 1, {}, nullptr},  {6, 4, 7, 0, 0x11, 0, {}, nullptr},
    {7, 7, 1, 0, 0x01, 0, {}, nullptr},    {8, 5, 6, 0, 0x41, 0, {}, nullptr},  {9, 6, 1, 0, 0x01, 0, {}, nullptr},
    {10, 8, 9, 0, 0x08, 0, {}, "END"},     {11, 9, 1, 0, 0x04, 0, {}, nullptr}, {12, 1, 7, 0, 0x08, 0, '4', nullptr},
};
constexpr uint16_t kConditionKey = MakePropertyKey(kKindLink, 6, 3);

// A 41-byte settings record of a collect or math node, little-endian
// fields by offset; the fields of two and four bytes are these.
Bytes Settings(std::initializer_list<std::pair<size_t, uint32_t>> fields) {
  const std::map<size_t, size_t> kWide = {{0x03, 2}, {0x06, 2}, {0x08, 2}, {0x0B, 2}, {0x0F, 2}, {0x15, 4}, {0x1D, 2}};
  Bytes record(41, 0);
  for (const auto& [offset, value] : fields) {
    size_t width = kWide.count(offset) ? kWide.at(offset) : 1;
    for (size_t i = 0; i < width; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return record;
}

struct ForeignFile {
  Bytes bytes;
  uint16_t procedure = 0;  // code offset of the program node's procedure
  std::map<uint16_t, size_t> value_sizes;  // by property key, the data's size
};

ForeignFile MakeForeignJob(const Variant& v) {
  DataPieces d;
  // Property values, by triple; a value names its piece, and a text that
  // two properties share is one piece.
  std::vector<std::pair<std::array<int, 3>, std::string>> props;
  auto value = [&](int type, int id, int item, Bytes bytes) {
    std::string name = std::to_string(type) + "/" + std::to_string(id) + "/" + std::to_string(item);
    d.Add(name, std::move(bytes), 'V');
    props.push_back({{type, id, item}, name});
  };
  auto text = [&](int type, int id, int item, std::string_view t) {
    Bytes bytes(t.begin(), t.end());
    bytes.push_back(0);
    value(type, id, item, std::move(bytes));
  };
  text(1, 1, 1, kMenuText);
  if (v.menu_settings) value(1, 1, 2, {0x01, 0, 0, 0, 0});
  // A text collect node with a full settings record and its items.
  text(2, 2, 1, "Code:");
  value(2, 2, 2,
        Settings({{0x00, 4}, {0x01, 14}, {0x02, 0x01}, {0x03, 0x0003}, {0x05, 0x0B}, {0x06, 0x0102}, {0x08, 0x0201},
                  {0x0A, '_'}, {0x0B, 0x0401}, {0x0D, 2}, {0x0F, 0x0D01}, {0x11, 0x01}, {0x12, 1}, {0x13, 2},
                  {0x14, ','}, {0x15, 0xFFFFFFFF}, {0x1D, 0x8000}}));
  d.Of("2/2/2")[0x20] = 0x77;  // a byte of the record that nothing reads
  value(2, 2, 3, Bytes(14, 0));
  text(2, 2, 5, "xxxxxxxxxxxxx");
  text(2, 2, 6, "Items.txt");
  text(2, 2, 7, "Items.idx");
  value(2, 2, 9, {3, 9, 5, 1, 0});
  text(2, 2, 10, "0000");
  // A number collect node with a range and an initial text.
  text(2, 3, 1, "Qty:");
  value(2, 3, 2, Settings({{0x00, 1}, {0x03, 0x0001}, {0x05, 0x04}, {0x0B, 0x0001}, {0x0F, 0x0301}, {0x15, 0xFFFFFFFF},
                           {0x1D, 0x0012}}));
  value(2, 3, 3, Bytes(2, 0));
  text(2, 3, 4, "1");
  text(2, 3, 8, std::string("1") + std::string(15, ' ') + "\t" + "99" + std::string(14, ' '));
  // A math node that starts from Qty and adds 5.
  value(3, 4, 2, Settings({{0x00, 2}, {0x11, 1}, {0x1D, 0x0022}}));
  value(3, 4, 3, Bytes(4, 0));
  value(3, 4, 4, {3, 0});
  text(3, 4, 5, "5");
  value(4, 5, 1, {fns::kUploadSendRecord, 1, 0x1A, 0x50, 0});
  value(5, 6, 1, {fns::kEraseLast});
  text(5, 6, 2, "Q.txt");
  text(7, 8, 1, "Look.txt");
  value(7, 8, 2, {';', 0, Lo(fns::kEditFirstRecordLast), Hi(fns::kEditFirstRecordLast)});
  text(8, 9, 1, "HL_HHT.EXE");
  text(8, 9, 2, "Collect");
  for (const ForeignLink& link : kLinks) {
    if (link.key) value(kKindLink, link.number, 1, {*link.key});
    if (link.text) text(kKindLink, link.number, 2, link.text);
  }
  value(kKindGotoKeys, 0, kGotoKey, {kGotoKey, 1});
  // Record 1 and its index; its data file is the erase node's text.
  text(kKindTables, 1, 1, "\n");
  text(kKindTables, 1, 2, ";");
  text(kKindTables, 1, 3, "<");
  value(kKindTables, 1, 5, {2, 3, 0});
  if (v.names) value(kKindTables, 1, 6, {'C', 'o', 'd', 'e', 0x09, 2, 0x01, 'Q', 't', 'y', 0x09, 3, 0x01, 0});
  text(kKindTables, 1, 7, "REC");
  props.push_back({{kKindTables, 1, 8}, "5/6/2"});
  value(kKindTables, 1, 9, {0});
  // Record 2 writes Sum to a log of its own, without end-of-record writes
  // and without the field name table that the engine never reads.
  text(kKindTables, 2, 1, "\n");
  text(kKindTables, 2, 2, ",");
  text(kKindTables, 2, 4, ">");
  value(kKindTables, 2, 5, {4, 0});
  text(kKindTables, 2, 7, "LOG");
  text(kKindTables, 2, 8, "Log.txt");
  value(kKindTables, 2, 9, {0x02});
  // The index names record 2 first.
  std::string index = "\x08Log.txt\x08\x02\x09LOG\x09\x02\x01\x08Q.txt\x08\x01\x09REC\x09\x01\x01";
  text(kKindTables, 0, 2, index);
  value(kKindTables, 0, 3, {static_cast<uint8_t>(v.default_record ? 1 : 0)});
  // The node name table, in an order of its own: the last node first.
  std::string names;
  for (auto node = std::rbegin(kNodes); node != std::rend(kNodes); ++node) {
    if (v.odd_names && node->id == 9) continue;
    std::string name = v.odd_names && node->id == 8 ? "Look up" : node->name;
    names += name + "\t" + static_cast<char>(node->id) + "\x01";
  }
  if (v.names) text(kKindTables, 0, 1, names);
  // The program node's entry is a code offset, filled in below.
  props.push_back({{6, 7, 1}, ""});

  // The tables.
  Bytes types, links;
  for (const ForeignNode& node : kNodes) types.insert(types.end(), {node.id, node.type});
  types.insert(types.end(), {0, 0});
  for (const ForeignLink& l : kLinks) links.insert(links.end(), {l.number, l.from, l.to, l.record, l.flags, l.flags2});
  links.resize(links.size() + kLinkRecordSize);
  d.Add("types", types, 'T');
  d.Add("links", links, 'T');
  d.Add("list", {2, 3, 0}, 'T');
  d.Add("properties", Bytes(4 * (props.size() + 1)), 'T');
  d.Add("unread", {0xEE, 0xEE, 0xEE}, 'T');  // bytes that nothing points at
  d.Add("struct", Bytes(kStructSize), 'S');
  // The messages and the procedures' own data.
  for (int k = 0; k < kMessageCount; ++k) {
    int slot = v.messages_in_slot_order ? k : kMessageCount - 1 - k;
    if (v.shared_message && slot == 20) continue;
    d.AddText("message " + std::to_string(slot), "msg" + std::to_string(slot), 'M');
  }
  d.Add("counter", {7, 0}, 'C');
  d.Add("key", {0, 0}, 'C');
  d.Add("total", {0x70, 0x11, 0x01, 0x00}, 'C');  // 70000
  d.AddText("own text", kProcedureText, 'C');
  d.Place(v.data_order, v.pad);

  // The code: the stub, then the routines in the variant's order.
  Bytes code = {0x0E, 0x1F, 0xBA, 0x3D, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xBA, 0x16,
                0x00, 0xB8, 0x03, 0x4B, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  std::string command = "taskel.exe FOREIGN.EXE /lw /ff";
  command.resize(kStubCommandTextSize, '\0');
  code.insert(code.end(), command.begin(), command.end());
  std::string loading("Loading...\r\n\0$", 14);
  code.insert(code.end(), loading.begin(), loading.end());
  code.insert(code.end(), {0xE8, 0, 0, 0xC3, 0xB9, 0, 0, 0x51, 0xB9, 0, 0, 0x51, 0xCB});
  uint16_t counter = d.At("counter"), key = d.At("key"), total = d.At("total"), own = d.At("own text"),
           job_struct = d.At("struct");
  std::map<char, uint16_t> at;
  ForeignFile out;
  // Each routine given where the routines are; two rounds, since the
  // first only measures.
  auto routine = [&](char which, uint16_t here) -> Bytes {
    auto rel16 = [&](uint16_t from_end, uint16_t target) { return static_cast<uint16_t>(target - from_end); };
    switch (which) {
      case 's': return {0xB8, Lo(job_struct), Hi(job_struct), 0xC3};
      case 'p': {
        uint16_t call = rel16(static_cast<uint16_t>(here + 36), at['h']);
        out.procedure = here;
        return {0x55, 0x89, 0xE5,                                          // push bp; mov bp, sp
                0xA1, Lo(counter), Hi(counter),                            // mov ax, [counter]
                0x83, 0x3E, Lo(counter), Hi(counter), 0x05,                // cmp word [counter], 5
                0x74, 0x03, 0x90, 0x90, 0x90,                              // je +3; the three nops
                0xA3, Lo(counter), Hi(counter),                            // mov [counter], ax
                0x90,                                                      // nop
                0x8D, 0x06, Lo(own), Hi(own),                              // lea ax, [own text]
                0x50, 0xB8, 0x02, 0x11, 0xCD, 0x62, 0x83, 0xC4, 0x02,      // PutString(own text)
                0xE8, Lo(call), Hi(call),                                  // call helper
                0x89, 0xEC, 0x5D, 0xC3};                                   // mov sp, bp; pop bp; ret
      }
      case 'h': {
        auto high = static_cast<uint16_t>(total + 2);
        return {0xB8, 0x02, 0x12, 0xCD, 0x62, 0xA3, Lo(key), Hi(key),  // key = GetKey()
                0x99, 0xA3, Lo(total), Hi(total), 0x89, 0x16, Lo(high), Hi(high),  // total = key, as a long
                0x8B, 0x16, Lo(high), Hi(high), 0xC3};                               // mov dx, [total+2]; ret
      }
      case 'e':
        return {0x55, 0x89, 0xE5, 0x81, 0x7E, 0x04, Lo(kConditionKey), Hi(kConditionKey),  // cmp word [bp+4], KEY
                0x75, 0x0A, 0x90, 0x90, 0x90,                                              // jne +10; nops
                0xB8, 0x01, 0x00, 0x89, 0xEC, 0x5D, 0xC3,                                  // return 1
                0xB8, 0x00, 0x00, 0x89, 0xEC, 0x5D, 0xC3};                                 // return 0
      default: return {0xB8, 0x07, 0x00, 0xC3, 0x90};  // no entry reaches these
    }
  };
  for (int round = 0; round < 2; ++round) {
    Bytes procedures;
    for (char which : std::string_view(v.code_order)) {
      auto here = static_cast<uint16_t>(kProcedures + procedures.size());
      at[which] = here;
      Bytes bytes = routine(which, here);
      procedures.insert(procedures.end(), bytes.begin(), bytes.end());
    }
    if (round == 1) code.insert(code.end(), procedures.begin(), procedures.end());
  }
  Put16(code, kEntryStub + 1, static_cast<uint16_t>(at['s'] - (kEntryStub + 3)));

  // The struct and the property table.
  Bytes& s = d.Of("struct");
  std::string model = "RQ-400";
  std::copy(model.begin(), model.end(), s.begin());
  s[kStructModelText + 20] = 0x5A;  // after the model's NUL
  s[kStructByte175] = 1;
  Put16(s, kStructNodeCount, 9);
  Put16(s, kStructLinkCount, static_cast<uint16_t>(std::size(kLinks)));
  Put16(s, kStructNodeTypeTable, d.At("types"));
  Put16(s, kStructNodeList, d.At("list"));
  Put16(s, kStructLinkTable, d.At("links"));
  const uint8_t screen[] = {1, 1, 1, 2, 20, 8, 20, 8, 16, 4};
  std::copy(std::begin(screen), std::end(screen), s.begin() + kStructFont);
  Put16(s, kStructStartNode, 1);
  s[kStructDecimals] = 2;
  auto message = [&v](int slot) { return v.shared_message && slot == 20 ? 19 : slot; };
  for (int slot = 0; slot < kMessageCount; ++slot) {
    Put16(s, kStructMessages + 2 * slot, d.At("message " + std::to_string(message(slot))));
  }
  Put16(s, kStructPropertyTable, d.At("properties"));
  Put16(s, kStructEventProcedure, at['e']);
  Put16(s, kStructCheckWord, kStructCheck);
  auto key_of = [](const std::array<int, 3>& t) { return MakePropertyKey(t[0], t[1], t[2]); };
  switch (v.keys) {
    case Variant::Keys::kDescending:
      std::sort(props.begin(), props.end(), [&](const auto& a, const auto& b) { return key_of(a.first) > key_of(b.first); });
      break;
    case Variant::Keys::kInterleaved: {
      // One from the front, one from the back.
      decltype(props) mixed;
      for (size_t i = 0, j = props.size(); i < j;) {
        mixed.push_back(props[i++]);
        if (i < j) mixed.push_back(props[--j]);
      }
      props = std::move(mixed);
      break;
    }
    case Variant::Keys::kByNode: break;
  }
  Bytes& table = d.Of("properties");
  for (size_t i = 0; i < props.size(); ++i) {
    const auto& [triple, piece] = props[i];
    Put16(table, 4 * i, key_of(triple));
    Put16(table, 4 * i + 2, piece.empty() ? at['p'] : d.At(piece));
    if (!piece.empty()) out.value_sizes[key_of(triple)] = d.Size(piece);
  }

  out.bytes = testing::HandMadeJobFile(code, d.Data());
  return out;
}

class ForeignJob : public ::testing::TestWithParam<Variant> {};

TEST_P(ForeignJob, ComesBackAsDeclarationsThatBuildItExactly) {
  ForeignFile foreign = MakeForeignJob(GetParam());
  CheckReport report = CheckJobFile(foreign.bytes);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front() << "\n" << report.listing;
  Decompiled decompiled = DecompileJob(foreign.bytes, "FOREIGN.EXE");
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  const std::string& source = decompiled.source;
  EXPECT_EQ(source.find("  image\n"), std::string::npos) << source;
  static constexpr const char* kTypes[] = {"", "menu", "collect", "math", "upload", "erase", "program", "edit", "run_job"};
  for (const ForeignNode& node : kNodes) {
    std::string line = "node " + std::to_string(node.id) + " " + node.name + " " + kTypes[node.type];
    // Names that no source can write stand in the node, the source calls it otherwise.
    if (GetParam().odd_names && node.id == 8) line = "node 8 Look_up edit {\n  name \"Look up\"\n";
    if (GetParam().odd_names && node.id == 9) line = "node 9 node_9 run_job {\n  name \"\"\n";
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  }
  if (GetParam().odd_names) {
    EXPECT_NE(source.find("link 10 Look_up -> node_9 text \"END\"\n"), std::string::npos) << source;
  }
  // The shared text is the erase node's file and the record's; the code
  // reads and writes a variable and takes the address of its text; the
  // helper it calls is a routine of its own.
  for (const char* line : {"node 6 Drop erase {\n  mode last\n  file \"Q.txt\"\n}", "record 1 REC {\n  file \"Q.txt\"\n",
                           " at value ", "var var_", "  mov ax, [var_", "  lea ax, [\"Counted!\"]\n", "  call routine_",
                           "symbology 3 9, 5 1", "  range \"1\", \"99\"\n", "  initial node Qty\n",
                           "link 5 Qty -> Sum success write REC grants\n", "link 6 Sum -> Calc default condition\n",
                           "goto '9' Menu\n", "  # not reached from any entry\n", " long = 70000\n",
                           "record 2 LOG {\n  file \"Log.txt\"\n  fields Sum\n  suffix \">\"\n  settings 2\n  field_names none\n}\nrecord 1 REC {"}) {
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  }
  // Bytes that no declaration sets lie in their pieces, so that they move with them.
  EXPECT_EQ(source.find("\ndata 0x"), std::string::npos) << source;
  for (const char* line : {"\ndata value 2/2/2+32 bytes 0x77  # bytes that no declaration sets\n",
                           "\ndata struct+20 bytes 0x5A  # bytes that no declaration sets\n"}) {
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  }
  EXPECT_EQ(source.find("  message 20 at message 19\n") != std::string::npos, GetParam().shared_message) << source;
  EXPECT_NE(source.find(GetParam().default_record ? "  default_record REC\n" : "  property 10/0/3 text \"\"\n"), std::string::npos)
      << source;
  EXPECT_NE(source.find(GetParam().menu_settings ? "\"3 Look\"\n  screen keep\n}" : "\"3 Look\"\n  screen none\n}"),
            std::string::npos)
      << source;
  std::string err;
  std::optional<BuiltJob> rebuilt = BuildJobFromSource("FOREIGN.job", source, &err);
  ASSERT_TRUE(rebuilt.has_value()) << err << "\n" << source;
  EXPECT_TRUE(rebuilt->bytes == foreign.bytes) << source;
}

// The decompiled source with the menu's first row made longer.
constexpr std::string_view kMenuRow = "text \"1 Count\\n\"";
constexpr std::string_view kLongerRow = "text \"1 Count all\\n\"";

std::string Lengthened(const std::string& source) {
  std::string edited = source;
  size_t row = edited.find(kMenuRow);
  EXPECT_NE(row, std::string::npos) << source;
  if (row != std::string::npos) edited.replace(row, kMenuRow.size(), kLongerRow);
  return edited;
}

// Where the code's operand at `offset` points (a 16-bit address).
uint16_t OperandAt(const CheckReport& report, size_t offset) {
  const std::vector<uint8_t>& code = report.tables.parts.code;
  return static_cast<uint16_t>(code.at(offset) | code.at(offset + 1) << 8);
}

TEST_P(ForeignJob, ALongerMenuTextMovesWhatFollowsItAndNothingElse) {
  ForeignFile foreign = MakeForeignJob(GetParam());
  Decompiled decompiled = DecompileJob(foreign.bytes, "FOREIGN.EXE");
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  std::string edited = Lengthened(decompiled.source);
  std::string err;
  std::optional<BuiltJob> changed = BuildJobFromSource("FOREIGN.job", edited, &err);
  ASSERT_TRUE(changed.has_value()) << err << "\n" << edited;
  CheckReport before = CheckJobFile(foreign.bytes), after = CheckJobFile(changed->bytes);
  ASSERT_TRUE(after.problems.empty()) << after.problems.front() << "\n" << after.listing;
  // The changed file comes back as declarations too.
  Decompiled again = DecompileJob(changed->bytes, "FOREIGN.EXE");
  EXPECT_TRUE(again.problems.empty() && again.source.find("  image\n") == std::string::npos) << again.source;
  // The text stays where it was and grows; the code keeps its length;
  // before the text only the pointers to what follows it change, by as
  // much as the text grew.
  const size_t grown = kLongerRow.size() - kMenuRow.size();
  uint16_t text_at = before.tables.FindProperty(1, 1, 1)->value;
  ASSERT_EQ(after.tables.FindProperty(1, 1, 1)->value, text_at);
  EXPECT_EQ(after.tables.Text(text_at), std::string("1 Count all\n2 Send\n3 Look"));
  EXPECT_EQ(changed->bytes.size(), foreign.bytes.size() + grown);
  const std::vector<uint8_t>& old_data = before.tables.parts.data;
  const std::vector<uint8_t>& new_data = after.tables.parts.data;
  auto word = [](const std::vector<uint8_t>& data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
  const size_t prefix = text_at - kJobDataBase;
  for (size_t i = 0; i < prefix;) {
    if (old_data[i] == new_data[i]) {
      ++i;
      continue;
    }
    std::optional<size_t> pointer;
    for (size_t w : {i - 1, i}) {
      if (w + 1 < prefix && w != SIZE_MAX && word(old_data, w) > text_at && word(new_data, w) == word(old_data, w) + grown) pointer = w;
    }
    EXPECT_TRUE(pointer.has_value()) << "data byte " << i << " changed";
    i = pointer ? *pointer + 2 : i + 1;
  }
  EXPECT_EQ(before.tables.parts.code.size(), after.tables.parts.code.size());
  // Every property and message points at what it pointed at before.
  ASSERT_EQ(before.tables.properties.size(), after.tables.properties.size());
  for (size_t i = 0; i < before.tables.properties.size(); ++i) {
    const ListedProperty &was = before.tables.properties[i], &is = after.tables.properties[i];
    ASSERT_EQ(was.key, is.key);
    if ((was.type == 6 && was.item == 1) || was.key == MakePropertyKey(1, 1, 1)) continue;
    size_t size = foreign.value_sizes.at(was.key);
    EXPECT_TRUE(std::equal(old_data.begin() + (was.value - kJobDataBase), old_data.begin() + (was.value - kJobDataBase + size),
                           new_data.begin() + (is.value - kJobDataBase)))
        << was.type << "/" << was.id << "/" << was.item;
    EXPECT_EQ(was.value > text_at, is.value == was.value + grown) << was.type << "/" << was.id << "/" << was.item;
  }
  for (int slot = 0; slot < kMessageCount; ++slot) {
    uint16_t field = static_cast<uint16_t>(kStructMessages + 2 * slot);
    EXPECT_EQ(after.tables.Text(after.tables.Word(after.tables.struct_address + field)),
              before.tables.Text(before.tables.Word(before.tables.struct_address + field)));
  }
  if (GetParam().shared_message) {
    auto slot_at = [&](int slot) { return after.tables.Word(after.tables.struct_address + kStructMessages + 2 * slot); };
    EXPECT_EQ(slot_at(20), slot_at(19));
  }
  // The procedure's lea points at its own text, its variable still holds 7.
  EXPECT_EQ(after.tables.Text(OperandAt(after, foreign.procedure + 22)), kProcedureText);
  EXPECT_EQ(after.tables.Word(OperandAt(after, foreign.procedure + 4)), 7);
  bool follows = OperandAt(before, foreign.procedure + 22) > text_at;
  EXPECT_EQ(OperandAt(after, foreign.procedure + 22), OperandAt(before, foreign.procedure + 22) + (follows ? grown : 0));
}

// A job whose nodes have no names has no name table; its nodes come back
// under names of the source's own, each with `name ""`.
TEST(ForeignJobWithoutNames, ComesBackExactly) {
  Variant variant = kVariants[0];
  variant.names = false;
  ForeignFile foreign = MakeForeignJob(variant);
  ASSERT_TRUE(CheckJobFile(foreign.bytes).problems.empty());
  Decompiled decompiled = DecompileJob(foreign.bytes, "FOREIGN.EXE");
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  EXPECT_EQ(decompiled.source.find("  image\n"), std::string::npos) << decompiled.source;
  EXPECT_NE(decompiled.source.find("node 1 node_1 menu {\n  name \"\"\n"), std::string::npos) << decompiled.source;
  std::string err;
  std::optional<BuiltJob> rebuilt = BuildJobFromSource("FOREIGN.job", decompiled.source, &err);
  ASSERT_TRUE(rebuilt.has_value()) << err;
  EXPECT_TRUE(rebuilt->bytes == foreign.bytes) << decompiled.source;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignJob, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jobgen

namespace terminal::testing {
namespace {

class ForeignJobSession : public PdtSession {};

// The changed job runs: its menu shows the longer text, its keyed link
// reaches the collect node's prompt, and the program's procedure shows
// its own text, which moved with the menu's.
TEST_F(ForeignJobSession, ALongerMenuTextShows) {
  jobgen::ForeignFile foreign = jobgen::MakeForeignJob(jobgen::kVariants[1]);
  jobgen::Decompiled decompiled = jobgen::DecompileJob(foreign.bytes, "FOREIGN.EXE");
  ASSERT_TRUE(decompiled.problems.empty()) << decompiled.problems.front();
  ASSERT_TRUE(WriteJob(jobgen::Lengthened(decompiled.source)));
  EXPECT_EQ(Run("expect 1 Count all\nkey 4\nexpect Counted!\nkey 5\nexpect 1 Count all\nkey 1\nexpect Code:\nquit\n",
                {"taskel.exe", "FOREIGN.EXE"}),
            0)
      << Read(disk_ / "stderr.txt");
}

}  // namespace
}  // namespace terminal::testing
