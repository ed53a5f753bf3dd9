// A job source as the parser leaves it: declarations with their names still
// unresolved. Every element keeps the source offset of its first token so
// that the builder's refusals can point at it (Lexer::Error).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/jobgen/job_data.h"

namespace jobgen {

// ---- The procedure language.

struct Expr {
  enum class Kind : uint8_t {
    kNumber,    // number (or a float when is_float)
    kString,    // a text literal: its address
    kVariable,  // a job variable's value; a text variable gives its address
    kAddress,   // &variable
    kCall,      // lib function call; name and args
  };
  Kind kind = Kind::kNumber;
  size_t offset = 0;
  int64_t number = 0;
  bool is_float = false;
  double real = 0;
  std::string text;  // the text literal, or the variable or function name
  std::vector<Expr> args;
};

// `left == right` or `left != right`; right is a number.
struct Condition {
  Expr left;
  bool equal = true;
  int64_t right = 0;
  size_t offset = 0;
};

struct Statement {
  enum class Kind : uint8_t { kCall, kAssign, kIf, kWhile, kReturn };
  Kind kind = Kind::kCall;
  size_t offset = 0;
  std::string target;  // kAssign: the variable
  Expr value;          // kCall: the call; kAssign: the value; kReturn: the value if has_value
  std::vector<Expr> addends;  // kAssign: `value + addends[0] + ...` (32-bit sum)
  bool has_value = false;
  Condition condition;  // kIf, kWhile
  std::vector<Statement> body;       // kIf: then; kWhile: loop
  std::vector<Statement> else_body;  // kIf
};

// ---- The assembly form (asm_parser.cpp): job code written instruction by
// instruction in the forms of the job code.

struct AsmOperand {
  enum class Kind : uint8_t {
    kRegister,  // ax, cx, dx, bx, sp, bp, si, al: in `name`
    kNumber,    // an immediate
    kMemory,    // [...]: `base` "" (a data address), "bp" or "si"
    kLabel,     // a jump or call target: in `name`
  };
  Kind kind = Kind::kNumber;
  size_t offset = 0;
  std::string name;       // register or label; for memory, the variable (may be empty)
  std::string base;       // memory: "", "bp" or "si"
  bool has_displacement = false;  // memory on si: [si+d8] rather than [si]
  int64_t number = 0;     // immediate; memory: the address, or what is added to the variable or base
  std::optional<std::string> text;  // memory: ["text"], the address of a text placed in the job data
  std::string piece;  // memory: [value 1/2/1], [message 3]: a piece of the job data by its tag
};

struct AsmLine {
  enum class Kind : uint8_t { kLabel, kInstruction, kLib };
  Kind kind = Kind::kInstruction;
  size_t offset = 0;
  std::string name;  // the label, the mnemonic or the lib function
  std::vector<AsmOperand> operands;
};

struct ProcedureDecl {
  std::string name;
  size_t offset = 0;
  size_t end_offset = 0;  // of its closing brace
  std::vector<Statement> body;
  // Written in the assembly form (`proc NAME asm { ... }`, `event asm`).
  bool assembly = false;
  bool is_event = false;
  std::vector<AsmLine> lines;
};

// Bytes at a fixed data-segment address (`data ADDRESS ...`): the whole job
// data of an image job, or bytes laid over the built job data.
struct DataDecl {
  size_t offset = 0;
  uint16_t address = 0;  // with `piece`: the offset in it
  std::string piece;     // `data value 2/2/2+32 ...`: a piece of the layout block, by its tag
  std::vector<uint8_t> bytes;
};

// One entry of a `layout` block: the piece of the job data that comes next,
// by its tag ("struct", "message 3", "value 1/2/1", "var count", ...), or
// bytes that no declaration sets.
struct PlacedPiece {
  size_t offset = 0;
  std::string tag;             // empty: `bytes`
  std::vector<uint8_t> bytes;  // the bytes of a `bytes` entry
  std::string shares;          // `TAG at OTHER`: the tag of the piece whose place and bytes it shares
  // "properties": the table's order by key; "node_names": by node name.
  std::vector<std::array<int, 3>> property_order;  // type, id, item
  std::vector<size_t> order_offsets;
  std::vector<std::string> name_order;
};

// A `layout` block: the job data in the order it gives, pieces it leaves
// out after it in jobgen's order.
struct DataPlacement {
  size_t offset = 0;
  std::vector<PlacedPiece> pieces;
  bool Places(std::string_view tag) const {
    for (const PlacedPiece& piece : pieces) {
      if (piece.tag == tag) return true;
    }
    return false;
  }
};

// The header and stub fields that a job file may hold otherwise than jobgen
// writes them by default.
struct FileLayout {
  bool image = false;  // the job data is the `data` lines, the code the asm procedures
  std::string entry;   // image or placed: the label that the entry stub calls
  size_t entry_offset = 0;
  // Placed: what the struct's event procedure field holds when no `event`
  // routine is given, a label or a number.
  std::string event_label;
  std::optional<uint16_t> event_number;
  size_t event_routine_offset = 0;
  std::optional<std::string> command;  // the stub's whole command text
  std::optional<uint16_t> data_size, clear_start, clear_length;
  std::optional<uint16_t> stack, extra_paragraphs, pages, last_page_bytes;
};

// One key of the event procedure. The key is a number, or named by a link's
// condition (9/link/3) or by a node's event items (initial 1, value 2,
// check 3).
struct EventEntry {
  enum class KeyKind : uint8_t { kNumber, kLink, kInitial, kValue, kCheck };
  KeyKind key_kind = KeyKind::kNumber;
  int64_t number = 0;  // the key, or the link number
  std::string node;
  size_t offset = 0;
  size_t key_offset = 0;
  size_t end_offset = 0;  // of its closing brace
  std::vector<Statement> body;
};

// ---- Declarations.

struct VariableDecl {
  enum class Type : uint8_t { kWord, kLong, kText };
  std::string name;
  size_t offset = 0;
  Type type = Type::kWord;
  int size = 2;  // bytes
  std::optional<int64_t> initial_number;
  std::optional<std::string> initial_text;
};

// A property value before layout.
struct ItemDecl {
  enum class Kind : uint8_t {
    kText,       // text and NUL
    kBytes,      // bytes as given
    kWord,       // the property value itself (no data)
    kNodeRef,    // the id byte of a node, then NUL
    kProcedure,  // the code offset of a procedure (the value itself)
  };
  int item = 0;
  size_t offset = 0;
  Kind kind = Kind::kText;
  std::string text;  // text, node or procedure name
  std::vector<uint8_t> bytes;
  uint16_t word = 0;
};

// One line of a settings block: `field value, value...`.
struct SettingValue {
  enum class Kind : uint8_t { kName, kNumber };
  Kind kind = Kind::kNumber;
  std::string name;
  int64_t number = 0;
  size_t offset = 0;
};

struct SettingLine {
  std::string field;
  size_t offset = 0;
  std::vector<SettingValue> values;
};

struct NodeDecl {
  int id = 0;
  std::string name;  // how the source names it
  // `name "..."`: the node's text in the node name table as it stands,
  // when it is no name a source can write ("Main Menu", or "" for none).
  std::optional<std::string> table_name;
  size_t table_name_offset = 0;
  NodeType type = NodeType::kNone;
  size_t offset = 0;
  std::vector<ItemDecl> items;
  std::vector<SettingLine> settings;  // collect and math nodes
  bool has_settings = false;
  size_t settings_offset = 0;
  // Edit nodes: which of the words that make item 2 were given (kEditWord...).
  uint8_t edit_words = 0;
  // Upload nodes: the words that make item 1 given so far (kUploadWord...),
  // and the record definition named for its byte +1.
  uint8_t upload_words = 0;
  std::string upload_record;
  size_t upload_record_offset = 0;

  // Property item `number` of the node, or nullptr when it has none.
  const ItemDecl* FindItem(int number) const {
    for (const ItemDecl& decl : items) {
      if (decl.item == number) return &decl;
    }
    return nullptr;
  }
  ItemDecl* FindItem(int number) { return const_cast<ItemDecl*>(std::as_const(*this).FindItem(number)); }
};

struct LinkDecl {
  int number = 0;
  size_t offset = 0;
  std::string from, to;
  size_t from_offset = 0, to_offset = 0;
  uint8_t flags = 0;
  uint8_t flags2 = 0;
  std::optional<uint8_t> key;
  std::optional<std::string> text;
  std::string record;  // written on the EOR flag
  size_t record_offset = 0;
};

struct GotoDecl {
  uint8_t key = 0;
  std::string node;
  size_t offset = 0;
  size_t node_offset = 0;
};

struct RecordDecl {
  int id = 0;
  std::string name;
  size_t offset = 0;
  std::string file;
  std::string separator = ",";
  std::string record_separator = "\n";
  std::optional<std::string> prefix, suffix;
  std::vector<std::string> fields;
  std::vector<size_t> field_offsets;
  uint8_t settings = 0;
  bool field_names = true;  // `field_names none`: no field name table (item 6), which the engine never reads
};

struct RawProperty {
  int kind = 0, id = 0;
  ItemDecl value;  // value.item is the item
};

struct MessageDecl {
  int slot = 0;
  std::string text;
  size_t offset = 0;
};

struct JobSource {
  std::string name;
  size_t offset = 0;
  std::string file_name;
  JobStructFields fields;
  std::string start_node;
  size_t start_offset = 0;
  std::string default_record;
  size_t default_record_offset = 0;
  std::vector<std::string> listed_nodes;
  std::vector<size_t> listed_offsets;
  std::vector<MessageDecl> messages;
  std::vector<RawProperty> properties;

  std::vector<VariableDecl> variables;
  std::vector<NodeDecl> nodes;
  std::vector<LinkDecl> links;
  std::vector<GotoDecl> gotos;
  std::vector<RecordDecl> records;
  std::vector<ProcedureDecl> procedures;
  bool has_event = false;
  size_t event_offset = 0;
  size_t event_end_offset = 0;  // of the event block's closing brace
  std::vector<EventEntry> events;

  // `author_checks off`: the settings and texts of the nodes are taken as
  // they stand, without the checks jobgen makes of an author's job (a file
  // of another generator holds what it holds).
  bool author_checks = true;

  FileLayout layout;
  std::vector<DataDecl> data;
  std::optional<DataPlacement> placement;  // a `layout` block
};

}  // namespace jobgen
