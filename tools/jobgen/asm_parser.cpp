// The assembly form of procedures and event routines, raw data at fixed
// places and the job block's file layout settings:
//
//   proc Start asm {
//     push bp
//     mov bp, sp
//     lea ax, ["Hello"]
//     push ax
//     lib PutString
//     add sp, 2
//   done:
//     mov sp, bp
//     pop bp
//     ret
//   }
//   data 0x2C40 bytes 0x01, 0x02
//   data 0x2C42 "text\0"
#include "tools/jobgen/source_parser.h"

#include <algorithm>
#include <array>

namespace jobgen {
namespace {

// A bare operand found here becomes a register and any other name a label, so a label called "si"
// could not be named as a jump target. The comparison is case-sensitive.
constexpr std::string_view kRegisters[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "al"};
// Mnemonics of the forms without operands.
constexpr std::string_view kBareMnemonics[] = {"ret", "retf", "cwd", "nop"};

bool IsRegister(std::string_view name) {
  return std::find(std::begin(kRegisters), std::end(kRegisters), name) != std::end(kRegisters);
}

// Pairs a setting's word with the field it fills, so that one loop serves all plain numeric
// settings. A new one needs only a row in kLayoutWords.
struct LayoutWord {
  std::string_view name;
  std::optional<uint16_t> FileLayout::*field;
};
constexpr LayoutWord kLayoutWords[] = {
    {"data_size", &FileLayout::data_size},         {"clear_start", &FileLayout::clear_start},
    {"clear_length", &FileLayout::clear_length},   {"stack", &FileLayout::stack},
    {"extra_paragraphs", &FileLayout::extra_paragraphs}, {"pages", &FileLayout::pages},
    {"last_page_bytes", &FileLayout::last_page_bytes},
};

}  // namespace

// Returns false only for an error. A name that is no layout setting gives true with *known false
// and no token consumed, so the caller must look at *known before it takes the setting as handled.
bool Parser::ParseFileLayoutSetting(const std::string& name, JobSource* job, bool* known) {
  *known = true;
  FileLayout& layout = job->layout;
  for (const LayoutWord& word : kLayoutWords) {
    if (word.name != name) continue;
    int64_t value = 0;
    if (!ExpectNumber(0, 0xFFFF, &value, name)) return false;
    // The range given to ExpectNumber is that of the field, so the cast loses nothing.
    layout.*(word.field) = static_cast<uint16_t>(value);
    return true;
  }
  if (name == "image") {
    layout.image = true;
    return true;
  }
  if (name == "entry") return ExpectIdentifier(&layout.entry, &layout.entry_offset);
  if (name == "event_routine") {
    // Taken before either branch consumes the token, so it marks the label or the number itself.
    layout.event_routine_offset = Peek().offset;
    if (Peek().kind == TokenKind::kIdentifier) return ExpectIdentifier(&layout.event_label);
    int64_t value = 0;
    if (!ExpectNumber(0, 0xFFFF, &value, "the event routine: a label or a code offset")) return false;
    layout.event_number = static_cast<uint16_t>(value);
    return true;
  }
  if (name == "command") {
    // The stub's text as it stands, not in the job's character set.
    if (Peek().kind != TokenKind::kString) return Error(Peek(), "expected a text in double quotes");
    // Texts that follow each other are joined: "ab" "cd" sets the command to abcd.
    std::string text;
    while (Peek().kind == TokenKind::kString) text += Next().text;
    layout.command = std::move(text);
    return true;
  }
  *known = false;
  return true;
}

// Expects the declaration's keyword still unread and takes its offset as the declaration's place.
// The finished entry joins job->data only at the end, so a declaration with an error adds nothing.
bool Parser::ParseData(JobSource* job) {
  DataDecl data;
  data.offset = Next().offset;
  int64_t address = 0;
  if (Peek().kind == TokenKind::kIdentifier) {
    // A piece of a layout block and the offset in it: the bytes move with the piece.
    const Token& word = Next();
    std::array<int, 3> triple{};
    int64_t slot = 0;
    std::string name;
    if (word.Is("value")) {
      if (!ParseTriple(&triple)) return false;
      data.piece = ValueTag(triple[0], triple[1], triple[2]);
    } else if (word.Is("message")) {
      if (!ExpectNumber(0, kMessageCount - 1, &slot, "a message slot")) return false;
      data.piece = MessageTag(static_cast<int>(slot));
    } else if (word.Is("var")) {
      if (!ExpectIdentifier(&name)) return false;
      data.piece = VariableTag(name);
    } else if (word.Is("struct")) {
      data.piece = "struct";
    } else {
      return Error(word, "expected a data-segment address or a piece: value T/I/K, message N, var NAME or struct");
    }
    // Without "+" the address stays 0, the start of the piece. "var count + 2" gives the tag of
    // count and address 2.
    if (AcceptPunct("+") && !ExpectNumber(0, 0xFFFF, &address, "an offset in the piece")) return false;
  } else if (!ExpectNumber(0, 0xFFFF, &address, "a data-segment address")) {
    return false;
  }
  // The meaning depends on the branch above: an offset in data.piece when a piece was named,
  // otherwise an address in the data segment.
  data.address = static_cast<uint16_t>(address);
  if (AcceptPunct("bytes")) {
    // At least one number is needed, and each comma demands another, so a trailing comma is an
    // error.
    do {
      int64_t value = 0;
      if (!ExpectNumber(0, 255, &value, "a byte")) return false;
      data.bytes.push_back(static_cast<uint8_t>(value));
    } while (AcceptPunct(","));
  } else if (Peek().kind == TokenKind::kString) {
    // Raw bytes: the text's escapes, in no character set.
    while (Peek().kind == TokenKind::kString) {
      // Texts in a row are appended to one another, and no closing zero is added; a source that
      // wants one writes \0.
      const std::string& text = Next().text;
      data.bytes.insert(data.bytes.end(), text.begin(), text.end());
    }
  } else {
    return Error(Peek(), "expected the data: bytes N, ... or a text");
  }
  job->data.push_back(std::move(data));
  return true;
}

// Reads up to the closing brace. Line ends play no part here: an instruction is over when no comma
// follows its operand.
bool Parser::ParseAsmBlock(std::vector<AsmLine>* lines) {
  if (!Expect("{")) return false;
  while (!AcceptPunct("}")) {
    // The entry is added before it is parsed, so after an error the last element may be only
    // partly filled.
    lines->emplace_back();
    if (!ParseAsmLine(&lines->back())) return false;
  }
  return true;
}

// Sorts a line into label, lib call or instruction by its first word and what follows it. The
// mnemonic is not checked here, so "movv ax, 1" parses like any instruction with operands.
bool Parser::ParseAsmLine(AsmLine* line) {
  const Token& word = Peek();
  if (word.kind != TokenKind::kIdentifier) return Error(word, "expected an instruction, a label or '}'");
  line->offset = word.offset;
  line->name = std::string(Next().spelling);
  // Tested before any other meaning of the word, so even "ret:" is read as a label.
  if (AcceptPunct(":")) {
    line->kind = AsmLine::Kind::kLabel;
    return true;
  }
  if (line->name == "lib") {
    line->kind = AsmLine::Kind::kLib;
    // Overwrites the word "lib", so the line ends up with the function's name: "lib GetKey" gives
    // kind kLib and name GetKey.
    return ExpectIdentifier(&line->name);
  }
  line->kind = AsmLine::Kind::kInstruction;
  // These must return before the operand loop, which takes at least one operand; otherwise "ret"
  // would swallow the first word of the next line.
  if (std::find(std::begin(kBareMnemonics), std::end(kBareMnemonics), line->name) != std::end(kBareMnemonics)) {
    return true;
  }
  do {
    line->operands.emplace_back();
    if (!ParseAsmOperand(&line->operands.back())) return false;
  } while (AcceptPunct(","));
  return true;
}

// Reads one operand without checking that an instruction takes it. "[bp-4]" gives kind kMemory,
// base bp, number -4 and has_displacement set; "ax" gives a register and "done" a label.
bool Parser::ParseAsmOperand(AsmOperand* operand) {
  operand->offset = Peek().offset;
  // "word" only says what the form says already.
  if (Peek().Is("word") && Peek(1).Is("[")) Next();
  if (AcceptPunct("[")) {
    operand->kind = AsmOperand::Kind::kMemory;
    if (Peek().kind == TokenKind::kString) {
      std::string text;
      if (!ExpectString(&text)) return false;
      operand->text = std::move(text);
    } else if (Peek().Is("bp") || Peek().Is("si")) {
      operand->base = std::string(Next().spelling);
    } else if ((Peek().Is("value") || Peek().Is("message")) && Peek(1).kind == TokenKind::kNumber) {
      // A piece of the job data, by its tag in a layout block.
      bool value = Next().Is("value");
      // The number after the word is what marks a piece, so a plain [value] or [message] still
      // names a variable.
      std::array<int, 3> triple{};
      int64_t slot = 0;
      if (value ? !ParseTriple(&triple) : !ExpectNumber(0, kMessageCount - 1, &slot, "a message slot")) return false;
      operand->piece = value ? ValueTag(triple[0], triple[1], triple[2]) : MessageTag(static_cast<int>(slot));
    } else if (Peek().kind == TokenKind::kIdentifier) {
      operand->name = std::string(Next().spelling);
    } else {
      if (!ExpectNumber(0, 0xFFFF, &operand->number, "an address, a variable, bp or si")) return false;
    }
    // A text takes no displacement: a sign after it is left unread, and the closing Expect refuses
    // it.
    if (!operand->text && (Peek().Is("+") || Peek().Is("-"))) {
      bool minus = Next().Is("-");
      int64_t value = 0;
      if (!ExpectNumber(0, 0xFFFF, &value, "a displacement")) return false;
      // Added rather than assigned, because a fixed address is already in number: [0x3000+2] gives
      // 0x3002. With a base, a name or a piece it holds the displacement alone.
      operand->number += minus ? -value : value;
      // Tells [si+0] from [si], which both leave number at 0.
      operand->has_displacement = true;
    }
    return Expect("]");
  }
  const Token& token = Peek();
  if (token.kind == TokenKind::kIdentifier) {
    operand->name = std::string(Next().spelling);
    operand->kind = IsRegister(operand->name) ? AsmOperand::Kind::kRegister : AsmOperand::Kind::kLabel;
    return true;
  }
  operand->kind = AsmOperand::Kind::kNumber;
  // Covers the signed and the unsigned reading of a 16-bit word, so both -1 and 0xFFFF are
  // accepted. Narrower limits of a form are not applied here.
  return ExpectNumber(-32768, 0xFFFF, &operand->number, "an operand: a register, a number, [memory] or a label");
}

}  // namespace jobgen
