/*
 * Builds an ELF file whose DWARF 4 sections describe one job to a debugger. The code and data
 * blocks become sections at flat addresses; the abbreviation, info, line and frame sections are
 * then made as separate byte buffers, the last three from the same DebugRecord, and symbols are
 * added at the end. The sections lean on each other: info entries follow the attribute order of
 * the abbreviations, the unit finds its abbreviations and line program at offset 0, and a
 * procedure's frame base is the frame address that the frame section computes.
 */
#include "tools/jobgen/debug_info_writer.h"

#include <optional>

#include "terminal/firmware/debug_address_map.h"
#include "tools/jobgen/byte_writer.h"
#include "tools/jobgen/elf_writer.h"
#include "tools/jobgen/job_layout.h"

namespace jobgen {
namespace {

using terminal::kDebugCodeBase;
using terminal::kDebugDataBase;

// DWARF numbers used here (DWARF 4, sections 7.5 to 7.24).
enum : uint8_t {
  kTagArray = 0x01, kTagCompileUnit = 0x11, kTagSubrange = 0x21, kTagBaseType = 0x24, kTagSubprogram = 0x2E,
  kTagVariable = 0x34,
};
enum : uint8_t {
  kAtLocation = 0x02, kAtName = 0x03, kAtByteSize = 0x0B, kAtStmtList = 0x10, kAtLowPc = 0x11, kAtHighPc = 0x12,
  kAtLanguage = 0x13, kAtCompDir = 0x1B, kAtProducer = 0x25, kAtUpperBound = 0x2F, kAtDeclFile = 0x3A,
  kAtDeclLine = 0x3B, kAtEncoding = 0x3E, kAtExternal = 0x3F, kAtFrameBase = 0x40, kAtType = 0x49,
};
enum : uint8_t {
  kFormAddr = 0x01, kFormData2 = 0x05, kFormData4 = 0x06, kFormString = 0x08, kFormData1 = 0x0B, kFormRef4 = 0x13,
  kFormSecOffset = 0x17, kFormExprloc = 0x18, kFormFlagPresent = 0x19,
};
enum : uint8_t { kEncodingSigned = 0x05, kEncodingSignedChar = 0x06 };
constexpr uint16_t kLanguageC99 = 0x0C;
enum : uint8_t { kOpAddr = 0x03, kOpDerefSize = 0x94, kOpConstu = 0x10, kOpMinus = 0x1C, kOpPlus = 0x22,
                 kOpLit2 = 0x32, kOpLit4 = 0x34, kOpCallFrameCfa = 0x9C };
enum : uint8_t { kCfaAdvanceLoc = 0x40, kCfaAdvanceLoc2 = 0x03, kCfaDefCfa = 0x0C, kCfaDefCfaRegister = 0x0D,
                 kCfaDefCfaOffset = 0x0E, kCfaUndefined = 0x07, kCfaSameValue = 0x08, kCfaValOffset = 0x14,
                 kCfaValExpression = 0x16 };
// i386 DWARF register numbers.
constexpr uint8_t kRegSp = 4, kRegBp = 5, kRegPc = 8;

// The abbreviations, by number.
enum : uint8_t { kAbbrevUnit = 1, kAbbrevBaseType, kAbbrevArray, kAbbrevSubrange, kAbbrevVariable,
                 kAbbrevProcedure, kAbbrevEntry };

// Each abbreviation fixes the order and encoding of the attributes that InfoSection writes under
// its number. A change here needs the same change there, or a reader loses its place in everything
// that follows.
std::vector<uint8_t> Abbreviations() {
  ByteWriter out;
  auto abbrev = [&](uint8_t number, uint8_t tag, bool children, std::initializer_list<std::pair<uint8_t, uint8_t>> attrs) {
    out.Uleb(number);
    out.Uleb(tag);
    out.U8(children ? 1 : 0);
    for (auto [attribute, form] : attrs) {
      out.Uleb(attribute);
      out.Uleb(form);
    }
    // Two zero bytes, an empty attribute and form pair, end the list; the single zero after the
    // last abbreviation ends the table.
    out.U16(0);
  };
  abbrev(kAbbrevUnit, kTagCompileUnit, true,
         {{kAtProducer, kFormString}, {kAtLanguage, kFormData2}, {kAtName, kFormString}, {kAtCompDir, kFormString},
          {kAtLowPc, kFormAddr}, {kAtHighPc, kFormData4}, {kAtStmtList, kFormSecOffset}});
  abbrev(kAbbrevBaseType, kTagBaseType, false, {{kAtName, kFormString}, {kAtByteSize, kFormData1}, {kAtEncoding, kFormData1}});
  abbrev(kAbbrevArray, kTagArray, true, {{kAtType, kFormRef4}});
  abbrev(kAbbrevSubrange, kTagSubrange, false, {{kAtType, kFormRef4}, {kAtUpperBound, kFormData2}});
  abbrev(kAbbrevVariable, kTagVariable, false,
         {{kAtName, kFormString}, {kAtDeclFile, kFormData1}, {kAtDeclLine, kFormData2}, {kAtType, kFormRef4},
          {kAtExternal, kFormFlagPresent}, {kAtLocation, kFormExprloc}});
  abbrev(kAbbrevProcedure, kTagSubprogram, true,
         {{kAtName, kFormString}, {kAtDeclFile, kFormData1}, {kAtDeclLine, kFormData2}, {kAtType, kFormRef4},
          {kAtExternal, kFormFlagPresent}, {kAtLowPc, kFormAddr}, {kAtHighPc, kFormData4}, {kAtFrameBase, kFormExprloc}});
  // An event entry has no frame base and no children: it is nested in the event procedure and runs
  // in that procedure's frame.
  abbrev(kAbbrevEntry, kTagSubprogram, false,
         {{kAtName, kFormString}, {kAtDeclFile, kFormData1}, {kAtDeclLine, kFormData2}, {kAtType, kFormRef4},
          {kAtLowPc, kFormAddr}, {kAtHighPc, kFormData4}});
  out.U8(0);
  return out.bytes();
}

std::vector<uint8_t> InfoSection(const DebugRecord& record, size_t code_size, const std::string& directory) {
  ByteWriter out;
  size_t length = out.Placeholder32();
  out.U16(4);  // version
  out.U32(0);  // abbreviations at offset 0
  out.U8(4);   // address size
  out.Uleb(kAbbrevUnit);
  out.String("jobgen");
  out.U16(kLanguageC99);
  out.String(record.source_path);
  out.String(directory);
  out.U32(kDebugCodeBase);
  // In DWARF 4 a high pc with a constant form is a length from the low pc, not an end address. The
  // routines below do the same.
  out.U32(code_size);
  out.U32(0);  // the line program at offset 0

  // Returns the entry's position in the buffer. The unit starts at 0, so this is also the
  // unit-relative offset that a ref4 attribute needs.
  auto base_type = [&](const char* name, uint8_t size, uint8_t encoding) {
    uint32_t at = static_cast<uint32_t>(out.size());
    out.Uleb(kAbbrevBaseType);
    out.String(name);
    out.U8(size);
    out.U8(encoding);
    return at;
  };
  const uint32_t int_type = base_type("int", 2, kEncodingSigned);
  const uint32_t long_type = base_type("long", 4, kEncodingSigned);
  const uint32_t char_type = base_type("char", 1, kEncodingSignedChar);
  auto type_of = [&](const DebugVariable& variable) -> uint32_t {
    if (variable.type == DebugVariable::Type::kWord) return int_type;
    if (variable.type == DebugVariable::Type::kLong) return long_type;
    // char[size], one array type per variable (the sizes differ).
    uint32_t at = static_cast<uint32_t>(out.size());
    out.Uleb(kAbbrevArray);
    out.U32(char_type);
    out.Uleb(kAbbrevSubrange);
    out.U32(int_type);
    // The bound is the last valid index, so a text of 12 bytes gets 11.
    out.U16(static_cast<uint32_t>(variable.size - 1));
    out.U8(0);
    return at;
  };
  // Array types are entries of their own and cannot be written halfway through a variable's
  // attributes, so all types go out first and their offsets are kept by variable index.
  std::vector<uint32_t> types;
  for (const DebugVariable& variable : record.variables) types.push_back(type_of(variable));
  for (size_t i = 0; i < record.variables.size(); ++i) {
    const DebugVariable& variable = record.variables[i];
    out.Uleb(kAbbrevVariable);
    out.String(variable.name);
    out.U8(1);
    out.U16(static_cast<uint32_t>(variable.line));
    out.U32(types[i]);
    // The expression takes five bytes: the opcode and a 4-byte address.
    out.Uleb(5);
    out.U8(kOpAddr);
    out.U32(kDebugDataBase + variable.address);
  }
  for (size_t i = 0; i < record.routines.size(); ++i) {
    const DebugRoutine& routine = record.routines[i];
    // Event entries are left for the inner loop, which writes them as children of the routine
    // whose index their parent field holds.
    if (routine.parent >= 0) continue;
    out.Uleb(kAbbrevProcedure);
    out.String(routine.name);
    // File 1 is the one file in the line program's table; 0 says that no source file is known, for
    // a routine without a line.
    out.U8(routine.line > 0 ? 1 : 0);
    out.U16(static_cast<uint32_t>(routine.line));
    out.U32(int_type);  // the value left in AX
    out.U32(kDebugCodeBase + routine.entry);
    out.U32(routine.end - routine.entry);
    out.Uleb(1);
    out.U8(kOpCallFrameCfa);
    for (const DebugRoutine& entry : record.routines) {
      if (entry.parent != static_cast<int>(i)) continue;
      out.Uleb(kAbbrevEntry);
      out.String(entry.name);
      out.U8(1);
      out.U16(static_cast<uint32_t>(entry.line));
      out.U32(int_type);
      out.U32(kDebugCodeBase + entry.entry);
      out.U32(entry.end - entry.entry);
    }
    // Ends the procedure's children. It is needed even when there were none, because the
    // abbreviation declares that children follow.
    out.U8(0);
  }
  out.U8(0);  // the unit's children end
  // The length leaves out its own four bytes.
  out.Patch32(length, out.size() - 4);
  return out.bytes();
}

std::vector<uint8_t> LineSection(const DebugRecord& record) {
  ByteWriter out;
  size_t length = out.Placeholder32();
  out.U16(4);
  size_t header_length = out.Placeholder32();
  size_t header_start = out.size();
  out.U8(1);          // minimum instruction length
  out.U8(1);          // maximum operations per instruction
  out.U8(1);          // default is_stmt
  out.U8(0xFB);       // line base -5
  out.U8(14);         // line range
  // An opcode base of 13 announces twelve standard opcodes, whose operand counts must follow. The
  // program below uses no special opcodes, so line base and range shape no row.
  out.U8(13);         // opcode base
  for (uint8_t operands : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) out.U8(operands);
  out.U8(0);  // no include directories: the file is relative to the unit's directory
  out.String(record.source_path);
  // Directory 0, the unit's own directory, then modification time and file length, both given as
  // unknown. The zero byte after them ends the file table.
  out.Uleb(0);
  out.Uleb(0);
  out.Uleb(0);
  out.U8(0);
  // Counted from just after this field to the first opcode, which is how a reader finds the
  // program.
  out.Patch32(header_length, out.size() - header_start);

  enum : uint8_t { kCopy = 1, kAdvancePc = 2, kAdvanceLine = 3 };
  if (!record.lines.empty()) {
    out.U8(0);  // DW_LNE_set_address
    out.Uleb(5);
    out.U8(2);
    out.U32(kDebugCodeBase + record.lines.front().code);
    uint32_t address = record.lines.front().code;
    int line = 1;
    for (const DebugLine& row : record.lines) {
      if (row.code != address) {
        out.U8(kAdvancePc);
        // Unsigned, so the rows must be in ascending code order. Lines may go backwards and use
        // the signed form.
        out.Uleb(row.code - address);
        address = row.code;
      }
      if (row.line != line) {
        out.U8(kAdvanceLine);
        out.Sleb(row.line - line);
        line = row.line;
      }
      out.U8(kCopy);
    }
    // The end of the sequence must stand one past the last byte of code, or the last row would
    // cover nothing.
    out.U8(kAdvancePc);
    out.Uleb(record.lines_end - address);
    out.U8(0);  // DW_LNE_end_sequence
    out.Uleb(1);
    out.U8(1);
  }
  out.Patch32(length, out.size() - 4);
  return out.bytes();
}

// How the frames of job code unwind. The job runs on 16-bit words: a near
// call pushes a 16-bit return offset in the job code segment, and the
// prologue saves BP; gdb's registers are the flat addresses (esp = SP,
// ebp = BP, eip = 0x10000 + IP).
std::vector<uint8_t> FrameSection(const DebugRecord& record, uint16_t struct_routine, uint16_t code_end) {
  ByteWriter out;
  // The CIE: at a routine's entry the return offset is the word at SP.
  size_t cie_length = out.Placeholder32();
  // This value in place of a CIE offset marks the entry as a CIE in .debug_frame.
  out.U32(0xFFFFFFFF);
  out.U8(1);  // version
  out.U8(0);  // no augmentation
  out.Uleb(1);
  out.Sleb(-1);
  out.U8(kRegPc);
  // The frame address (CFA) is SP + 2, just above the return offset.
  out.U8(kCfaDefCfa);
  out.Uleb(kRegSp);
  out.Uleb(2);
  // The reader starts this expression with the CFA on its stack. It steps back 2 bytes, loads 16
  // bits and adds the code base, so a stored 0x005B becomes 0x1005B. A plain offset rule would
  // load a full 4-byte address instead.
  std::vector<uint8_t> return_address = {kOpLit2, kOpMinus, kOpDerefSize, 2, kOpConstu};
  {
    ByteWriter base;
    base.Uleb(kDebugCodeBase);
    return_address.insert(return_address.end(), base.bytes().begin(), base.bytes().end());
    return_address.push_back(kOpPlus);
  }
  out.U8(kCfaValExpression);
  out.Uleb(kRegPc);
  out.Uleb(return_address.size());
  out.Bytes(return_address);
  // The caller's SP is the CFA itself, a value and not something saved in memory.
  out.U8(kCfaValOffset);
  out.Uleb(kRegSp);
  out.Uleb(0);
  // The fill byte 0 is the no-operation instruction, so padding may count as part of the entry.
  out.Align(4);
  out.Patch32(cie_length, out.size() - 4);

  auto fde = [&](uint16_t first, uint16_t end, const std::vector<uint8_t>& instructions) {
    size_t length = out.Placeholder32();
    out.U32(0);  // the CIE
    out.U32(kDebugCodeBase + first);
    out.U32(end - first);
    out.Bytes(instructions);
    out.Align(4);
    out.Patch32(length, out.size() - length - 4);
  };
  // The trampoline returns far into the engine: the chain ends there. Its
  // rule starts a byte early, at the entry stub's ret: gdb finds a caller's
  // rule by the byte before its return address (0x4F), and a frame stopped
  // at 0x4F must be the same frame as the caller it was (finish).
  fde(kEntryStub, kReturnTrampoline - 1, {});
  fde(kReturnTrampoline - 1, kProcedures, {kCfaUndefined, kRegPc});
  for (const DebugRoutine& routine : record.routines) {
    // An event entry's code is unwound by the rules of the event procedure around it.
    if (!routine.framed) continue;
    ByteWriter cfa;
    // The rows follow the prologue: push bp takes one byte and mov bp, sp two, so new rules start
    // at entry + 1 and entry + 3.
    cfa.U8(kCfaAdvanceLoc | 1);  // push bp
    cfa.U8(kCfaDefCfaOffset);
    cfa.Uleb(4);
    cfa.U8(kCfaValExpression);  // BP saved below the return offset
    cfa.Uleb(kRegBp);
    cfa.Uleb(4);
    // The saved BP is the word at CFA - 4; only 16 bits belong to it.
    cfa.Bytes({kOpLit4, kOpMinus, kOpDerefSize, 2});
    cfa.U8(kCfaAdvanceLoc | 2);  // mov bp, sp
    // The offset stays 4 and only the register changes, so what the body pushes no longer moves
    // the CFA.
    cfa.U8(kCfaDefCfaRegister);
    cfa.Uleb(kRegBp);
    // After mov sp, bp; pop bp: as at the entry.
    cfa.U8(kCfaAdvanceLoc2);
    // The distance runs from the last row, at entry + 3, to the ret, 3 bytes into the epilogue.
    // With entry 0x58 and epilogue 0x90 it is 0x93 - 0x5B = 0x38.
    cfa.U16(routine.epilogue + 3 - (routine.entry + 3));
    cfa.U8(kCfaDefCfa);
    cfa.Uleb(kRegSp);
    cfa.Uleb(2);
    // The pop has put the caller's BP back, so the rule that reads it from the stack must end
    // here.
    cfa.U8(kCfaSameValue);
    cfa.Uleb(kRegBp);
    fde(routine.entry, routine.end, cfa.bytes());
  }
  fde(struct_routine, code_end, {});
  return out.bytes();
}

}  // namespace

std::vector<uint8_t> WriteDebugFile(const DebugRecord& record, std::span<const uint8_t> code,
                                    std::span<const uint8_t> data, const std::string& directory) {
  // The entry stub's near call names the struct routine.
  uint16_t struct_routine = static_cast<uint16_t>(code.size());
  // A near call is 0xE8 and a 16-bit displacement from the next instruction, hence the + 3.
  // Without that opcode the offset stays at the code's end, and the routine's range and symbol are
  // empty.
  if (code.size() >= kReturnTrampoline && code[kEntryStub] == 0xE8) {
    struct_routine = static_cast<uint16_t>(kEntryStub + 3 + (code[kEntryStub + 1] | code[kEntryStub + 2] << 8));
  }
  const uint16_t code_end = static_cast<uint16_t>(code.size());

  ElfWriter elf;
  int text = elf.AddSection(".text", kElfProgBits, kElfAlloc | kElfExec, kDebugCodeBase, code, 16);
  // The block sits at its data-segment offset, so a variable's flat address is kDebugDataBase plus
  // its own offset.
  int data_section =
      elf.AddSection(".data", kElfProgBits, kElfAlloc | kElfWrite, kDebugDataBase + kJobDataBase, data, 16);
  std::vector<uint8_t> abbreviations = Abbreviations();
  std::vector<uint8_t> info = InfoSection(record, code.size(), directory);
  std::vector<uint8_t> lines = LineSection(record);
  std::vector<uint8_t> frames = FrameSection(record, struct_routine, code_end);
  elf.AddSection(".debug_abbrev", kElfProgBits, 0, 0, abbreviations);
  elf.AddSection(".debug_info", kElfProgBits, 0, 0, info);
  elf.AddSection(".debug_line", kElfProgBits, 0, 0, lines);
  elf.AddSection(".debug_frame", kElfProgBits, 0, 0, frames, 4);

  elf.AddSymbol("DosStub", kDebugCodeBase, kEntryStub, kElfFunction, text);
  elf.AddSymbol("JobEntryStub", kDebugCodeBase + kEntryStub, kReturnTrampoline - kEntryStub, kElfFunction, text);
  elf.AddSymbol("ReturnTrampoline", kDebugCodeBase + kReturnTrampoline, kProcedures - kReturnTrampoline, kElfFunction,
                text);
  for (const DebugRoutine& routine : record.routines) {
    elf.AddSymbol(routine.name, kDebugCodeBase + routine.entry, routine.end - routine.entry, kElfFunction, text);
  }
  elf.AddSymbol("JobStructAddress", kDebugCodeBase + struct_routine, code_end - struct_routine, kElfFunction, text);
  for (const DebugVariable& variable : record.variables) {
    elf.AddSymbol(variable.name, kDebugDataBase + variable.address, static_cast<uint32_t>(variable.size), kElfObject,
                  data_section);
  }
  elf.AddSymbol("JobStruct", kDebugDataBase + record.struct_address, kStructSize, kElfObject, data_section);
  return elf.Finish(kDebugCodeBase + kEntryStub);
}

}  // namespace jobgen
