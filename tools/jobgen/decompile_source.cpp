// The declarations of a job file: the job block, variables, nodes with their
// items and settings by name, links, goto keys, records and the code in the
// assembly form. Either for jobgen's own layout of the job data (where the
// file strays from it the source does not rebuild it), or, placed, for the
// file's own order, with the pieces they make for the layout block
// (decompile_layout.cpp).
#include <algorithm>

#include "engine/core/file_node_settings.h"
#include "tools/jobgen/decompiler_internal.h"
#include "tools/jobgen/job_data.h"
#include "tools/jobgen/settings_fields.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen::decompile {
namespace {

using namespace engine::file_node_settings;

// Writes the tables and code of a job file as jobgen source. SourceWriter::Write runs its steps in
// a fixed order, because they build on members filled earlier: node names, messages, data pieces,
// variables, code blocks, then nodes, links, records and the job block. `starts_` gives the data
// pieces their ends, and `taken_` tracks the properties that a declaration covers, so that the job
// block can write the others as raw lines. A step that cannot express what it finds returns false,
// and then no source is made. In placed mode the writer also collects the tagged pieces for the
// layout block.
constexpr std::string_view kNodeTypeNames[] = {"", "menu", "collect", "math", "upload", "erase", "program", "edit", "run_job"};
// Has to equal the parser's table byte for byte, or `symbology standard` would rebuild other pairs
// than the job holds.
constexpr uint8_t kStandardSymbologies[] = {3, 9, 5, 1, 8, 13, 1, 5, 6, 1, 19, 13, 20, 5, 2, 1, 17, 13, 18, 13};
// Has to equal the width to which the parser pads a bound, since NodeItem looks for the tab at
// this index.
constexpr size_t kRangeBound = 16;
// Records share their kind with the tables. Id 0 holds the node name table, the record index and
// the default record as items 1, 2 and 3; any other id is a record.
constexpr uint16_t kRecordKinds = kKindTables;

// The forms with a 16-bit address among their operands. The search for variables looks at
// `address` in these instructions alone.
bool HasA16(Form form) {
  Operands operands = GetForm(form).operands;
  return operands == Operands::kA16 || operands == Operands::kA16I16 || operands == Operands::kA16I8;
}

// Reads a little-endian number: the bytes 34 12 with width 2 give 0x1234. The caller must know
// that `at + width` lies within the bytes, and four is the widest that fits the result. The cast
// to uint8_t keeps a byte above 0x7F from being sign-extended.
uint32_t Get(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

std::string ByteList(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : ", ") + Hex2(static_cast<uint8_t>(bytes[i]));
  return out;
}

// Serves a single Write, because the steps append to the members. The job is held by reference and
// must outlive the writer. The accessors have their full contents once Write has succeeded.
class SourceWriter {
 public:
  // `placed`: the job data in the file's own order, for a layout block.
  SourceWriter(const JobView& job, bool placed) : job_(job), t_(job.t), placed_(placed) {}
  std::optional<std::string> Write(const std::string& overlays);
  // The pieces that the source declares, by address, with their tags.
  const std::map<uint16_t, std::string>& placed_pieces() const { return placed_pieces_; }
  // The properties whose data is another piece's, by their tags: the tag, the other's.
  const std::vector<std::pair<std::string, std::string>>& shared_pieces() const { return shared_pieces_; }
  const std::map<int, std::string>& source_names() const { return source_names_; }

 private:
  bool Messages();
  bool FindPieces();
  bool Variables();
  bool PlacedVariables();
  // The bytes of a piece that the file's own order puts at `address`.
  size_t PieceSize(uint16_t address) const;
  // Names the variables and code texts at `var_starts` (in `uses`, the code's
  // addresses) up to `end`.
  void DeclareVariables(std::set<uint16_t> var_starts, uint16_t end, const std::map<uint16_t, std::vector<Form>>& forms);
  // In the file's own order, the first `n` bytes of a piece (more may
  // follow it that no declaration sets); else the piece as it is.
  std::string_view Head(std::string_view bytes, size_t n) const {
    return placed_ && bytes.size() > n ? bytes.substr(0, n) : bytes;
  }
  // In the file's own order, a piece up to its first NUL, with it.
  std::string_view ThroughNul(std::string_view bytes) const {
    size_t nul = bytes.find('\0');
    return placed_ && nul != std::string_view::npos ? bytes.substr(0, nul + 1) : bytes;
  }
  bool Code();
  bool Nodes();
  bool NodeItem(const ListedNode& node, const ListedProperty& p, std::string* line);
  bool Settings(const ListedNode& node, const ListedProperty& p, std::string* out);
  bool Links();
  bool Records();
  bool JobBlock();
  // A property's data, from its value to the next piece.
  std::string_view Extent(uint16_t address) const;
  // `text "..."` content of a piece that is one text and its NUL.
  std::optional<std::string> TextOf(uint16_t address) const;
  std::string ValueOf(const ListedProperty& p) const;  // text, bytes or word
  // Tells whether the bytes at the property's value may be shown as its content. That holds for
  // the first property at an address and for a recorded sharer, provided the value lies in the job
  // data; otherwise the value is written as a plain word.
  bool Owns(const ListedProperty& p) const {
    auto it = owner_.find(p.value);
    return ((it != owner_.end() && it->second == &p) || sharers_.count(&p)) && t_.InData(p.value);
  }
  // The name the source calls node `id` by, "" for none.
  std::string NodeName(int id) const;
  // Names the nodes: by the name table where it gives a name jobgen takes,
  // else by a name of the source's own with the table's text in `name`.
  void NameNodes();
  const ListedProperty* Take(int type, int id, int item);
  AddressText Symbol(uint16_t address) const;

  const JobView& job_;
  const JobTables& t_;
  const bool placed_;
  std::map<uint16_t, std::string> placed_pieces_;
  std::map<int, std::string> source_names_;  // by node id
  std::map<int, std::string> table_names_;   // the name table's text, where the source's name is not it
  std::string entry_name_;     // the struct routine's block, when placed
  std::string event_routine_;  // the event field's label or number, when no event block has it
  // The variable area in jobgen's own layout: it begins where the messages end, the code's texts
  // start at `texts_start_`, and the first table or property data lies at `first_piece_`. Placed
  // mode sets only `texts_start_`.
  uint16_t msg_end_ = 0, texts_start_ = 0, first_piece_ = 0;
  std::array<std::string, kMessageCount> message_texts_;
  // The addresses where a piece of data begins. Extent ends a piece at the next of them, so an
  // address left out makes the piece before it look longer.
  std::set<uint16_t> starts_;
  std::map<uint16_t, const ListedProperty*> owner_;  // the first property that points at an address
  std::set<const ListedProperty*> sharers_;          // placed: the others that point at a message or value
  std::vector<std::pair<std::string, std::string>> shared_pieces_;
  // The properties already covered by a declaration. JobBlock writes a `property` line for
  // whatever is not in here, so a step that handles a property has to add it, or it would appear
  // twice.
  std::set<const ListedProperty*> taken_;
  // Texts that the code uses by address. Symbol puts them as quoted text straight into the
  // instruction, so they get no `var` line.
  std::map<uint16_t, std::string> code_texts_;
  struct Variable {
    uint16_t address, size;
    std::string name;
  };
  std::vector<Variable> variables_;
  // Set by Code and read by NodeItem, which needs the block names for `procedure` lines.
  std::vector<CodeBlock> blocks_;
  std::string job_block_, vars_, nodes_, links_, records_, code_;
};

std::string SourceWriter::NodeName(int id) const {
  auto it = source_names_.find(id);
  return it == source_names_.end() ? "" : it->second;
}

// Gives the nodes distinct identifiers. Two nodes called Count become Count and Count_2, and node
// 5 without a name becomes node_5. Where the result differs from the table's text, that text is
// kept for a `name` line.
void SourceWriter::NameNodes() {
  std::set<std::string> used;
  for (const ListedNode& node : t_.nodes) {
    const std::string& raw = node.name;
    std::string base = raw.empty() ? "node_" + std::to_string(node.id) : IsIdentifier(raw) ? raw : Identifier(raw);
    std::string name = base;
    for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n);
    used.insert(name);
    source_names_[node.id] = name;
    // The table's text as it stands where the source's name is not it, or
    // where jobgen would refuse it as the end of an earlier node's name.
    bool ends_earlier = false;
    for (const ListedNode& other : t_.nodes) {
      // Only nodes ahead of this one matter. After a node called BigMenu, a node called Menu gets
      // a `name` line although its identifier is the same text.
      if (&other == &node) break;
      ends_earlier = ends_earlier || (other.name.size() > raw.size() && other.name.ends_with(raw));
    }
    if (name != raw || ends_earlier) table_names_[node.id] = raw;
  }
}

// Claims a property for one declaration. Null means that there is none or that another step
// already has it, so code that merely wants to look has to use FindProperty.
const ListedProperty* SourceWriter::Take(int type, int id, int item) {
  const ListedProperty* p = t_.FindProperty(type, id, item);
  if (p == nullptr || taken_.count(p)) return nullptr;
  taken_.insert(p);
  return p;
}

// The file stores no length for a piece, so it runs to the next known start or to the end of the
// data. With starts at 0x200 and 0x208, 0x200 has 8 bytes and 0x204 has 4. The result depends on
// `starts_` and can shrink when a later step adds an address.
std::string_view SourceWriter::Extent(uint16_t address) const {
  auto next = starts_.upper_bound(address);
  uint32_t end = next == starts_.end() ? job_.DataEnd() : *next;
  return job_.DataBytes(address, end - address);
}

std::optional<std::string> SourceWriter::TextOf(uint16_t address) const {
  // The bytes A, NUL, B, NUL read as \"A\" in placed mode, where the rest is left to the layout
  // block. In the other mode they are one text of three characters, since the whole piece has to
  // be accounted for.
  std::string_view bytes = ThroughNul(Extent(address));
  if (bytes.empty() || bytes.back() != 0) return std::nullopt;
  return QuoteText(bytes.substr(0, bytes.size() - 1), job_.charset);
}

// A text of several lines as one quoted piece a line, as a screen reads.
std::string Lines(std::string_view bytes, std::string_view charset, size_t indent) {
  std::string out;
  // The second condition lets an empty text through once, so that it still yields a pair of
  // quotes. A newline stays at the end of its own piece: a menu of two lines gives two quoted
  // pieces, the second on an indented line.
  for (size_t at = 0; at < bytes.size() || out.empty();) {
    size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string piece = QuoteText(bytes.substr(at, end - at), charset);
    out += (out.empty() ? "" : "\n" + std::string(indent, ' ')) + piece;
    at = end;
  }
  return out;
}

std::string SourceWriter::ValueOf(const ListedProperty& p) const {
  // Item 1 of a program node is a code offset, not an address in the data, so looking up bytes
  // there would show something unrelated.
  if ((p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) || !Owns(p)) return "word " + Hex4(p.value);
  if (std::optional<std::string> text = TextOf(p.value)) return "text " + *text;
  return "bytes " + ByteList(Extent(p.value));
}

bool SourceWriter::Messages() {
  uint32_t s = t_.struct_address;
  if (placed_) {
    // Here the texts may lie anywhere and in any order. Their addresses go into `placed_pieces_`
    // before FindPieces runs, which relies on that to notice properties and tables at a message's
    // address.
    for (int slot = 0; slot < kMessageCount; ++slot) {
      uint16_t address = t_.Word(s + kStructMessages + 2 * slot);
      std::optional<std::string> text = job_.TextAt(address);
      if (!text) return false;
      // A slot that shares another's text lies at it.
      auto [piece, fresh] = placed_pieces_.emplace(address, MessageTag(slot));
      if (!fresh) shared_pieces_.emplace_back(MessageTag(slot), piece->second);
      message_texts_[static_cast<size_t>(slot)] = *text;
    }
    return true;
  }
  uint32_t at = kJobDataBase;
  // jobgen's own layout has the messages from the highest slot down to 0, back to back from the
  // base. If the last text has 5 characters, it takes 6 bytes and the slot before it must point at
  // kJobDataBase + 6. Any other arrangement makes this form of the source impossible.
  for (int slot = kMessageCount - 1; slot >= 0; --slot) {
    if (t_.Word(s + kStructMessages + 2 * slot) != at) return false;
    std::optional<std::string> text = job_.TextAt(at);
    if (!text) return false;
    message_texts_[static_cast<size_t>(slot)] = *text;
    at += static_cast<uint32_t>(text->size() + 1);
  }
  msg_end_ = static_cast<uint16_t>(at);
  return true;
}

bool SourceWriter::FindPieces() {
  uint32_t s = t_.struct_address;
  for (int slot = 0; slot < kMessageCount; ++slot) starts_.insert(t_.Word(s + kStructMessages + 2 * slot));
  for (uint16_t field : {kStructNodeList, kStructNodeTypeTable, kStructLinkTable, kStructPropertyTable}) {
    starts_.insert(t_.Word(s + field));
  }
  starts_.insert(static_cast<uint16_t>(s));
  if (placed_) {
    // The tables, then each property's data where no table or message and
    // no property before it lies; a property that shares a message's or an
    // earlier property's data lies at it in the layout block.
    const std::pair<uint16_t, const char*> tables[] = {{t_.Word(s + kStructNodeList), "node_list"},
                                                       {t_.Word(s + kStructNodeTypeTable), "node_types"},
                                                       {t_.Word(s + kStructLinkTable), "links"},
                                                       {t_.Word(s + kStructPropertyTable), "properties"},
                                                       {static_cast<uint16_t>(s), "struct"}};
    // Two tables at one address, or a table at a message, cannot both have a tag, so the source is
    // given up.
    for (const auto& [address, tag] : tables) {
      if (!placed_pieces_.emplace(address, tag).second) return false;
    }
    // No name table: no node has a name.
    const ListedProperty* names = t_.FindProperty(kKindTables, 0, 1);
    if (names != nullptr && (!t_.InData(names->value) || !placed_pieces_.emplace(names->value, "node_names").second)) {
      return false;
    }
    if (names != nullptr) starts_.insert(names->value);
    for (const ListedProperty& p : t_.properties) {
      // Skipped are procedures, whose value is a code offset, the name table, which has its tag
      // already, and values outside the data, which are written as words.
      if ((p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) || &p == names || !t_.InData(p.value)) continue;
      auto [piece, fresh] = placed_pieces_.emplace(p.value, ValueTag(p.type, p.id, p.item));
      if (!fresh) {
        // Data that a property shares with a message or a property before
        // it: its declaration gives the same bytes, the layout one place.
        if (piece->second.starts_with("value ") || piece->second.starts_with("message ")) {
          sharers_.insert(&p);
          shared_pieces_.emplace_back(ValueTag(p.type, p.id, p.item), piece->second);
        }
        continue;
      }
      starts_.insert(p.value);
      owner_.emplace(p.value, &p);
    }
    return true;
  }
  for (const ListedProperty& p : t_.properties) {
    if (p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) continue;
    starts_.insert(p.value);
    // The first property at an address becomes its owner, because emplace keeps an existing entry.
    // A later one with the same value is no owner in this mode and is written as a word.
    owner_.emplace(p.value, &p);
  }
  // What lies between the messages and this address is left for Variables to explain.
  auto first = starts_.lower_bound(msg_end_);
  first_piece_ = first == starts_.end() ? job_.DataEnd() : *first;
  return true;
}

// The part between the messages and the first property: the variables, four
// bytes of scratch, then the texts that the code uses, in the order of
// their first use.
bool SourceWriter::Variables() {
  std::vector<uint16_t> uses;
  std::map<uint16_t, std::vector<Form>> forms;
  for (const Instruction& in : t_.code.instructions) {
    if (in.offset < kProcedures || !HasA16(in.form)) continue;
    if (in.address < msg_end_ || in.address >= first_piece_) continue;
    // The list keeps the order of first use without repeats. The chain test below depends on that
    // order, so it must not be sorted; `candidates` is a sorted copy.
    if (std::find(uses.begin(), uses.end(), in.address) == uses.end()) uses.push_back(in.address);
    forms[in.address].push_back(in.form);
  }
  std::vector<uint16_t> candidates(uses.begin(), uses.end());
  // Covers code that uses no texts: with this candidate no use lies at or above the start, and the
  // chain is complete at once.
  candidates.push_back(first_piece_);
  std::sort(candidates.begin(), candidates.end());
  std::optional<uint16_t> texts;
  for (uint16_t s : candidates) {
    // Leaves room for the four scratch bytes between the messages and the texts.
    if (s < msg_end_ + 4) continue;
    uint32_t at = s;
    bool chain = true;
    // Uses at or above the candidate have to be texts that follow one another without a gap, in
    // order of first use, up to the first piece. From 0x120, texts of 3 and 5 characters need the
    // second at 0x124 and the first piece at 0x12A.
    for (uint16_t use : uses) {
      if (use < s) continue;
      std::optional<std::string> text = job_.TextAt(use);
      if (use != at || !text || use + text->size() + 1 > first_piece_) {
        chain = false;
        break;
      }
      code_texts_[use] = *text;
      at += static_cast<uint32_t>(text->size() + 1);
    }
    // The candidates are sorted, so the lowest start that fits wins and as many uses as possible
    // count as texts.
    if (chain && at == first_piece_) {
      texts = s;
      break;
    }
    // Drops the texts gathered for a candidate that failed; otherwise they would be mixed with
    // those of the next one.
    code_texts_.clear();
  }
  if (!texts) return false;
  texts_start_ = *texts;
  for (const auto& [address, text] : code_texts_) starts_.insert(address);
  uint16_t scratch = static_cast<uint16_t>(texts_start_ - 4);
  // The end of the messages is a start even if the code does not use it, so that unused bytes
  // there still belong to a variable and keep their place.
  std::set<uint16_t> var_starts = {msg_end_};
  for (uint16_t use : uses) {
    if (use >= msg_end_ && use < scratch) var_starts.insert(use);
  }
  var_starts.erase(scratch);
  // The scratch follows the messages directly, and there are no bytes left for a variable.
  if (msg_end_ == scratch) var_starts.clear();
  DeclareVariables(std::move(var_starts), scratch, forms);
  return true;
}

// The tables are sized from their entries plus a closing one: three nodes make 2 * (3 + 1) = 8
// bytes of node types. Texts end with their NUL. A value has no size of its own and reaches to the
// next start.
size_t SourceWriter::PieceSize(uint16_t address) const {
  auto it = placed_pieces_.find(address);
  std::string_view tag = it == placed_pieces_.end() ? std::string_view() : std::string_view(it->second);
  auto text = [&] { return job_.TextAt(address).value_or("").size() + 1; };
  if (tag == "struct") return kStructSize;
  if (tag == "node_types") return 2 * (t_.nodes.size() + 1);
  if (tag == "links") return kLinkRecordSize * (t_.links.size() + 1);
  if (tag == "properties") return 4 * (t_.properties.size() + 1);
  if (tag == "node_list" || tag == "node_names" || tag.starts_with("message ")) return text();
  return Extent(address).size();
}

// The addresses the code uses that lie in no piece of the file: a text
// with its NUL alone up to the next piece (or a byte before it that pads
// to an even address), whose address the code only takes, is a text of
// the code, written in its place; the others are variables.
bool SourceWriter::PlacedVariables() {
  texts_start_ = 4;  // no long_scratch
  std::map<uint16_t, std::vector<Form>> forms;
  std::set<uint16_t> uses;
  for (const Instruction& in : t_.code.instructions) {
    if (in.offset < kProcedures || !HasA16(in.form) || !t_.InData(in.address)) continue;
    uses.insert(in.address);
    forms[in.address].push_back(in.form);
  }
  // A use inside a piece keeps its address as a number.
  std::set<uint16_t> free;
  for (uint16_t use : uses) {
    auto piece = placed_pieces_.upper_bound(use);
    bool inside = false;
    if (piece != placed_pieces_.begin()) {
      auto before = std::prev(piece);
      inside = before->first == use || use < before->first + PieceSize(before->first);
    }
    if (!inside) free.insert(use);
  }
  // Has to wait until the uses have been tested against the pieces. PieceSize measures a value by
  // `starts_`, so a use inserted earlier would cut short the very value it lies in.
  for (uint16_t use : free) starts_.insert(use);
  std::set<std::string> texts;
  std::set<uint16_t> var_starts;
  for (uint16_t use : free) {
    std::string_view extent = Extent(use);
    std::optional<std::string> text = job_.TextAt(use);
    // A text is what the code takes the address of; what it reads or
    // writes is a variable.
    const std::vector<Form>& used_as = forms.at(use);
    bool address_only = std::all_of(used_as.begin(), used_as.end(),
                                    [](Form f) { return f == Form::kLeaAxA16 || f == Form::kLeaBxA16; });
    // The text may be followed by one byte that brings the next piece to an even address.
    size_t size = text ? text->size() + 1 : 0;
    // A text of 6 characters at 0x200 takes 7 bytes and ends at 0x207. One more byte before a
    // piece at 0x208 is accepted as padding, two are not.
    bool fits = size == extent.size() || (size + 1 == extent.size() && (use + size) % 2 == 1);
    // The tag is made from the text, so a second copy at another address would get the same tag.
    // The failed insert turns that copy into a variable.
    if (address_only && text && fits && texts.insert(*text).second) {
      code_texts_[use] = *text;
      placed_pieces_[use] = TextTag(*text);
    } else {
      var_starts.insert(use);
    }
  }
  DeclareVariables(var_starts, job_.DataEnd(), forms);
  for (const Variable& v : variables_) placed_pieces_[v.address] = VariableTag(v.name);
  return true;
}

// Takes the starts by value because it merges and splits them. Afterwards a variable reaches to
// the next start, the next piece or `end`, whichever comes first.
void SourceWriter::DeclareVariables(std::set<uint16_t> var_starts, uint16_t end,
                                    const std::map<uint16_t, std::vector<Form>>& forms) {
  auto next_start = [&](uint16_t address) -> uint16_t {
    auto next = starts_.upper_bound(address);
    uint16_t limit = next == starts_.end() ? job_.DataEnd() : *next;
    return std::min(limit, end);
  };
  // A long: its two halves, the upper one used only as DX or by a store.
  for (auto it = var_starts.begin(); it != var_starts.end();) {
    uint16_t low = *it;
    auto high = var_starts.find(static_cast<uint16_t>(low + 2));
    if (high != var_starts.end()) {
      auto after = std::next(high);
      uint32_t stop = after == var_starts.end() ? next_start(*high) : *after;
      auto used_at = forms.find(static_cast<uint16_t>(low + 2));
      // The upper half must have at least two bytes up to the next start. An address that no
      // instruction mentions also passes as an upper half.
      bool upper = stop >= low + 4u && (used_at == forms.end() ||
                                        std::all_of(used_at->second.begin(), used_at->second.end(), [](Form f) {
                                          return f == Form::kMovDxA16 || f == Form::kMovA16Dx || f == Form::kMovWordA16I16;
                                        }));
      if (upper) {
        var_starts.erase(high);
        if (placed_) starts_.erase(static_cast<uint16_t>(low + 2));
        // What follows the long is a variable of its own.
        if (stop > low + 4u) {
          // Starts at 0x200 and 0x202 with the next piece at 0x208 make a long of four bytes, and
          // the bytes from 0x204 become a variable of their own. The loop then comes to that new
          // start and tests it in the same way.
          var_starts.insert(static_cast<uint16_t>(low + 4));
          if (placed_) starts_.insert(static_cast<uint16_t>(low + 4));
        }
      }
    }
    ++it;
  }
  for (auto it = var_starts.begin(); it != var_starts.end(); ++it) {
    auto next = std::next(it);
    uint16_t stop = next == var_starts.end() ? next_start(*it) : std::min(*next, next_start(*it));
    Variable v{*it, static_cast<uint16_t>(stop - *it), "var_" + Hex4(*it).substr(2)};
    std::string_view bytes = job_.DataBytes(v.address, v.size);
    std::string line = "var " + v.name;
    // The size alone picks the type: two bytes are a word, four a long, and any other size is a
    // text of that many bytes. A zero value is left unsaid.
    if (v.size == 2 || v.size == 4) {
      line += v.size == 2 ? " word" : " long";
      uint32_t value = Get(bytes, 0, v.size);
      if (value != 0) line += " = " + std::to_string(value);
    } else {
      line += " text " + std::to_string(v.size);
      size_t nul = bytes.find('\0');
      std::string_view text = bytes.substr(0, nul);
      // An initial text is given only when nothing but zeros follows its first NUL. Ten bytes that
      // hold AB and eight zeros become `text 10` with \"AB\"; with other bytes behind the NUL the
      // line states the size alone.
      bool zeros = nul != std::string_view::npos &&
                   std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(nul), bytes.end(), [](char c) { return c == 0; });
      if (!text.empty() && zeros) line += " = " + QuoteText(text, job_.charset);
    }
    vars_ += line + "\n";
    variables_.push_back(std::move(v));
  }
}

// Turns an address in the code into source text, the first match winning: a variable, the scratch,
// a text, a tagged piece in placed mode, and at last the bare number. An address inside a variable
// is given by its distance, so 0x0202 in a four-byte variable at 0x0200 is var_0200+2.
AddressText SourceWriter::Symbol(uint16_t address) const {
  uint16_t scratch = static_cast<uint16_t>(texts_start_ - 4);
  for (const Variable& v : variables_) {
    if (address >= v.address && address < v.address + v.size) {
      return {address == v.address ? v.name : v.name + "+" + std::to_string(address - v.address), ""};
    }
  }
  if (address >= scratch && address < texts_start_) {
    return {address == scratch ? "long_scratch" : "long_scratch+" + std::to_string(address - scratch), ""};
  }
  // Found only by its first byte. An address in the middle of a text is not shown as that text.
  auto text = code_texts_.find(address);
  if (text != code_texts_.end()) return {QuoteText(text->second, job_.charset), ""};
  // In the file's own order, a piece by its tag, so that the address moves
  // with the piece.
  auto piece = placed_pieces_.upper_bound(address);
  if (placed_ && piece != placed_pieces_.begin()) {
    auto [start, tag] = *std::prev(piece);
    bool named = tag.starts_with("value ") || tag.starts_with("message ") ||
                 std::find(std::begin(kTableTags), std::end(kTableTags), tag) != std::end(kTableTags);
    if (named && address < start + PieceSize(start)) {
      return {address == start ? tag : tag + "+" + std::to_string(address - start), ""};
    }
  }
  return {Hex4(address), ""};
}

bool SourceWriter::Code() {
  const std::vector<uint8_t>& code = t_.parts.code;
  if (placed_) {
    // The code as it stands: the struct routine is one of its blocks.
    auto end = static_cast<uint16_t>(code.size());
    // The struct routine becomes a block with a name that the `entry` line refers to, so it has to
    // lie where blocks can start.
    if (t_.struct_routine < kProcedures || t_.struct_routine >= end) return false;
    blocks_ = SplitCode(job_, end, {{t_.struct_routine, "struct_routine"}});
    uint16_t event = t_.Word(t_.struct_address + kStructEventProcedure);
    for (const CodeBlock& block : blocks_) {
      if (block.start == t_.struct_routine) entry_name_ = block.name;
      // The event address may also be the struct routine or a program node's procedure. That block
      // keeps its own name, and JobBlock points to it with an `event_routine` line.
      if (block.start == event && !block.is_event) event_routine_ = block.name;
    }
    bool event_block = std::any_of(blocks_.begin(), blocks_.end(), [](const CodeBlock& b) { return b.is_event; });
    // No block starts at the event address, so the line gets the number itself.
    if (!event_block && event_routine_.empty()) event_routine_ = Hex4(event);
    code_ = AssemblySource(job_, blocks_, [this](uint16_t address) { return Symbol(address); },
                           static_cast<uint16_t>(t_.struct_address));
    return true;
  }
  // jobgen ends the code with the struct routine: mov ax, STRUCT; ret.
  if (code.size() < kProcedures + 4 || t_.struct_routine != code.size() - 4) return false;
  uint16_t event = t_.Word(t_.struct_address + kStructEventProcedure);
  // The code is split only up to the struct routine. jobgen adds that routine itself, and listing
  // it here would give the rebuilt job two.
  blocks_ = SplitCode(job_, t_.struct_routine, {});
  bool event_block = std::any_of(blocks_.begin(), blocks_.end(), [](const CodeBlock& b) { return b.is_event; });
  if (!event_block || event >= t_.struct_routine) return false;
  for (const CodeBlock& block : blocks_) {
    if (block.is_event && block.start != event) return false;
  }
  code_ = AssemblySource(job_, blocks_, [this](uint16_t address) { return Symbol(address); });
  return true;
}

bool SourceWriter::Settings(const ListedNode& node, const ListedProperty& p, std::string* out) {
  std::string_view bytes = Head(Extent(p.value), kSettingsSize);
  // Without placed mode the piece must be exactly one settings block. In placed mode Head cuts off
  // what follows, so here only a piece that is too short fails.
  if (bytes.size() != kSettingsSize) return false;
  SettingsRecord record = node.type == static_cast<int>(NodeType::kCollect) ? SettingsRecord::kCollect : SettingsRecord::kMath;
  *out += "  settings {\n";
  for (const SettingsField& field : SettingsFields(record)) {
    uint32_t value = Get(bytes, field.offset, field.width);
    bool match = field.name == "match_position";
    // A field at its default is left out. That is 0 except for match_position, whose default is
    // 0xFFFFFFFF; a 0 there is a real setting and has to be written.
    if ((value == 0 && !match) || (match && value == 0xFFFFFFFFu)) continue;
    std::string shown;
    switch (field.kind) {
      // The low byte comes first: 0x0301 is written as `1, 3`.
      case FieldKind::kPair: shown = std::to_string(value & 0xFF) + ", " + std::to_string(value >> 8); break;
      case FieldKind::kChar:
        // A quote, a backslash or a character outside printable ASCII is written as its number
        // instead of between quotes.
        shown = value >= ' ' && value < 0x7F && value != '\'' && value != '\\' ? std::string("'") + static_cast<char>(value) + "'"
                                                                               : std::to_string(value);
        break;
      case FieldKind::kEnum: {
        // The number stands unless a name matches, so a value that has no name is still kept.
        shown = std::to_string(value);
        for (const NamedValue& n : field.names) {
          if (n.value == value) shown = std::string(n.name);
        }
        break;
      }
      case FieldKind::kFlags: {
        uint32_t rest = value;
        for (const NamedValue& n : field.names) {
          // For flags the named value is a bit number, not a mask: 5 stands for 0x20. Bits without
          // a name are gathered in `rest` and added as one hex number.
          if (value & (1u << n.value)) {
            shown += (shown.empty() ? "" : ", ") + std::string(n.name);
            rest &= ~(1u << n.value);
          }
        }
        if (rest != 0) shown += (shown.empty() ? "" : ", ") + Hex4(rest);
        break;
      }
      case FieldKind::kNumber: shown = std::to_string(value); break;
      case FieldKind::kNodeRef: {
        std::string name = NodeName(static_cast<int>(value));
        if (name.empty() || value > 0xFF) continue;  // a data line gives the bytes
        shown = name;
        break;
      }
    }
    *out += "    " + std::string(field.name) + " " + shown + "\n";
  }
  *out += "  }\n";
  return true;
}

// Tries the named form of an item first and falls back to a raw `property` line when the bytes do
// not have the shape that the parser would make. It fails only where a name is needed and cannot
// be given: a program's procedure without a block, or an upload's record without a usable name.
bool SourceWriter::NodeItem(const ListedNode& node, const ListedProperty& p, std::string* line) {
  auto type = static_cast<NodeType>(node.type);
  // Both stay empty for a property that does not own its data. The named forms then do not match,
  // and the last line writes the value as a word.
  std::string_view bytes = Owns(p) ? Extent(p.value) : std::string_view();
  std::optional<std::string> text = Owns(p) ? TextOf(p.value) : std::nullopt;
  // A reference is two bytes, the node id and a 0. It is written by name only if the node exists
  // and the given bit is set in the settings, because the bytes alone could as well be a text of
  // one character.
  auto node_ref = [&](uint8_t flag_word_bit, size_t flag_offset, size_t flag_width) -> std::optional<std::string> {
    std::string_view id = Head(bytes, 2);
    if (id.size() != 2 || id[1] != 0) return std::nullopt;
    std::string name = NodeName(static_cast<uint8_t>(id[0]));
    const ListedProperty* settings = t_.FindProperty(node.type, node.id, 2);
    if (name.empty() || settings == nullptr) return std::nullopt;
    std::string_view s = job_.DataBytes(settings->value, kSettingsSize);
    if (s.size() != kSettingsSize || (Get(s, flag_offset, flag_width) & flag_word_bit) == 0) return std::nullopt;
    return "node " + name;
  };
  bool value_node = type == NodeType::kCollect || type == NodeType::kMath;
  if (p.item == 1 && text && (type == NodeType::kMenu || value_node)) {
    std::string word = type == NodeType::kMenu ? "text " : "prompt ";
    // Later lines are indented by 2 plus the length of the word, which is 7 for a menu text, so
    // that their quotes stand under the first one.
    std::string_view shown = ThroughNul(bytes);
    *line = word + Lines(shown.substr(0, shown.size() - 1), job_.charset, 2 + word.size());
    return true;
  }
  if (p.item == 1 && text && (type == NodeType::kRunJob || type == NodeType::kEdit)) {
    *line = std::string(type == NodeType::kRunJob ? "job " : "file ") + *text;
    return true;
  }
  std::string_view head5 = Head(bytes, 5);
  if (type == NodeType::kMenu && p.item == 2 && head5.size() == 5 && head5.substr(1) == std::string_view("\0\0\0\0", 4)) {
    uint8_t flags = static_cast<uint8_t>(head5[0]);
    std::string words;
    for (auto [bit, name] : {std::pair<uint8_t, const char*>{0x01, "keep"}, {0x02, "no_clear"}, {0x04, "page0"}}) {
      if (flags & bit) words += (words.empty() ? "" : ", ") + std::string(name);
    }
    // Bits without a word are added as one number: 0x09 becomes `keep, 0x08`, which the parser ORs
    // back to 0x09.
    if (flags & ~0x07) words += (words.empty() ? "" : ", ") + Hex2(flags & ~0x07);
    *line = "screen " + (words.empty() ? std::string("0") : words);
    return true;
  }
  if (type == NodeType::kProgram && p.item == 1) {
    for (const CodeBlock& block : blocks_) {
      // The value must be the very start of a block. The event block is passed over because it has
      // no name to refer to.
      if (block.start == p.value && !block.is_event) {
        *line = "procedure " + block.name;
        return true;
      }
    }
    return false;
  }
  if (type == NodeType::kRunJob && p.item == 2 && text) {
    *line = "start " + *text;
    return true;
  }
  if (type == NodeType::kErase && p.item == 1 && Head(bytes, 1).size() == 1) {
    uint8_t mode = static_cast<uint8_t>(bytes[0]);
    *line = "mode " + (mode == kEraseAll ? std::string("all") : mode == kEraseLast ? std::string("last") : std::to_string(mode));
    return true;
  }
  if (type == NodeType::kErase && p.item == 2 && text) {
    *line = "file " + *text;
    return true;
  }
  if (type == NodeType::kEdit && p.item == 2 && Head(bytes, 4).size() == 4 && bytes[1] == 0) {
    uint32_t first = Get(bytes, kEditFirstRecord, 2);
    *line = "separator " + Hex2(static_cast<uint8_t>(bytes[0])) + " first_record " +
            (first == kEditFirstRecordLast ? std::string("last") : std::to_string(first));
    return true;
  }
  // Five bytes in the order send, record, end, speed, mode. A value without a word of its own is
  // written as a number.
  if (type == NodeType::kUpload && p.item == 1 && head5.size() == 5) {
    uint8_t send = static_cast<uint8_t>(bytes[0]), record = static_cast<uint8_t>(bytes[1]),
            end = static_cast<uint8_t>(bytes[2]), speed = static_cast<uint8_t>(bytes[3]), mode = static_cast<uint8_t>(bytes[4]);
    std::string record_name;
    // The source names the record, so its id is looked up through the record's name property. Id 0
    // means no record and leaves the word out.
    if (record != 0) {
      const ListedProperty* name = t_.FindProperty(kRecordKinds, record, 7);
      std::optional<std::string> found = name ? job_.TextAt(name->value) : std::nullopt;
      if (!found || !IsIdentifier(*found)) return false;
      record_name = *found;
    }
    *line = "send " + (send == kUploadSendFile ? std::string("file") : send == kUploadSendRecord ? std::string("record")
                       : send == 0 ? std::string("nothing") : std::to_string(send));
    if (!record_name.empty()) *line += " record " + record_name;
    *line += " end " + (end == 0 ? std::string("none") : Hex2(end));
    *line += " speed " + (speed == kUploadKeepPort ? std::string("keep") : Hex2(speed));
    *line += " mode " + (mode == 1 ? std::string("packet") : mode == 0 ? std::string("plain") : std::to_string(mode));
    return true;
  }
  // The shape is 16 characters, a tab, 16 characters and the NUL, 34 bytes in all. The blanks at
  // the end of a bound are dropped here, and the parser pads them on again.
  if (type == NodeType::kCollect && p.item == 8 && Head(bytes, 2 * kRangeBound + 2).size() == 2 * kRangeBound + 2 &&
      bytes[kRangeBound] == '\t' && bytes[2 * kRangeBound + 1] == 0) {
    auto bound = [](std::string_view b) {
      while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
      return b;
    };
    std::string_view low = bound(bytes.substr(0, kRangeBound)), high = bound(bytes.substr(kRangeBound + 1, kRangeBound));
    // A bound with a tab or NUL in it is not written as a range and goes on to the raw form.
    bool plain = low.find_first_of("\t") == std::string_view::npos && high.find_first_of("\t") == std::string_view::npos &&
                 low.find('\0') == std::string_view::npos && high.find('\0') == std::string_view::npos;
    if (plain) {
      *line = "range " + QuoteText(low, job_.charset) + ", " + QuoteText(high, job_.charset);
      return true;
    }
  }
  // The symbology pairs end at a code 0.
  std::string_view symbologies = bytes;
  // Steps over whole pairs, so only a code can end the list. In 3 9 5 0 0 the first 0 is the value
  // for code 5, and the second ends the list after five bytes.
  for (size_t i = 0; placed_ && i < bytes.size(); i += 2) {
    if (bytes[i] == 0) {
      symbologies = bytes.substr(0, i + 1);
      break;
    }
  }
  if (type == NodeType::kCollect && p.item == 9 && symbologies.size() % 2 == 1 && symbologies.back() == 0) {
    std::string_view pairs = symbologies.substr(0, symbologies.size() - 1);
    if (pairs == std::string_view(reinterpret_cast<const char*>(kStandardSymbologies), sizeof kStandardSymbologies)) {
      *line = "symbology standard";
      return true;
    }
    // The parser refuses a code of 0 and an empty list, so neither may be written as `symbology`;
    // they stay a raw property.
    bool codes = !pairs.empty();
    std::string list;
    for (size_t i = 0; i < pairs.size(); i += 2) {
      codes = codes && pairs[i] != 0;
      list += (i == 0 ? "" : ", ") + std::to_string(static_cast<uint8_t>(pairs[i])) + " " +
              std::to_string(static_cast<uint8_t>(pairs[i + 1]));
    }
    if (codes) {
      *line = "symbology " + list;
      return true;
    }
  }
  if (value_node && p.item == 4) {
    // Has to come before the text test: the id 65 and its 0 would otherwise read as the text
    // \"A\".
    if (std::optional<std::string> ref = node_ref(0x20, 0x1D, 2)) {
      *line = "initial " + *ref;
      return true;
    }
    if (text) {
      *line = "initial " + *text;
      return true;
    }
  }
  if (type == NodeType::kMath && (p.item == 5 || p.item == 6)) {
    // A node operand only where the settings say so: else jobgen would set the kind itself.
    std::string_view s = job_.DataBytes(t_.FindProperty(node.type, node.id, 2) ? t_.FindProperty(node.type, node.id, 2)->value : 0,
                                        kSettingsSize);
    // The settings hold the kind of item 5 at 0x12 and of item 6 at 0x14. Kind 2 goes with a node
    // id; with another kind the same two bytes are taken as text.
    size_t kind_at = p.item == 5 ? 0x12 : 0x14;
    const char* word = p.item == 5 ? "operand " : "compare_with ";
    if (Head(bytes, 2).size() == 2 && bytes[1] == 0 && s.size() == kSettingsSize && static_cast<uint8_t>(s[kind_at]) == 2 &&
        !NodeName(static_cast<uint8_t>(bytes[0])).empty()) {
      *line = word + std::string("node ") + NodeName(static_cast<uint8_t>(bytes[0]));
      return true;
    }
    if (text) {
      *line = word + *text;
      return true;
    }
  }
  if (type == NodeType::kCollect && text) {
    static constexpr const char* kWords[] = {nullptr, nullptr, nullptr, nullptr, nullptr, "picture", "lookup_file",
                                             "index_file", nullptr, nullptr, "default"};
    // The table is indexed by item number and ends at 10, so the bound has to be tested first.
    // Items that are handled above or have no word are null and go on to the raw line.
    if (p.item <= 10 && kWords[p.item] != nullptr) {
      *line = std::string(kWords[p.item]) + " " + *text;
      return true;
    }
  }
  *line = "property " + std::to_string(p.item) + " " + ValueOf(p);
  return true;
}

bool SourceWriter::Nodes() {
  for (const ListedNode& node : t_.nodes) {
    // The type is used as an index into kNodeTypeNames, where 1 to 8 are the named entries.
    if (node.type < 1 || node.type > 8) return false;
    auto type = static_cast<NodeType>(node.type);
    bool value_node = type == NodeType::kCollect || type == NodeType::kMath;
    std::vector<const ListedProperty*> items;
    for (const ListedProperty& p : t_.properties) {
      if (p.type == node.type && p.id == node.id && !taken_.count(&p)) items.push_back(&p);
    }
    // The property table may have the items in any order; in the source they stand by item number.
    // The test against `items.back()` below counts on it.
    std::sort(items.begin(), items.end(), [](const ListedProperty* a, const ListedProperty* b) { return a->item < b->item; });
    std::string body;
    bool has_settings = false, has_storage = false;
    for (const ListedProperty* p : items) {
      taken_.insert(p);
      if (value_node && p->item == 2) {
        if (!Owns(*p) || !Settings(node, *p, &body)) return false;
        has_settings = true;
        continue;
      }
      if (value_node && p->item == 3) {
        has_storage = true;  // laid out by jobgen from the data type
        continue;
      }
      std::string line;
      if (!NodeItem(node, *p, &line)) return false;
      // jobgen gives a menu without screen flags these bytes as its last item.
      if (line == "screen 0" && p == items.back()) continue;
      body += "  " + line + "\n";
    }
    // jobgen makes both items for a collect or math node, so a node that lacks one could not be
    // rebuilt as it is.
    if (value_node && (!has_settings || !has_storage)) return false;
    // This has to be said, since a menu without a `screen` line is given the five zero bytes.
    if (type == NodeType::kMenu && t_.FindProperty(node.type, node.id, 2) == nullptr) body += "  screen none\n";
    auto table_name = table_names_.find(node.id);
    if (table_name != table_names_.end()) body = "  name " + QuoteText(table_name->second, job_.charset) + "\n" + body;
    nodes_ += "node " + std::to_string(node.id) + " " + NodeName(node.id) + " " + std::string(kNodeTypeNames[node.type]);
    nodes_ += body.empty() ? "\n" : " {\n" + body + "}\n";
  }
  return true;
}

bool SourceWriter::Links() {
  for (const LinkRecord& link : t_.links) {
    std::string from = NodeName(link.from), to = NodeName(link.to);
    if (from.empty() || to.empty()) return false;
    std::string words;
    auto word = [&words](const std::string& w) { words += " " + w; };
    if (link.flags & 0x01) word("default");
    if (link.flags & 0x02) word("success");
    if (link.flags & 0x04) word("failure");
    // A link's key and text are its own only with the keyed flag; without
    // it they stay properties of the job block.
    bool keyed = (link.flags & 0x08) != 0;
    const ListedProperty* key = keyed ? Take(kKindLink, link.number, 1) : nullptr;
    const ListedProperty* text = keyed ? Take(kKindLink, link.number, 2) : nullptr;
    // The flag is set with neither a key nor a text of the link's own. `keyed` sets the bit
    // without adding a property.
    if (keyed && key == nullptr && text == nullptr) word("keyed");
    if (key) {
      // The key is a single byte. Without placed mode a longer piece fails here, because its other
      // bytes would be lost.
      if (!Owns(*key) || Head(Extent(key->value), 1).size() != 1) return false;
      word("key " + KeyName(static_cast<uint8_t>(Extent(key->value)[0])));
    }
    if (text) {
      std::optional<std::string> quoted = Owns(*text) ? TextOf(text->value) : std::nullopt;
      if (!quoted) return false;
      word("text " + *quoted);
    }
    if (link.flags & 0x10) word("condition");
    if (link.flags & 0x20) word("alarm");
    if (link.flags & 0x40) word("reset_repeat");
    // The record id and the flag belong together: `write` sets both. A record id without the flag
    // has no word in the source, so the branch below gives up.
    if (link.flags & 0x80) {
      const ListedProperty* name = t_.FindProperty(kRecordKinds, link.record_id, 7);
      std::optional<std::string> record = name && link.record_id != 0 ? job_.TextAt(name->value) : std::nullopt;
      if (!record || !IsIdentifier(*record)) return false;
      word("write " + *record);
    } else if (link.record_id != 0) {
      return false;
    }
    if (link.flags2 & 0x01) word("grants");
    // The bits besides `grants` go out as a number: 0x07 becomes `grants flags2 6`. A link with no
    // word at all gets `flags2 0`, because the parser insists on one.
    if ((link.flags2 & ~0x01) != 0 || words.empty()) word("flags2 " + std::to_string(link.flags2 & ~0x01));
    links_ += "link " + std::to_string(link.number) + " " + from + " -> " + to + words + "\n";
  }
  // The goto keys, in table order.
  for (const ListedProperty& p : t_.properties) {
    if (p.type != kKindGotoKeys || taken_.count(&p) || !Owns(p)) continue;
    std::string_view bytes = Head(Extent(p.value), 2);
    // The data is the key and a node id, and the key must repeat the item number, as the source
    // states it once. An entry that differs is no error; it stays for the job block as a raw
    // property.
    if (bytes.size() != 2 || static_cast<uint8_t>(bytes[0]) != p.item || p.item > 255) continue;
    std::string node = NodeName(static_cast<uint8_t>(bytes[1]));
    if (node.empty()) continue;
    taken_.insert(&p);
    links_ += "goto " + KeyName(static_cast<uint8_t>(p.item)) + " " + node + "\n";
  }
  return true;
}

bool SourceWriter::Records() {
  std::vector<int> ids;
  for (const ListedProperty& p : t_.properties) {
    // Lists the records by first appearance in the property table. Id 0 is left out because it
    // holds the tables.
    if (p.type == kRecordKinds && p.id != 0 && std::find(ids.begin(), ids.end(), p.id) == ids.end()) ids.push_back(p.id);
  }
  // jobgen writes the record index in the order of the records; in the
  // file's own order the records follow its index, as the property table's
  // order comes from the layout block.
  const ListedProperty* index = t_.FindProperty(kRecordKinds, 0, 2);
  std::optional<std::string> index_text = index ? job_.TextAt(index->value) : std::nullopt;
  if (placed_ && index_text) {
    auto position = [&](int r) {
      const ListedProperty* file = t_.FindProperty(kRecordKinds, r, 8);
      std::optional<std::string> name = file ? job_.TextAt(file->value) : std::nullopt;
      // An index entry is the file name between two 0x08 bytes, then the record id as one byte. A
      // record that is not found gets npos and sorts last, and the stable sort keeps such records
      // in table order.
      return name ? index_text->find("\x08" + *name + "\x08" + static_cast<char>(r)) : std::string::npos;
    };
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return position(a) < position(b); });
  }
  for (int r : ids) {
    const ListedProperty* items[10] = {};
    for (int item = 1; item <= 9; ++item) items[item] = t_.FindProperty(kRecordKinds, r, item);
    // These a record must have. The prefix and suffix, items 3 and 4, and the field names, item 6,
    // may be absent.
    for (int item : {1, 2, 5, 7, 8, 9}) {
      if (items[item] == nullptr || !Owns(*items[item])) return false;
    }
    if (items[6] != nullptr && !Owns(*items[6])) return false;  // the field names, which jobgen makes from the fields
    std::optional<std::string> name = job_.TextAt(items[7]->value), file = TextOf(items[8]->value);
    std::optional<std::string> record_separator = TextOf(items[1]->value), separator = TextOf(items[2]->value);
    std::string_view fields = ThroughNul(Extent(items[5]->value)), settings = Head(Extent(items[9]->value), 1);
    if (!name || !IsIdentifier(*name) || !file || !record_separator || !separator || settings.size() != 1 ||
        fields.empty() || fields.back() != 0) {
      return false;
    }
    std::string out = "record " + std::to_string(r) + " " + *name + " {\n  file " + *file + "\n";
    std::string list;
    // The field list is one node id per byte up to the NUL, and the record is refused if an id
    // belongs to no node.
    for (char id : fields.substr(0, fields.size() - 1)) {
      std::string field = NodeName(static_cast<uint8_t>(id));
      if (field.empty()) return false;
      list += (list.empty() ? "" : ", ") + field;
    }
    if (!list.empty()) out += "  fields " + list + "\n";
    // TextOf returns source text with its quotes, so the defaults are compared in that form too. A
    // record with the usual comma and newline gets neither line.
    if (*separator != "\",\"") out += "  separator " + *separator + "\n";
    if (*record_separator != "\"\\n\"") out += "  record_separator " + *record_separator + "\n";
    for (int item : {3, 4}) {
      if (items[item] == nullptr) continue;
      std::optional<std::string> frame = Owns(*items[item]) ? TextOf(items[item]->value) : std::nullopt;
      if (!frame) return false;
      out += std::string(item == 3 ? "  prefix " : "  suffix ") + *frame + "\n";
    }
    if (settings[0] != 0) out += "  settings " + std::to_string(static_cast<uint8_t>(settings[0])) + "\n";
    if (items[6] == nullptr) out += "  field_names none\n";
    records_ += out + "}\n";
    for (int item = 1; item <= 9; ++item) {
      if (items[item]) taken_.insert(items[item]);
    }
  }
  // Claimed only if there are records to make it from. Without any, an index in the file stays a
  // raw property.
  if (!ids.empty()) Take(kRecordKinds, 0, 2);  // the record index, which jobgen makes from the records
  return true;
}

// Has to run after the other steps, because its last loop writes what they left unclaimed, and it
// uses the entry name that Code has set.
bool SourceWriter::JobBlock() {
  uint32_t s = t_.struct_address;
  std::string& out = job_block_;
  out += FileLayoutLines(job_);
  if (placed_) {
    out += "  entry " + entry_name_ + "\n";
    if (!event_routine_.empty()) out += "  event_routine " + event_routine_ + "\n";
  }
  // A fresh set of fields gives the defaults. Only what differs from them is written, so the block
  // stays short and the rest comes from jobgen.
  JobStructFields defaults;
  auto byte_line = [&](const char* name, uint16_t offset, uint8_t standard) {
    uint8_t value = t_.Byte(s + offset);
    if (value != standard) out += "  " + std::string(name) + " " + std::to_string(value) + "\n";
  };
  byte_line("language", kStructLanguage, defaults.language);
  auto text_line = [&](const char* name, uint16_t offset, const std::string& standard) {
    std::optional<std::string> text = job_.TextAt(s + offset);
    if (!text) return false;
    if (*text != standard) out += "  " + std::string(name) + " " + QuoteText(*text, job_.charset) + "\n";
    return true;
  };
  if (!text_line("model", kStructModelText, defaults.model) || !text_line("project", kStructProjectPath, "") ||
      !text_line("font_file", kStructFontFile, "")) {
    return false;
  }
  const struct {
    const char* name;
    uint16_t offset;
    uint8_t JobStructFields::*field;
  } kBytes[] = {
      {"byte175", kStructByte175, &JobStructFields::byte175},
      {"font", kStructFont, &JobStructFields::font},
      {"beeper", kStructBeeper, &JobStructFields::beeper},
      {"byte189", kStructByte189, &JobStructFields::byte189},
      {"scanner_mode", kStructScannerMode, &JobStructFields::scanner_mode},
      {"columns", kStructColumns, &JobStructFields::columns},
      {"rows", kStructRows, &JobStructFields::rows},
      {"small_columns", kStructSmallColumns, &JobStructFields::small_columns},
      {"small_rows", kStructSmallRows, &JobStructFields::small_rows},
      {"large_columns", kStructLargeColumns, &JobStructFields::large_columns},
      {"large_rows", kStructLargeRows, &JobStructFields::large_rows},
      {"decimals", kStructDecimals, &JobStructFields::decimals},
      {"byte201", kStructByte201, &JobStructFields::byte201},
  };
  for (const auto& b : kBytes) byte_line(b.name, b.offset, defaults.*(b.field));
  uint8_t flags = t_.Byte(s + kStructFlags);
  if (flags != 0) {
    std::string words;
    if (flags & kJobFlagLog) words += "log";
    if (flags & kJobFlagNoExitQuestion) words += std::string(words.empty() ? "" : ", ") + "no_exit_question";
    if (flags & ~(kJobFlagLog | kJobFlagNoExitQuestion)) {
      words += (words.empty() ? "" : ", ") + Hex2(flags & ~(kJobFlagLog | kJobFlagNoExitQuestion));
    }
    out += "  flags " + words + "\n";
  }
  // jobgen's count is the highest node id, not the number of nodes: with nodes 1, 2 and 7 it is 7.
  // A line is needed only when the struct says otherwise.
  uint16_t highest = 0;
  for (const ListedNode& node : t_.nodes) highest = std::max<uint16_t>(highest, node.id);
  if (t_.Word(s + kStructNodeCount) != highest) out += "  node_count " + std::to_string(t_.Word(s + kStructNodeCount)) + "\n";
  if (t_.Word(s + kStructLinkCount) != t_.links.size()) {
    out += "  link_count " + std::to_string(t_.Word(s + kStructLinkCount)) + "\n";
  }
  uint16_t start = t_.Word(s + kStructStartNode);
  // The first node of the table is the default start. Another start has to have a name, or the
  // block cannot state it.
  if (t_.nodes.empty() || start != t_.nodes.front().id) {
    std::string name = start <= 0xFF ? NodeName(start) : "";
    if (name.empty()) return false;
    out += "  start " + name + "\n";
  }
  if (const ListedProperty* record = Take(kRecordKinds, 0, 3)) {
    std::string_view id = Owns(*record) ? Head(Extent(record->value), 1) : std::string_view();
    const ListedProperty* name = id.size() == 1 ? t_.FindProperty(kRecordKinds, static_cast<uint8_t>(id[0]), 7) : nullptr;
    std::optional<std::string> text = name ? job_.TextAt(name->value) : std::nullopt;
    if (text && IsIdentifier(*text)) {
      out += "  default_record " + *text + "\n";
    } else {
      taken_.erase(record);  // no record by that id (0: none): the property as it stands
    }
  }
  std::string list;
  // The list is a row of node ids that ends at a 0 byte or at the end of the data.
  for (uint32_t at = t_.Word(s + kStructNodeList); t_.InData(at) && t_.Byte(at) != 0; ++at) {
    std::string name = NodeName(t_.Byte(at));
    if (name.empty()) return false;
    list += (list.empty() ? "" : ", ") + name;
  }
  if (!list.empty()) out += "  list " + list + "\n";
  for (int slot = 0; slot < kMessageCount; ++slot) {
    const std::string& text = message_texts_[static_cast<size_t>(slot)];
    if (text == DefaultMessages()[static_cast<size_t>(slot)]) continue;
    out += "  message " + std::to_string(slot) + " " + QuoteText(text, job_.charset) + "\n";
  }
  Take(kRecordKinds, 0, 1);  // the node name table, which jobgen makes from the nodes
  // Catches whatever no declaration could express, so that it is kept as type/id/item with its
  // value. The check against `taken_` is what prevents an item from being written twice.
  for (const ListedProperty& p : t_.properties) {
    if (taken_.count(&p)) continue;
    taken_.insert(&p);
    out += "  property " + std::to_string(p.type) + "/" + std::to_string(p.id) + "/" + std::to_string(p.item) + " " +
           ValueOf(p) + "\n";
  }
  return true;
}

std::optional<std::string> SourceWriter::Write(const std::string& overlays) {
  if (t_.struct_ok) NameNodes();
  // The order of this chain matters. FindPieces needs the messages' end and tags, the variables
  // need the pieces, Code needs the variables' names, and Nodes needs the code blocks. The first
  // step that fails stops the rest.
  if (!t_.struct_ok || !Messages() || !FindPieces() || !(placed_ ? PlacedVariables() : Variables()) || !Code() ||
      !Nodes() || !Links() || !Records() || !JobBlock()) {
    return std::nullopt;
  }
  std::string out = "# " + job_.file_name + ", decompiled by jobgen --decompile.\n";
  out += "job " + JobName(job_) + " {\n" + job_block_ + "}\n\n";
  if (!vars_.empty()) out += vars_ + "\n";
  out += nodes_ + "\n" + links_ + "\n";
  if (!records_.empty()) out += records_ + "\n";
  out += code_;
  // The data lines come last, after the declarations whose bytes they change.
  if (!overlays.empty()) out += overlays;
  return out;
}

}  // namespace

std::optional<std::string> ReadableSource(const JobView& job, const std::vector<Overlay>& overlays) {
  return SourceWriter(job, false).Write(DataLines(overlays));
}

std::optional<PlacedDeclarations> PlacedDeclarationsOf(const JobView& job) {
  // No overlays are passed on, since PlacedSource writes them itself, relative to the pieces, once
  // it has measured these.
  SourceWriter writer(job, true);
  std::optional<std::string> source = writer.Write("");
  if (!source) return std::nullopt;
  // The pieces and names are read from the writer after Write, which is what fills them.
  return PlacedDeclarations{std::move(*source), writer.placed_pieces(), writer.shared_pieces(), writer.source_names()};
}

}  // namespace jobgen::decompile
