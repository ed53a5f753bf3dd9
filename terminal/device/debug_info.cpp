/*
 * Reads the debug data of a 32-bit ELF file and answers questions about 16-bit code offsets and
 * data addresses. Read finds the sections, decodes the first DWARF unit into a flat list of
 * entries and turns those into functions and variables; the line program gives rows sorted by code
 * offset. The lookups then search these tables. Code addresses in the file start at
 * kDebugCodeBase, which is subtracted on the way in. Parsing works on views of the file's bytes,
 * but the finished DebugInfo holds copies. A failed step sets *err and gives nullopt.
 */
#include "terminal/device/debug_info.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "terminal/firmware/debug_address_map.h"

namespace terminal {
namespace {

// Little-endian reads inside one section; a read past its end marks the
// reader failed and gives 0, so that a broken file ends in one check.
class Reader {
 public:
  // at_ never goes past the end of bytes_, so the subtractions in Skip and Little cannot wrap. A
  // start beyond the end fails the reader at once, and nothing sets ok_ back to true.
  Reader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(0) { Seek(at); }
  bool ok() const { return ok_; }
  bool done() const { return at_ >= bytes_.size(); }
  size_t at() const { return at_; }
  void Seek(size_t at) {
    if (at > bytes_.size()) ok_ = false;
    at_ = std::min(at, bytes_.size());
  }
  // The count is compared with what is left before it is added, so a huge length cannot overflow;
  // size() + 1 makes Seek fail.
  void Skip(uint64_t count) { Seek(count > bytes_.size() - at_ ? bytes_.size() + 1 : at_ + count); }
  // The low byte comes first: 34 12 reads as 0x1234. count must be at most 8, or the shift would
  // exceed the value.
  uint64_t Little(int count) {
    if (bytes_.size() - at_ < static_cast<size_t>(count)) {
      ok_ = false;
      at_ = bytes_.size();
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t{bytes_[at_++]} << (8 * i);
    return value;
  }
  uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
  // Seven bits a byte, lowest first, with the top bit set while more follow: 90 01 gives 0x10 + (1
  // << 7) = 144. Bits beyond 64 are dropped, but their bytes are still consumed so that the next
  // read starts in the right place.
  uint64_t Uleb() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = U8();
      if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
      if (!ok_ || (byte & 0x80) == 0) return value;
    }
  }
  int64_t Sleb() {
    int64_t value = 0;
    int shift = 0;
    uint8_t byte;
    do {
      byte = U8();
      if (shift < 64) value |= static_cast<int64_t>(uint64_t{byte & 0x7Fu} << shift);
      shift += 7;
    } while (ok_ && (byte & 0x80) != 0);
    // Bit 0x40 of the last byte is the sign and is spread upwards: 7D gives 125 | -128 = -3.
    if (shift < 64 && (byte & 0x40) != 0) value |= -(int64_t{1} << shift);
    return value;
  }
  std::string String() {
    std::string text;
    while (ok_) {
      uint8_t ch = U8();
      if (ch == 0) break;
      text.push_back(static_cast<char>(ch));
    }
    return text;
  }
  // Gives a view into the section and not a copy. Skip checks the length before it is narrowed to
  // size_t.
  std::span<const uint8_t> Block(uint64_t length) {
    size_t start = at_;
    Skip(length);
    if (!ok_) return {};
    return bytes_.subspan(start, static_cast<size_t>(length));
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  bool ok_ = true;
};

struct Sections {
  std::map<std::string, std::span<const uint8_t>> by_name;
  std::span<const uint8_t> Get(const std::string& name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? std::span<const uint8_t>() : it->second;
  }
};

std::optional<Sections> ReadSections(std::span<const uint8_t> file, std::string* err) {
  static constexpr uint8_t kMagic[] = {0x7F, 'E', 'L', 'F', 1, 1};
  // An ELF32 header takes 52 bytes, so the fixed reads at 32 and 46 stay inside the file.
  if (file.size() < 52 || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin())) {
    *err = "not a 32-bit little-endian ELF file";
    return std::nullopt;
  }
  Reader header(file, 32);
  uint32_t table = header.U32();
  header.Seek(46);
  uint16_t entry_size = header.U16();
  uint16_t count = header.U16();
  uint16_t names_index = header.U16();
  // The product is taken in 64 bits and the subtraction comes after the test of table, so neither
  // can wrap. names_index >= count also refuses an empty table. An ELF32 section entry takes 40
  // bytes.
  if (entry_size < 40 || names_index >= count || table > file.size() ||
      uint64_t{count} * entry_size > file.size() - table) {
    *err = "the ELF section table lies outside the file";
    return std::nullopt;
  }
  auto section = [&](uint16_t index, uint32_t* name) -> std::optional<std::span<const uint8_t>> {
    Reader entry(file, table + size_t{index} * entry_size);
    *name = entry.U32();
    uint32_t type = entry.U32();
    entry.Skip(8);
    uint32_t offset = entry.U32();
    uint32_t size = entry.U32();
    if (type == 8) return std::span<const uint8_t>();  // no bits in the file
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return file.subspan(offset, size);
  };
  uint32_t ignored;
  std::optional<std::span<const uint8_t>> names = section(names_index, &ignored);
  if (!names) {
    *err = "the ELF section names lie outside the file";
    return std::nullopt;
  }
  Sections sections;
  for (uint16_t i = 1; i < count; ++i) {
    uint32_t name = 0;
    std::optional<std::span<const uint8_t>> bytes = section(i, &name);
    if (!bytes) {
      *err = "an ELF section lies outside the file";
      return std::nullopt;
    }
    Reader name_reader(*names, name);
    sections.by_name[name_reader.String()] = *bytes;
  }
  return sections;
}

// DWARF numbers read here.
enum : uint16_t {
  kTagArray = 0x01, kTagCompileUnit = 0x11, kTagSubrange = 0x21, kTagBaseType = 0x24, kTagSubprogram = 0x2E,
  kTagVariable = 0x34,
  kAtLocation = 0x02, kAtName = 0x03, kAtByteSize = 0x0B, kAtStmtList = 0x10, kAtLowPc = 0x11, kAtHighPc = 0x12,
  kAtCompDir = 0x1B, kAtCount = 0x37, kAtUpperBound = 0x2F, kAtDeclLine = 0x3B, kAtType = 0x49,
};

struct Abbrev {
  uint64_t tag = 0;
  bool children = false;
  std::vector<std::pair<uint64_t, uint64_t>> attributes;
};

// One attribute value: a number (constants, addresses, references), a text
// or a block.
struct Value {
  uint64_t number = 0;
  std::string text;
  std::span<const uint8_t> block;
  bool is_address = false;  // DW_FORM_addr
};

// Each form must consume exactly its own bytes, since the next value starts where this one ends;
// an unknown form has no known length and stops the parse. A value cut off by the end of the
// section can still return true, and ReadUnit finds it by in.ok().
bool ReadValue(Reader& in, uint64_t form, std::span<const uint8_t> strings, Value* value, std::string* err) {
  switch (form) {
    case 0x01: value->number = in.U32(); value->is_address = true; return true;  // addr (4 bytes)
    case 0x03: value->block = in.Block(in.U16()); return true;
    case 0x04: value->block = in.Block(in.U32()); return true;
    case 0x05: value->number = in.U16(); return true;
    case 0x06: value->number = in.U32(); return true;
    case 0x07: value->number = in.Little(8); return true;
    case 0x08: value->text = in.String(); return true;
    case 0x09: case 0x18: value->block = in.Block(in.Uleb()); return true;
    case 0x0A: value->block = in.Block(in.U8()); return true;
    case 0x0B: case 0x0C: case 0x11: value->number = in.U8(); return true;
    case 0x0D: value->number = static_cast<uint64_t>(in.Sleb()); return true;
    case 0x0E: {
      // The entry holds only an offset into .debug_str, so a second reader fetches the text and
      // `in` moves by four bytes.
      Reader text(strings, in.U32());
      value->text = text.String();
      if (!text.ok()) *err = "a text lies outside .debug_str";
      return text.ok();
    }
    case 0x0F: case 0x15: value->number = in.Uleb(); return true;
    case 0x10: case 0x13: case 0x17: value->number = in.U32(); return true;
    case 0x12: value->number = in.U16(); return true;
    case 0x14: case 0x20: value->number = in.Little(8); return true;
    case 0x19: value->number = 1; return true;
    default:
      *err = "an attribute form that jobgen does not write (" + std::to_string(form) + ")";
      return false;
  }
}

struct Die {
  uint64_t tag = 0;
  size_t offset = 0;  // in the unit
  int depth = 0;
  std::map<uint64_t, Value> values;
  const Value* Get(uint64_t attribute) const {
    auto it = values.find(attribute);
    return it == values.end() ? nullptr : &it->second;
  }
  uint64_t Number(uint64_t attribute, uint64_t otherwise = 0) const {
    const Value* value = Get(attribute);
    return value != nullptr ? value->number : otherwise;
  }
  std::string Text(uint64_t attribute) const {
    const Value* value = Get(attribute);
    return value != nullptr ? value->text : std::string();
  }
};

// The first unit's entries, in order.
std::optional<std::vector<Die>> ReadUnit(const Sections& sections, std::string* err) {
  Reader in(sections.Get(".debug_info"));
  uint32_t length = in.U32();
  uint16_t version = in.U16();
  uint32_t abbrev_offset = in.U32();
  uint8_t address_size = in.U8();
  // 0xFFFFFFFF announces 64-bit DWARF, whose lengths and offsets are wider than those read here.
  // Version 5 orders the header differently.
  if (!in.ok() || length == 0xFFFFFFFF || version < 2 || version > 4 || address_size != 4) {
    *err = "no DWARF 2 to 4 unit of 32-bit addresses in .debug_info";
    return std::nullopt;
  }
  std::map<uint64_t, Abbrev> abbrevs;
  Reader table(sections.Get(".debug_abbrev"), abbrev_offset);
  for (;;) {
    uint64_t code = table.Uleb();
    if (code == 0 || !table.ok()) break;
    Abbrev& abbrev = abbrevs[code];
    abbrev.tag = table.Uleb();
    abbrev.children = table.U8() != 0;
    for (;;) {
      uint64_t attribute = table.Uleb();
      uint64_t form = table.Uleb();
      if ((attribute == 0 && form == 0) || !table.ok()) break;
      abbrev.attributes.emplace_back(attribute, form);
    }
  }
  if (!table.ok()) {
    *err = ".debug_abbrev ends inside an abbreviation";
    return std::nullopt;
  }
  // length leaves out its own four bytes, hence the + 4; the minimum keeps a length that is too
  // large inside the section.
  size_t end = std::min<size_t>(size_t{length} + 4, sections.Get(".debug_info").size());
  std::vector<Die> dies;
  int depth = 0;
  while (in.ok() && in.at() < end) {
    Die die;
    // The first unit starts at offset 0 of the section, so this position equals the unit-relative
    // offset that a type reference holds.
    die.offset = in.at();
    uint64_t code = in.Uleb();
    // Code 0 closes the current list of children. The unit itself is at depth 0, its direct
    // entries at 1 and whatever they contain deeper.
    if (code == 0) {
      if (--depth < 0) break;
      continue;
    }
    auto it = abbrevs.find(code);
    if (it == abbrevs.end()) {
      *err = "an entry of .debug_info names no abbreviation";
      return std::nullopt;
    }
    die.tag = it->second.tag;
    die.depth = depth;
    for (auto [attribute, form] : it->second.attributes) {
      if (!ReadValue(in, form, sections.Get(".debug_str"), &die.values[attribute], err)) return std::nullopt;
    }
    if (it->second.children) ++depth;
    dies.push_back(std::move(die));
  }
  if (!in.ok()) {
    *err = ".debug_info ends inside an entry";
    return std::nullopt;
  }
  return dies;
}

struct LineRow {
  uint64_t address;
  int line;
  uint64_t file;
  bool end;
};

std::optional<std::vector<LineRow>> ReadLines(std::span<const uint8_t> section, uint64_t offset,
                                              std::vector<std::string>* files, std::string* err) {
  Reader in(section, static_cast<size_t>(offset));
  uint32_t length = in.U32();
  // Both bounds count from just after their own length field: end closes the table, and program is
  // where the opcodes begin.
  size_t end = in.at() + length;
  uint16_t version = in.U16();
  uint32_t header_length = in.U32();
  size_t program = in.at() + header_length;
  uint8_t minimum_length = in.U8();
  if (version >= 4) in.U8();  // maximum operations per instruction
  bool default_is_stmt = in.U8() != 0;
  (void)default_is_stmt;
  int8_t line_base = static_cast<int8_t>(in.U8());
  uint8_t line_range = in.U8();
  uint8_t opcode_base = in.U8();
  if (!in.ok() || length == 0xFFFFFFFF || version < 2 || version > 4 || line_range == 0 || opcode_base == 0 ||
      end > section.size()) {
    *err = "no DWARF 2 to 4 line table in .debug_line";
    return std::nullopt;
  }
  std::vector<uint8_t> operand_counts(opcode_base, 0);
  for (int i = 1; i < opcode_base; ++i) operand_counts[static_cast<size_t>(i)] = in.U8();
  while (in.ok() && !in.String().empty()) {
  }
  files->assign(1, "");  // files count from 1
  for (;;) {
    std::string name = in.String();
    if (name.empty() || !in.ok()) break;
    in.Uleb();
    in.Uleb();
    in.Uleb();
    files->push_back(name);
  }
  in.Seek(program);
  std::vector<LineRow> rows;
  uint64_t address = 0, file = 1;
  int line = 1;
  auto reset = [&] {
    address = 0;
    file = 1;
    line = 1;
  };
  while (in.ok() && in.at() < end) {
    uint8_t opcode = in.U8();
    if (opcode >= opcode_base) {
      // A special opcode moves address and line together and adds a row. With opcode_base 13,
      // line_base -5 and line_range 14, opcode 75 gives adjusted 62: the address grows by 62 / 14
      // = 4 times minimum_length and the line by -5 + 62 % 14 = 1.
      int adjusted = opcode - opcode_base;
      address += static_cast<uint64_t>(adjusted / line_range) * minimum_length;
      line += line_base + adjusted % line_range;
      rows.push_back({address, line, file, false});
      continue;
    }
    switch (opcode) {
      case 0: {
        uint64_t size = in.Uleb();
        // Computed before the extended opcode is read, so that one not handled here is skipped
        // whole.
        size_t next = in.at() + static_cast<size_t>(size);
        uint8_t extended = in.U8();
        if (extended == 1) {
          // The row is stored before the reset because its address is the end of the sequence, the
          // first one past its code.
          rows.push_back({address, line, file, true});
          reset();
        } else if (extended == 2) {
          // size includes the opcode byte: a size of 5 leaves a 4-byte address.
          address = in.Little(static_cast<int>(std::min<uint64_t>(size - 1, 8)));
        }
        in.Seek(next);
        break;
      }
      case 1: rows.push_back({address, line, file, false}); break;
      case 2: address += in.Uleb() * minimum_length; break;
      case 3: line += static_cast<int>(in.Sleb()); break;
      case 4: file = in.Uleb(); break;
      case 8: address += static_cast<uint64_t>((255 - opcode_base) / line_range) * minimum_length; break;
      case 9: address += in.U16(); break;
      default:
        // Other standard opcodes, such as the one that sets the column, are skipped by the operand
        // counts that the header declares.
        for (int i = 0; i < operand_counts[opcode]; ++i) in.Uleb();
        break;
    }
  }
  if (!in.ok()) {
    *err = ".debug_line ends inside its program";
    return std::nullopt;
  }
  return rows;
}

// The window is 64 KB, so subtracting kDebugCodeBase leaves an offset that fits uint16_t.
bool InCodeWindow(uint64_t address) { return address >= kDebugCodeBase && address <= kDebugCodeBase + 0xFFFF; }

}  // namespace

std::optional<DebugInfo> DebugInfo::Load(const std::filesystem::path& path, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read " + path.string();
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::optional<DebugInfo> info = Read(bytes, err);
  if (!info) *err = path.string() + ": " + *err;
  return info;
}

std::optional<DebugInfo> DebugInfo::Read(std::span<const uint8_t> file, std::string* err) {
  std::optional<Sections> sections = ReadSections(file, err);
  if (!sections) return std::nullopt;
  std::optional<std::vector<Die>> dies = ReadUnit(*sections, err);
  if (!dies) return std::nullopt;
  DebugInfo info;
  std::span<const uint8_t> text = sections->Get(".text");
  // Copied, because `file` is a view and Load's buffer is gone when it returns.
  info.code_.assign(text.begin(), text.end());

  std::map<size_t, const Die*> by_offset;
  for (const Die& die : *dies) by_offset[die.offset] = &die;
  auto die_at = [&](uint64_t offset) -> const Die* {
    auto it = by_offset.find(static_cast<size_t>(offset));
    return it == by_offset.end() ? nullptr : it->second;
  };
  const Die* unit = nullptr;
  for (size_t i = 0; i < dies->size(); ++i) {
    const Die& die = (*dies)[i];
    if (die.tag == kTagCompileUnit && unit == nullptr) {
      unit = &die;
      info.file_ = die.Text(kAtName);
      std::filesystem::path name = info.file_;
      info.source_path_ = name.is_absolute() ? name : std::filesystem::path(die.Text(kAtCompDir)) / name;
    } else if (die.tag == kTagSubprogram) {
      const Value* low = die.Get(kAtLowPc);
      const Value* high = die.Get(kAtHighPc);
      if (low == nullptr || high == nullptr || !InCodeWindow(low->number)) continue;
      // DWARF allows the high bound as an address or as a length: low at base + 0x100 with a
      // constant 0x20 ends at base + 0x120.
      uint64_t end = high->is_address ? high->number : low->number + high->number;
      // The end is exclusive, so base + 0x10000 is allowed; it is then stored as 0xFFFF to fit.
      // The first test catches a sum that wrapped.
      if (end < low->number || end > kDebugCodeBase + 0x10000) continue;
      info.functions_.push_back({die.Text(kAtName), static_cast<uint16_t>(low->number - kDebugCodeBase),
                                 static_cast<uint16_t>(std::min<uint64_t>(end - kDebugCodeBase, 0xFFFF)),
                                 static_cast<int>(die.Number(kAtDeclLine)), die.depth > 1});
    } else if (die.tag == kTagVariable) {
      const Value* location = die.Get(kAtLocation);
      // Accepts just a fixed address: opcode 0x03 and its four bytes. Variables in registers or on
      // the stack have other expressions and are left out.
      if (location == nullptr || location->block.size() != 5 || location->block[0] != 0x03) continue;
      Reader address(location->block, 1);
      uint32_t flat = address.U32();
      if (flat >= kDebugCodeBase) continue;
      DebugVariable variable{die.Text(kAtName), static_cast<uint16_t>(flat), 0, DebugVariable::Kind::kOther, "?",
                             static_cast<int>(die.Number(kAtDeclLine))};
      // A missing type gives reference 0, where the unit header lies and no entry starts, so the
      // variable keeps size 0 and the type "?".
      const Die* type = die_at(die.Number(kAtType));
      if (type != nullptr && type->tag == kTagBaseType) {
        variable.size = static_cast<uint16_t>(type->Number(kAtByteSize));
        variable.type = type->Text(kAtName);
        if (variable.size == 2) variable.kind = DebugVariable::Kind::kWord;
        if (variable.size == 4) variable.kind = DebugVariable::Kind::kLong;
      } else if (type != nullptr && type->tag == kTagArray) {
        const Die* element = die_at(type->Number(kAtType));
        // The subrange follows its array.
        auto next = std::find_if(dies->begin(), dies->end(), [&](const Die& d) { return d.offset > type->offset; });
        uint64_t count = 0;
        if (next != dies->end() && next->tag == kTagSubrange) {
          // An upper bound is the last index, so 9 means 10 elements; with char of size 1 that
          // gives size 10, type char[10] and kText.
          count = next->Get(kAtCount) != nullptr ? next->Number(kAtCount) : next->Number(kAtUpperBound) + 1;
        }
        uint64_t element_size = element != nullptr ? element->Number(kAtByteSize, 1) : 1;
        variable.size = static_cast<uint16_t>(std::min<uint64_t>(count * element_size, 0xFFFF));
        std::string element_name = element != nullptr ? element->Text(kAtName) : "?";
        variable.type = element_name + "[" + std::to_string(count) + "]";
        if (element_name == "char") variable.kind = DebugVariable::Kind::kText;
      }
      info.variables_.push_back(std::move(variable));
    }
  }
  if (unit == nullptr) {
    *err = "no compile unit in .debug_info";
    return std::nullopt;
  }
  if (const Value* lines = unit->Get(kAtStmtList)) {
    std::vector<std::string> files;
    std::optional<std::vector<LineRow>> rows = ReadLines(sections->Get(".debug_line"), lines->number, &files, err);
    if (!rows) return std::nullopt;
    for (const LineRow& row : *rows) {
      if (!InCodeWindow(row.address)) continue;
      info.rows_.push_back({static_cast<uint16_t>(row.address - kDebugCodeBase), row.end ? 0 : row.line});
    }
    // LineAt's binary search needs the order by code. Rows at one address keep their program
    // order, and LineAt takes the last of them.
    std::stable_sort(info.rows_.begin(), info.rows_.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
  }
  return info;
}

bool DebugInfo::Describes(std::span<const uint8_t> code) const {
  if (code.size() != code_.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    // The loader patches the return trampoline's segment and offset words.
    bool patched = (i >= 0x50 && i < 0x52) || (i >= 0x54 && i < 0x56);
    if (code[i] != code_[i] && !patched) return false;
  }
  return true;
}

const DebugFunction* DebugInfo::FunctionAt(uint16_t code_offset) const {
  const DebugFunction* found = nullptr;
  for (const DebugFunction& function : functions_) {
    if (code_offset < function.low || code_offset >= function.high) continue;
    // The narrowest range wins, so at 0x150 a nested function 0x140 to 0x160 is chosen over its
    // surrounding 0x100 to 0x200.
    if (found == nullptr || function.high - function.low < found->high - found->low) found = &function;
  }
  return found;
}

std::optional<DebugSourceLine> DebugInfo::LineAt(uint16_t code_offset) const {
  // upper_bound finds the first row beyond the offset, so the one before it covers the offset:
  // with rows at 0x10 and 0x18, 0x14 belongs to the row at 0x10. An offset before the first row
  // has no line.
  auto after = std::upper_bound(rows_.begin(), rows_.end(), code_offset,
                                [](uint16_t code, const Row& row) { return code < row.code; });
  if (after == rows_.begin()) return std::nullopt;
  const Row& row = *std::prev(after);
  if (row.line == 0) return std::nullopt;
  return DebugSourceLine{file_, row.line};
}

// rows_ is sorted, so this is the lowest address of a line that has several.
std::optional<uint16_t> DebugInfo::CodeOfLine(int line) const {
  for (const Row& row : rows_) {
    if (row.line == line) return row.code;
  }
  return std::nullopt;
}

const DebugVariable* DebugInfo::FindVariable(std::string_view name) const {
  for (const DebugVariable& variable : variables_) {
    if (variable.name == name) return &variable;
  }
  return nullptr;
}

const DebugVariable* DebugInfo::VariableAt(uint16_t address) const {
  for (const DebugVariable& variable : variables_) {
    // Compared in 32 bits, so a variable that reaches the end of the 64 KB range does not wrap;
    // one of size 0 contains no address.
    if (address >= variable.address && uint32_t{address} < uint32_t{variable.address} + variable.size) return &variable;
  }
  return nullptr;
}

// Gives name (file:line), either part alone when the other is unknown, or an empty text when
// neither is found.
std::string DebugInfo::Describe(uint16_t code_offset) const {
  const DebugFunction* function = FunctionAt(code_offset);
  std::optional<DebugSourceLine> line = LineAt(code_offset);
  std::string text = function != nullptr ? function->name : "";
  if (line) {
    std::string place = line->file + ":" + std::to_string(line->line);
    text = text.empty() ? place : text + " (" + place + ")";
  }
  return text;
}

}  // namespace terminal
