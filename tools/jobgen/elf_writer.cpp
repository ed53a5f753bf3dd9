/*
 * Sections and symbols are collected in call order, and nothing is laid out until Finish turns
 * them into one file. Finish works on a copy of the section list, builds the symbol table with its
 * names, appends the three table sections, then writes the header, the section contents and last
 * the section headers. Symbols refer to sections by the index AddSection returned, so a section
 * has to be added before its symbols.
 */
#include "tools/jobgen/elf_writer.h"

#include "tools/jobgen/byte_writer.h"

namespace jobgen {
namespace {

constexpr uint32_t kSymbolTable = 2, kStringTable = 3;
constexpr uint32_t kHeaderSize = 52, kSectionHeaderSize = 40, kSymbolSize = 16;
constexpr uint16_t kExecutable = 2, kMachine386 = 3;
constexpr uint8_t kGlobal = 1;

// Adds `name` to a string table, returning its offset.
uint32_t AddName(ByteWriter& table, const std::string& name) {
  // The offset is taken before the name is appended, so it points at the name's first character.
  uint32_t at = static_cast<uint32_t>(table.size());
  table.String(name);
  return at;
}

}  // namespace

int ElfWriter::AddSection(std::string name, uint32_t type, uint32_t flags, uint32_t address,
                          std::span<const uint8_t> bytes, uint32_t align) {
  sections_.push_back({std::move(name), type, flags, address, align, 0, 0, 0, {bytes.begin(), bytes.end()}});
  return static_cast<int>(sections_.size());  // index 0 is the null section
}

void ElfWriter::AddSymbol(std::string name, uint32_t value, uint32_t size, uint8_t type, int section) {
  symbols_.push_back({std::move(name), value, size, type, section});
}

std::vector<uint8_t> ElfWriter::Finish(uint32_t entry) const {
  std::vector<Section> sections = sections_;
  ByteWriter strings;
  // Offset 0 of an ELF string table is the empty name, which the null symbol and the null section
  // use.
  strings.U8(0);
  ByteWriter symbols;
  for (int i = 0; i < 4; ++i) symbols.U32(0);  // the null symbol
  for (const Symbol& symbol : symbols_) {
    symbols.U32(AddName(strings, symbol.name));
    symbols.U32(symbol.value);
    symbols.U32(symbol.size);
    // Binding sits in the high four bits and type in the low four: a global function (type 2)
    // gives 0x12.
    symbols.U8(kGlobal << 4 | symbol.type);
    symbols.U8(0);
    symbols.U16(static_cast<uint32_t>(symbol.section));
  }
  // Added sections hold indexes 1 to n, so .symtab is n + 1 and its link, .strtab, is n + 2. The
  // info value 1 is the index of the first global symbol, right after the null one.
  uint32_t symtab_index = static_cast<uint32_t>(sections.size() + 1);
  Section symtab{".symtab", kSymbolTable, 0, 0, 4, symtab_index + 1, 1, kSymbolSize, symbols.bytes()};
  Section strtab{".strtab", kStringTable, 0, 0, 1, 0, 0, 0, strings.bytes()};
  sections.push_back(symtab);
  sections.push_back(strtab);
  // Pushed with no bytes so that its own name is collected in the loop below; the finished table
  // is then stored through back(), which requires it to stay last.
  sections.push_back(Section{".shstrtab", kStringTable, 0, 0, 1, 0, 0, 0, {}});

  ByteWriter names;
  names.U8(0);
  std::vector<uint32_t> name_offsets;
  for (const Section& section : sections) name_offsets.push_back(AddName(names, section.name));
  sections.back().bytes = names.bytes();

  ByteWriter file;
  file.Bytes({0x7F, 'E', 'L', 'F', 1 /*32-bit*/, 1 /*little-endian*/, 1 /*version*/, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  file.U16(kExecutable);
  file.U16(kMachine386);
  file.U32(1);
  file.U32(entry);
  file.U32(0);  // no program headers
  // The section headers follow the contents, so their offset is unknown here and is patched in
  // once the contents are written.
  size_t section_headers = file.Placeholder32();
  file.U32(0);  // flags
  file.U16(kHeaderSize);
  file.U16(0);
  file.U16(0);
  file.U16(kSectionHeaderSize);
  file.U16(sections.size() + 1);
  file.U16(sections.size());  // .shstrtab, the last
  std::vector<uint32_t> offsets;
  for (const Section& section : sections) {
    // Aligning comes before recording the offset, so the header points at the section's first byte
    // and not at the padding.
    file.Align(section.align);
    offsets.push_back(static_cast<uint32_t>(file.size()));
    file.Bytes(section.bytes);
  }
  file.Align(4);
  file.Patch32(section_headers, file.size());
  // Ten zero words make the 40 bytes of one section header.
  for (int i = 0; i < 10; ++i) file.U32(0);  // the null section
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = sections[i];
    file.U32(name_offsets[i]);
    file.U32(section.type);
    file.U32(section.flags);
    file.U32(section.address);
    file.U32(offsets[i]);
    file.U32(section.bytes.size());
    file.U32(section.link);
    file.U32(section.info);
    file.U32(section.align);
    file.U32(section.entry_size);
  }
  return file.bytes();
}

}  // namespace jobgen
