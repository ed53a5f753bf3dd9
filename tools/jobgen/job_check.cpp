/*
 * Reads a finished job file back and collects everything in it that departs from the expected
 * layout, together with a listing and the decoded tables. A file that cannot be split into its
 * parts yields just that one error. Otherwise the headers and stub are compared with fixed values,
 * the code is decoded, and the entry stub is followed to the job struct, whose addresses lead to
 * the tables. Each stage leaves its results in the shared JobTables for the next, so the order of
 * the stages matters. Most problems are noted without stopping, so one run can report several.
 */
#include "tools/jobgen/job_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/core/lib_catalogue.h"

namespace jobgen {
namespace {

constexpr uint8_t kDosStub[] = {0x0E, 0x1F, 0xBA, 0x3D, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xBA, 0x16,
                                0x00, 0xB8, 0x03, 0x4B, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
// Holds a NUL before the last character, so it must be compared by size with memcmp; a string
// comparison would stop at that NUL. The literal's own closing NUL is left out by the - 1.
constexpr char kLoadingText[] = "Loading...\r\n\0$";
constexpr uint8_t kTrampoline[] = {0xB9, 0x00, 0x00, 0x51, 0xB9, 0x00, 0x00, 0x51, 0xCB};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Good for one run: Run moves the problems and tables out into the report. The file is only
// viewed, so its bytes must outlive the checker.
class Checker {
 public:
  explicit Checker(std::span<const uint8_t> file) : file_(file) {}

  CheckReport Run();

 private:
  void Problem(std::string text) { problems_.push_back(std::move(text)); }
  void CheckHeaders();
  void CheckStub();
  void CheckCode();
  void ReadStruct();
  void ReadTables();
  void CheckProperties();
  bool AtInstruction(uint16_t offset) const;

  std::span<const uint8_t> file_;
  JobTables t_;
  std::vector<std::string> problems_;
};

// Binary search, which needs the instructions in rising order of offset. With instructions at
// 0x100 and 0x103, asking for 0x101 finds 0x103 and gives false, so an offset in the middle of an
// instruction does not count.
bool Checker::AtInstruction(uint16_t offset) const {
  const auto& list = t_.code.instructions;
  auto it = std::lower_bound(list.begin(), list.end(), offset,
                             [](const Instruction& i, uint16_t o) { return i.offset < o; });
  return it != list.end() && it->offset == offset;
}

void Checker::CheckHeaders() {
  const DosHeader& dos = t_.parts.dos;
  const JobHeader& h = t_.parts.header;
  // Both headers give the image size as the file length minus 5: a file of 4096 bytes must say
  // 4091.
  uint32_t expected_image = static_cast<uint32_t>(file_.size() - kImageSizeShortfall);
  if (dos.signature[0] != 'M' || dos.signature[1] != 'Z') Problem("no \"MZ\" signature");
  if (dos.ImageSize() != expected_image) {
    Problem("DOS header image size " + std::to_string(dos.ImageSize()) + " is not the file length minus 5 (" +
            std::to_string(expected_image) + ")");
  }
  if (dos.relocations != 0 || dos.relocation_table != 0) Problem("DOS header has relocations");
  if (dos.header_paragraphs != kCodeFileOffset / 16) Problem("DOS header size is not 3 paragraphs");
  if (dos.min_extra_paragraphs != dos.max_extra_paragraphs) Problem("DOS header extra paragraphs differ");
  if (dos.ip != 0 || dos.cs != 0 || dos.ss != 0 || dos.checksum != 0 || dos.overlay != 0) {
    Problem("DOS header IP, CS, SS, checksum or overlay is not 0");
  }
  // The stack grows down from SP, and SS is expected to be 0, so an SP inside the image would let
  // pushes overwrite the job.
  if (dos.sp <= expected_image) Problem("DOS header SP does not lie above the image");
  if (h.length != kJobHeaderSize) Problem("job header length byte is " + std::to_string(h.length) + ", not 15");
  if (h.image_size != expected_image) Problem("job header image size does not match the file length");
  // The gap is indexed without a bounds test; Run comes here only after ParseJobFile has accepted
  // the file.
  for (uint32_t at = kJobHeaderOffset + kJobHeaderSize; at < kCodeFileOffset; ++at) {
    if (file_[at] != 0) Problem("byte " + std::to_string(at) + " between the job header and the code is not 0");
  }
  if (t_.parts.trailing != 0) Problem(std::to_string(t_.parts.trailing) + " bytes follow the job data");
  if (h.data_base != kJobDataBase) Problem("data base " + Hex(h.data_base) + " is not " + Hex(kJobDataBase));
  if (h.data_size > kJobDataAreaSize) Problem("data size " + std::to_string(h.data_size) + " is above 10240");
  if (h.data_size < h.data_length) Problem("data size is less than the data length");
  // Start and length are tested as a sum, since each may be in range alone: 10000 + 300 ends
  // beyond 10240.
  if (uint32_t{h.clear_start} + h.clear_length > kJobDataAreaSize) Problem("the part to clear leaves the job data area");
  if (h.code_length < kProcedures) Problem("code block of " + std::to_string(h.code_length) + " bytes has no procedures");
}

void Checker::CheckStub() {
  const std::vector<uint8_t>& code = t_.parts.code;
  // The fixed offsets below need a block that reaches kProcedures. CheckHeaders reports a shorter
  // code length, so nothing is added here.
  if (code.size() < kProcedures) return;
  if (!std::equal(std::begin(kDosStub), std::end(kDosStub), code.begin())) Problem("the DOS stub bytes differ");
  std::string command(code.begin() + kStubCommandText, code.begin() + kStubCommandText + kStubCommandTextSize);
  // The field has a fixed size and the text ends at its first NUL. Without one, find gives npos
  // and the whole field is kept.
  command = command.substr(0, command.find('\0'));
  if (!command.starts_with("taskel.exe ") || !command.ends_with(" /lw /ff")) {
    Problem("stub command text " + QuoteText(command) + " is not \"taskel.exe NAME /lw /ff\"");
  }
  if (std::memcmp(code.data() + kStubLoadingText, kLoadingText, sizeof kLoadingText - 1) != 0) {
    Problem("the stub's \"Loading...\" text differs");
  }
  // The two bytes between the call and the ret are the displacement, which differs from job to
  // job; ReadStruct follows it.
  if (code[kEntryStub] != 0xE8 || code[kEntryStub + 3] != 0xC3) Problem("the entry stub is not a near call and ret");
  if (!std::equal(std::begin(kTrampoline), std::end(kTrampoline), code.begin() + kReturnTrampoline)) {
    Problem("the return trampoline differs");
  }
}

void Checker::CheckCode() {
  const std::vector<uint8_t>& code = t_.parts.code;
  if (code.size() < kProcedures) return;
  t_.code = DecodeJobCode(code, kEntryStub);
  if (t_.code.bad_offset) {
    uint16_t at = *t_.code.bad_offset;
    std::string bytes;
    for (size_t i = at; i < code.size() && i < size_t{at} + 4; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", code[i]);
      bytes += b;
    }
    Problem("code offset " + Hex(at) + ":" + bytes + " is no job code form");
  }
  const auto& list = t_.code.instructions;
  for (size_t i = 0; i < list.size(); ++i) {
    const Instruction& in = list[i];
    if (in.form == Form::kJeRel8 || in.form == Form::kJneRel8) {
      // The bound on i + 3 comes first, so a jump near the end of the code counts as lacking its
      // nops instead of reading past the list.
      bool nops = i + 3 < list.size() && list[i + 1].form == Form::kNop && list[i + 2].form == Form::kNop &&
                  list[i + 3].form == Form::kNop;
      if (!nops) Problem("conditional jump at " + Hex(in.offset) + " is not followed by three nops");
    }
    if ((in.form == Form::kJeRel8 || in.form == Form::kJneRel8 || in.form == Form::kJmpRel16 ||
         in.form == Form::kCallRel16) && !AtInstruction(in.target)) {
      Problem("jump at " + Hex(in.offset) + " to " + Hex(in.target) + " does not reach an instruction");
    }
    if (in.form == Form::kInt60 || in.form == Form::kInt61 || in.form == Form::kInt62) {
      // The function number is known only when the instruction just before loads it into AX as a
      // constant; other calls are passed over.
      if (i == 0 || list[i - 1].form != Form::kMovAxI16) continue;
      // Maps the form to its interrupt by distance, so kInt60, kInt61 and kInt62 must stay
      // consecutive: kInt61 gives 0x60 + 1.
      auto interrupt = static_cast<engine::LibInterrupt>(0x60 + static_cast<int>(in.form) - static_cast<int>(Form::kInt60));
      if (engine::FindLibFunction(interrupt, static_cast<uint16_t>(list[i - 1].immediate)) < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "lib function INT %02Xh %04X at 0x%04X is not in the catalogue",
                      static_cast<int>(interrupt), list[i - 1].immediate, in.offset);
        Problem(text);
      }
    }
  }
}

void Checker::ReadStruct() {
  const std::vector<uint8_t>& code = t_.parts.code;
  if (code.size() < kProcedures) return;
  // A near call counts its displacement from the next instruction, hence the + 3. The cast wraps
  // to 16 bits, so a displacement of 0xFFF0 leads 16 bytes back.
  uint16_t routine = static_cast<uint16_t>(kEntryStub + 3 + (code[kEntryStub + 1] | code[kEntryStub + 2] << 8));
  t_.struct_routine = routine;
  const auto& list = t_.code.instructions;
  auto at = std::find_if(list.begin(), list.end(), [routine](const Instruction& i) { return i.offset == routine; });
  if (at == list.end() || at->form != Form::kMovAxI16 || at + 1 == list.end() || (at + 1)->form != Form::kRet) {
    Problem("the entry stub's routine at " + Hex(routine) + " is not \"mov ax, STRUCT; ret\"");
    return;
  }
  t_.struct_address = static_cast<uint16_t>(at->immediate);
  if (!t_.InData(t_.struct_address, kStructSize)) {
    Problem("the job struct at " + Hex(t_.struct_address) + " does not lie inside the job data");
    return;
  }
  // Set before the check word is tested: a wrong word is reported, but the tables are still read.
  // Without this flag Run skips them.
  t_.struct_ok = true;
  if (t_.Word(t_.struct_address + kStructCheckWord) != kStructCheck) Problem("the struct's check word is not 0x3ABC");
}

void Checker::ReadTables() {
  uint32_t s = t_.struct_address;
  // Node type table.
  std::set<int> ids;
  uint32_t types = t_.Word(s + kStructNodeTypeTable);
  // Entries are an id and a type byte, ended by id 0. The InData test stops the walk when that end
  // is absent.
  for (uint32_t at = types;; at += 2) {
    if (!t_.InData(at, 2)) {
      Problem("the node type table runs out of the job data");
      break;
    }
    uint8_t id = t_.Byte(at);
    if (id == 0) break;
    uint8_t type = t_.Byte(at + 1);
    if (!ids.insert(id).second) Problem("node " + std::to_string(id) + " is in the node type table twice");
    if (type < 1 || type > 8) Problem("node " + std::to_string(id) + " has the unknown type " + std::to_string(type));
    t_.nodes.push_back({id, type, ""});
  }
  uint16_t highest = 0;
  for (const ListedNode& node : t_.nodes) highest = std::max<uint16_t>(highest, node.id);
  // Compared with the highest id, not the number of entries, because ids may have gaps: nodes 1
  // and 7 need a count of at least 7.
  if (t_.Word(s + kStructNodeCount) < highest) Problem("the node count is below the highest node id");
  // Link table.
  uint32_t links = t_.Word(s + kStructLinkTable);
  for (uint32_t at = links;; at += kLinkRecordSize) {
    if (!t_.InData(at, kLinkRecordSize)) {
      Problem("the link table runs out of the job data");
      break;
    }
    LinkRecord link{t_.Byte(at), t_.Byte(at + 1), t_.Byte(at + 2), t_.Byte(at + 3), t_.Byte(at + 4), t_.Byte(at + 5)};
    if (link.number == 0) break;
    // Needs the ids gathered from the node type table above, so that table is read first. A link
    // that fails is reported and still kept, which keeps the count below comparable.
    if (!ids.count(link.from) || !ids.count(link.to)) {
      Problem("link " + std::to_string(link.number) + " joins a node that is not in the node type table");
    }
    t_.links.push_back(link);
  }
  if (t_.Word(s + kStructLinkCount) != t_.links.size()) Problem("the link count differs from the link table");
  // Property table.
  uint32_t properties = t_.Word(s + kStructPropertyTable);
  for (uint32_t at = properties;; at += 4) {
    if (!t_.InData(at, 4)) {
      Problem("the property table runs out of the job data");
      break;
    }
    uint16_t key = t_.Word(at);
    if (key == 0) break;
    // Splits the key back into its triple: 20037 / 4000 is type 5, the remaining 37 / 12 is id 3,
    // and 1 is left as the item.
    ListedProperty p{key, t_.Word(at + 2), key / 4000, key % 4000 / 12, key % 4000 % 12};
    // Goto keys have no id, and their item may exceed 11. Key 48132 splits into 12/11/0 but is
    // listed as 12/0/132.
    if (p.type == kKindGotoKeys) {
      p.id = 0;
      p.item = key - kKindGotoKeys * 4000;
    }
    t_.properties.push_back(p);
  }
  for (int slot = 0; slot < kMessageCount; ++slot) {
    if (!t_.Text(t_.Word(s + kStructMessages + 2 * slot))) Problem("message " + std::to_string(slot) + " is not a text in the job data");
  }
  uint16_t event = t_.Word(s + kStructEventProcedure);
  if (event < kProcedures || !AtInstruction(event)) Problem("the event procedure " + Hex(event) + " is not at an instruction");
}

void Checker::CheckProperties() {
  std::set<uint16_t> keys;
  for (const ListedProperty& p : t_.properties) {
    if (!keys.insert(p.key).second) Problem("property key " + std::to_string(p.key) + " is in the table twice");
    // Item 1 of a program node holds a code offset and must reach an instruction; the other
    // properties hold data addresses.
    if (p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) {
      if (p.value < kProcedures || !AtInstruction(p.value)) {
        Problem("program node " + std::to_string(p.id) + " enters the code at " + Hex(p.value) + ", no instruction");
      }
    } else if (!t_.InData(p.value)) {
      Problem("property " + std::to_string(p.key) + " points at " + Hex(p.value) + ", outside the job data");
    }
  }
  // Node names: name, TAB, id, 0x01 ... NUL.
  const ListedProperty* names = t_.FindProperty(kKindTables, 0, 1);
  if (names == nullptr) return;
  std::optional<std::string> text = t_.Text(names->value);
  if (!text) {
    Problem("the node name table runs out of the job data");
    return;
  }
  // For "Menu", TAB, 1, 0x01 the TAB is at 4, the id at 5, the mark at 6, and the next entry
  // starts at 7. Stepping over all three bytes matters for node 9, whose id byte is itself a TAB.
  for (size_t at = 0; at < text->size();) {
    size_t tab = text->find('\t', at);
    if (tab == std::string::npos || tab + 2 >= text->size() || (*text)[tab + 2] != '\x01') {
      Problem("the node name table is malformed at byte " + std::to_string(at));
      return;
    }
    uint8_t id = static_cast<uint8_t>((*text)[tab + 1]);
    auto node = std::find_if(t_.nodes.begin(), t_.nodes.end(), [id](const ListedNode& n) { return n.id == id; });
    if (node == t_.nodes.end()) {
      Problem("the node name table names node " + std::to_string(id) + ", which has no type");
    } else {
      node->name = text->substr(at, tab - at);
    }
    at = tab + 3;
  }
}

// CheckCode must come before ReadStruct and the table checks, which look up decoded instructions.
// The listing is made before the tables are moved into the report.
CheckReport Checker::Run() {
  CheckReport report;
  std::string err;
  std::optional<JobFileParts> parts = ParseJobFile(file_, &err);
  if (!parts) {
    report.problems.push_back(err);
    return report;
  }
  t_.parts = std::move(*parts);
  t_.file_size = file_.size();
  CheckHeaders();
  CheckStub();
  CheckCode();
  ReadStruct();
  if (t_.struct_ok) {
    ReadTables();
    CheckProperties();
  }
  report.listing = ListJob(t_);
  report.problems = std::move(problems_);
  report.tables = std::move(t_);
  return report;
}

}  // namespace

bool JobTables::InData(uint32_t address, uint32_t length) const {
  // The base is tested first, so the unsigned subtraction cannot wrap. With 100 bytes of data, a
  // word at offset 98 fits and one at 99 does not.
  return address >= kJobDataBase && address - kJobDataBase + length <= parts.data.size();
}

// Outside the data this gives 0, which the table walks and Text also take as an end mark.
uint8_t JobTables::Byte(uint32_t address) const { return InData(address) ? parts.data[address - kJobDataBase] : 0; }

uint16_t JobTables::Word(uint32_t address) const {
  return static_cast<uint16_t>(Byte(address) | Byte(address + 1) << 8);
}

// Gives nothing when the address is outside or no NUL follows before the data ends. An empty text
// is a valid result and differs from that.
std::optional<std::string> JobTables::Text(uint32_t address) const {
  if (!InData(address)) return std::nullopt;
  std::string text;
  for (uint32_t at = address; InData(at); ++at) {
    if (Byte(at) == 0) return text;
    text += static_cast<char>(Byte(at));
  }
  return std::nullopt;
}

// Returns the first entry with the key, or null. The pointer leads into properties and lasts only
// as long as that list is unchanged.
const ListedProperty* JobTables::FindProperty(int type, int id, int item) const {
  uint16_t key = MakePropertyKey(type, id, item);
  for (const ListedProperty& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

std::string JobTables::NodeName(int id) const {
  for (const ListedNode& node : nodes) {
    // A node without a table name shows as "#4"; an id missing from the node type table shows as
    // "#4?".
    if (node.id == id) return node.name.empty() ? std::string("#").append(std::to_string(id)) : node.name;
  }
  return std::string("#").append(std::to_string(id)).append("?");
}

CheckReport CheckJobFile(std::span<const uint8_t> file) { return Checker(file).Run(); }

}  // namespace jobgen
