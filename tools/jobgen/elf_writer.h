// A minimal 32-bit little-endian ELF file for the i386 machine: sections
// and a symbol table, no program headers (nothing loads it; gdb and readelf
// read it). Usage:
//
//   ElfWriter elf;
//   int text = elf.AddSection(".text", kElfProgBits, kElfAlloc | kElfExec, 0x10000, code, 16);
//   elf.AddSymbol("Start", 0x10058, 20, kElfFunction, text);
//   std::vector<uint8_t> bytes = elf.Finish(0x1004B);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jobgen {

inline constexpr uint32_t kElfProgBits = 1;
inline constexpr uint32_t kElfAlloc = 0x2, kElfWrite = 0x1, kElfExec = 0x4;
inline constexpr uint8_t kElfObject = 1, kElfFunction = 2;

class ElfWriter {
 public:
  // Returns the section's index.
  int AddSection(std::string name, uint32_t type, uint32_t flags, uint32_t address, std::span<const uint8_t> bytes,
                 uint32_t align = 1);
  // A global symbol defined in section `section`.
  void AddSymbol(std::string name, uint32_t value, uint32_t size, uint8_t type, int section);
  // The file, with .symtab, .strtab and .shstrtab after the sections added.
  std::vector<uint8_t> Finish(uint32_t entry) const;

 private:
  struct Section {
    std::string name;
    uint32_t type, flags, address, align, link = 0, info = 0, entry_size = 0;
    std::vector<uint8_t> bytes;
  };
  struct Symbol {
    std::string name;
    uint32_t value, size;
    uint8_t type;
    int section;
  };
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
};

}  // namespace jobgen
