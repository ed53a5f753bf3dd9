// The declarations after the job block: nodes, links, goto keys, records.
#include <algorithm>

#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// Reads the node, link, goto and record statements of a job source into declarations on a
// JobSource. A parse method starts with its keyword as the next token, takes it for the
// declaration's offset, then moves the shared token position on through the Expect and Accept
// helpers. The finished declaration joins the job as the last step, so an error returns false and
// leaves the half-read one out. Names of other nodes, procedures and records are kept as text and
// not looked up here. ParseNode hands its block to ParseNodeItem, which passes settings blocks and
// file node words on to their own methods.
struct NodeTypeName {
  std::string_view name;
  NodeType type;
};
// ParseNode's error text lists these words by hand, so a new type has to be added in both places.
constexpr NodeTypeName kNodeTypes[] = {
    {"menu", NodeType::kMenu},       {"collect", NodeType::kCollect}, {"math", NodeType::kMath},
    {"upload", NodeType::kUpload},   {"erase", NodeType::kErase},     {"program", NodeType::kProgram},
    {"edit", NodeType::kEdit},       {"run_job", NodeType::kRunJob},
};

// Which node statement sets which property item, and for which node types.
struct NodeItemWord {
  std::string_view word;
  int item;
  std::initializer_list<NodeType> types;
};
// An item number has a meaning only together with the node type: 5 is the picture of a collect
// node but the operand of a math node. Erase, edit and upload have no rows, because ParseNodeItem
// sends their words to ParseFileNodeItem before it looks here.
const NodeItemWord kNodeItems[] = {
    {"text", 1, {NodeType::kMenu}},
    {"screen", 2, {NodeType::kMenu}},
    {"prompt", 1, {NodeType::kCollect, NodeType::kMath}},
    {"initial", 4, {NodeType::kCollect, NodeType::kMath}},
    {"picture", 5, {NodeType::kCollect}},
    {"lookup_file", 6, {NodeType::kCollect}},
    {"index_file", 7, {NodeType::kCollect}},
    {"range", 8, {NodeType::kCollect}},
    {"symbology", 9, {NodeType::kCollect}},
    {"default", 10, {NodeType::kCollect}},
    {"operand", 5, {NodeType::kMath}},
    {"compare_with", 6, {NodeType::kMath}},
    {"procedure", 1, {NodeType::kProgram}},
    {"job", 1, {NodeType::kRunJob}},
    {"start", 2, {NodeType::kRunJob}},
};

// The two bounds are padded to this width and joined by a tab, so a range item is 16 + 1 + 16 = 33
// characters.
constexpr size_t kRangeBoundSize = 16;
// `symbology standard`: the (code, value) pairs that the shop's jobs carry.
constexpr uint8_t kStandardSymbologies[] = {3, 9, 5, 1, 8, 13, 1, 5, 6, 1, 19, 13, 20, 5, 2, 1, 17, 13, 18, 13};

// A link has no closing token, so ParseLink reads words until one of these turns up. A declaration
// keyword left out of the list would be taken for a link word there and refused as unknown.
bool IsDeclarationWord(const Token& token) {
  static constexpr std::string_view kWords[] = {"var", "node", "link", "goto", "record", "proc", "event", "data"};
  return token.kind == TokenKind::kIdentifier &&
         std::find(std::begin(kWords), std::end(kWords), token.spelling) != std::end(kWords);
}


}  // namespace

bool Parser::ParseNode(JobSource* job) {
  NodeDecl node;
  node.offset = Next().offset;
  int64_t id = 0;
  if (!ExpectNumber(1, 255, &id, "a node id")) return false;
  node.id = static_cast<int>(id);
  if (!ExpectIdentifier(&node.name)) return false;
  const Token& type = Peek();
  auto known = std::find_if(std::begin(kNodeTypes), std::end(kNodeTypes),
                            [&type](const NodeTypeName& t) { return type.Is(t.name); });
  if (known == std::end(kNodeTypes)) {
    return Error(type, "expected a node type: menu, collect, math, upload, erase, program, edit or run_job");
  }
  Next();
  node.type = known->type;
  // The block is optional. Without a brace the node goes on to FinishFileNode with no items.
  if (AcceptPunct("{")) {
    while (!AcceptPunct("}")) {
      if (!ParseNodeItem(&node)) return false;
    }
  }
  // Runs for a node of any type, with or without a block, and can still refuse it before it joins
  // the job; an error can point at the type word.
  if (!FinishFileNode(type, &node)) return false;
  job->nodes.push_back(std::move(node));
  return true;
}

bool Parser::ParseNodeItem(NodeDecl* node) {
  const Token& word = Peek();
  if (word.kind != TokenKind::kIdentifier) return Error(word, "expected a node setting or '}'");
  if (word.Is("name")) {
    // The engaged optional is the sign that a name was given, so even an empty quoted name counts
    // and a second `name` is refused.
    if (node->table_name) return Error(word, "name given twice");
    node->table_name_offset = Next().offset;
    node->table_name.emplace();
    return ExpectString(&*node->table_name);
  }
  if (word.Is("settings")) {
    if (node->type != NodeType::kCollect && node->type != NodeType::kMath) {
      return Error(word, "only collect and math nodes have a settings block");
    }
    // The flag is set before the block is read, so an empty `settings { }` counts as given too.
    if (node->has_settings) return Error(word, "settings given twice");
    node->has_settings = true;
    node->settings_offset = Next().offset;
    return ParseSettingsBlock(node);
  }
  // For these types `property` alone goes on to the common path below, where it gets the same
  // check for an item set twice as in other nodes.
  if ((node->type == NodeType::kErase || node->type == NodeType::kEdit || node->type == NodeType::kUpload) &&
      !word.Is("property")) {
    return ParseFileNodeItem(node);
  }
  ItemDecl item;
  item.offset = word.offset;
  if (word.Is("property")) {
    Next();
    int64_t number = 0;
    if (!ExpectNumber(0, 255, &number, "an item number") || !ParseValue(static_cast<int>(number), &item)) return false;
  } else {
    const NodeItemWord* known = nullptr;
    // The word must fit the node type as well: `picture` in a math node matches its row by name
    // but not by type, so `known` stays null and the error below is given.
    for (const NodeItemWord& w : kNodeItems) {
      if (word.Is(w.word) && std::find(w.types.begin(), w.types.end(), node->type) != w.types.end()) known = &w;
    }
    if (known == nullptr) return Error(word, std::string("'").append(word.spelling) + "' is not a setting of this node type");
    Next();
    item.item = known->item;
    std::string_view w = known->word;
    int64_t value = 0;
    // Tested ahead of the flag list, which would refuse `none` as a number. The item is still
    // added with no bytes, so a second `screen` in the node is caught as a duplicate.
    if (w == "screen" && AcceptPunct("none")) {
      item.kind = ItemDecl::Kind::kBytes;  // no bytes: the menu has no screen settings property
    } else if (w == "screen") {
      uint8_t flags = 0;
      // The words and numbers are ORed together: `keep, page0` gives 0x01 | 0x04 = 0x05, and a
      // further `8` makes it 0x0D.
      do {
        if (AcceptPunct("keep")) {
          flags |= 0x01;
        } else if (AcceptPunct("no_clear")) {
          flags |= 0x02;
        } else if (AcceptPunct("page0")) {
          flags |= 0x04;
        } else {
          if (!ExpectNumber(0, 255, &value, "screen flags: keep, no_clear, page0 or a number")) return false;
          flags |= static_cast<uint8_t>(value);
        }
      } while (AcceptPunct(","));
      item.kind = ItemDecl::Kind::kBytes;
      // The flags are the first of five bytes. SourceWriter::NodeItem writes a `screen` line back
      // only for this shape, with the other four bytes zero.
      item.bytes = {flags, 0, 0, 0, 0};
    } else if (w == "procedure") {
      item.kind = ItemDecl::Kind::kProcedure;
      if (!ExpectIdentifier(&item.text)) return false;
    } else if (w == "range") {
      std::string low, high;
      // Kept so that a bound that is too long is reported at the first bound, although the test
      // comes after both have been read.
      const Token& at = Peek();
      if (!ExpectString(&low) || !Expect(",") || !ExpectString(&high)) return false;
      if (low.size() > kRangeBoundSize || high.size() > kRangeBoundSize) {
        return Error(at, "a range bound has at most 16 characters");
      }
      // A low bound of \"10\" becomes those two characters and 14 blanks, which puts the tab at
      // index 16 whatever the author typed.
      low.resize(kRangeBoundSize, ' ');
      high.resize(kRangeBoundSize, ' ');
      std::string bytes = low + "\t" + high;
      item.kind = ItemDecl::Kind::kText;
      item.text = bytes;
    } else if (w == "symbology") {
      item.kind = ItemDecl::Kind::kBytes;
      if (AcceptPunct("standard")) {
        item.bytes.assign(std::begin(kStandardSymbologies), std::end(kStandardSymbologies));
      } else {
        // At least one pair is needed. A code of 0 is refused because 0 is the byte that ends the
        // list.
        do {
          int64_t code = 0, setting = 0;
          if (!ExpectNumber(1, 255, &code, "a symbology code") || !ExpectNumber(0, 255, &setting, "its value")) {
            return false;
          }
          item.bytes.push_back(static_cast<uint8_t>(code));
          item.bytes.push_back(static_cast<uint8_t>(setting));
        } while (AcceptPunct(","));
      }
      // Closes both forms, so `standard` makes 20 + 1 = 21 bytes and the length is odd in either
      // case.
      item.bytes.push_back(0);
    } else if ((w == "initial" || w == "operand" || w == "compare_with") && AcceptPunct("node")) {
      // Reached only when the word `node` follows. Otherwise nothing has been consumed and the
      // quoted text is read by the last branch.
      item.kind = ItemDecl::Kind::kNodeRef;
      if (!ExpectIdentifier(&item.text)) return false;
    } else {
      item.kind = ItemDecl::Kind::kText;
      if (!ExpectString(&item.text)) return false;
    }
  }
  // Compares item numbers, not words, so `prompt` and `property 1` in one collect node clash.
  if (node->FindItem(item.item) != nullptr) {
    return Error(word, "item " + std::to_string(item.item) + " of this node is set twice");
  }
  node->items.push_back(std::move(item));
  return true;
}

// Collects the lines as written, without checking here that a field exists or that a value suits
// it. `length 1, 3` becomes one line with two values.
bool Parser::ParseSettingsBlock(NodeDecl* node) {
  if (!Expect("{")) return false;
  while (!AcceptPunct("}")) {
    SettingLine line;
    line.offset = Peek().offset;
    if (!ExpectIdentifier(&line.field)) return false;
    do {
      SettingValue value;
      value.offset = Peek().offset;
      if (Peek().kind == TokenKind::kIdentifier) {
        value.kind = SettingValue::Kind::kName;
        value.name = std::string(Next().spelling);
      } else {
        if (!ExpectNumber(-1, 0xFFFFFFFFLL, &value.number, "a value: a name, a number or a character")) return false;
      }
      line.values.push_back(std::move(value));
    } while (AcceptPunct(","));
    node->settings.push_back(std::move(line));
  }
  return true;
}

// Reads the value of a raw property, with the leading word choosing the kind. A text and a node
// reference both land in `text`, so `kind` is what tells them apart.
bool Parser::ParseValue(int item, ItemDecl* value) {
  value->item = item;
  int64_t number = 0;
  if (AcceptPunct("text")) {
    value->kind = ItemDecl::Kind::kText;
    return ExpectString(&value->text);
  }
  if (AcceptPunct("bytes")) {
    value->kind = ItemDecl::Kind::kBytes;
    do {
      if (!ExpectNumber(0, 255, &number, "a byte")) return false;
      value->bytes.push_back(static_cast<uint8_t>(number));
    } while (AcceptPunct(","));
    return true;
  }
  if (AcceptPunct("word")) {
    value->kind = ItemDecl::Kind::kWord;
    if (!ExpectNumber(0, 0xFFFF, &number, "a word")) return false;
    value->word = static_cast<uint16_t>(number);
    return true;
  }
  if (AcceptPunct("node")) {
    value->kind = ItemDecl::Kind::kNodeRef;
    return ExpectIdentifier(&value->text);
  }
  return Error(Peek(), "expected a property value: text, bytes, word or node");
}

bool Parser::ParseLink(JobSource* job) {
  // Remembered because the missing-word error is found after the link has been read but is
  // reported at the `link` keyword.
  size_t start = position_;
  LinkDecl link;
  link.offset = Next().offset;
  int64_t number = 0;
  if (!ExpectNumber(1, 255, &number, "a link number")) return false;
  link.number = static_cast<int>(number);
  if (!ExpectIdentifier(&link.from, &link.from_offset) || !Expect("->") ||
      !ExpectIdentifier(&link.to, &link.to_offset)) {
    return false;
  }
  bool any_word = false;
  // Stops at a declaration keyword or at a token that is no identifier, and leaves that token for
  // the caller.
  while (Peek().kind == TokenKind::kIdentifier && !IsDeclarationWord(Peek())) {
    const Token& word = Next();
    any_word = true;
    if (word.Is("default")) {
      link.flags |= 0x01;
    } else if (word.Is("success")) {
      link.flags |= 0x02;
    } else if (word.Is("failure")) {
      link.flags |= 0x04;
    } else if (word.Is("key")) {
      uint8_t key = 0;
      if (!ExpectKey(&key)) return false;
      // A key and a text share this flag and one link may have both, so `key '1'` sets 0x08 and
      // stores the key.
      link.flags |= 0x08;
      link.key = key;
    } else if (word.Is("text")) {
      std::string text;
      if (!ExpectString(&text)) return false;
      link.flags |= 0x08;
      link.text = std::move(text);
    } else if (word.Is("keyed")) {
      link.flags |= 0x08;  // what a key or text sets, here without either
    } else if (word.Is("condition")) {
      link.flags |= 0x10;
    } else if (word.Is("alarm")) {
      link.flags |= 0x20;
    } else if (word.Is("reset_repeat")) {
      link.flags |= 0x40;
    } else if (word.Is("write")) {
      link.flags |= 0x80;
      if (!ExpectIdentifier(&link.record, &link.record_offset)) return false;
    } else if (word.Is("grants")) {
      link.flags2 |= 0x01;
    } else if (word.Is("flags2")) {
      if (!ExpectNumber(0, 255, &number, "flags2")) return false;
      // ORed in, so `grants flags2 6` gives 0x01 | 0x06 = 0x07 in either order.
      link.flags2 |= static_cast<uint8_t>(number);
    } else {
      return Error(word, "unknown link word '" + std::string(word.spelling) +
                             "' (known: default, success, failure, key, text, condition, alarm, reset_repeat, "
                             "write, grants, flags2)");
    }
  }
  // Counts words rather than set flags: `flags2 0` sets no bit but is enough, and
  // SourceWriter::Links uses it for a link without any flag.
  if (!any_word) {
    return Error(lexer_.tokens()[start], "a link needs a word saying when it is taken (default, key, ...)");
  }
  job->links.push_back(std::move(link));
  return true;
}

bool Parser::ParseGoto(JobSource* job) {
  GotoDecl decl;
  decl.offset = Next().offset;
  if (!ExpectKey(&decl.key) || !ExpectIdentifier(&decl.node, &decl.node_offset)) return false;
  job->gotos.push_back(std::move(decl));
  return true;
}

// The settings may come in any order. A second `fields` line adds to the list of the first.
bool Parser::ParseRecord(JobSource* job) {
  RecordDecl record;
  record.offset = Next().offset;
  int64_t id = 0;
  if (!ExpectNumber(1, 255, &id, "a record id") || !ExpectIdentifier(&record.name) || !Expect("{")) return false;
  record.id = static_cast<int>(id);
  while (!AcceptPunct("}")) {
    const Token& word = Peek();
    if (word.kind != TokenKind::kIdentifier) return Error(word, "expected a record setting or '}'");
    Next();
    if (word.Is("file")) {
      if (!ExpectString(&record.file)) return false;
    } else if (word.Is("separator")) {
      if (!ExpectString(&record.separator)) return false;
    } else if (word.Is("record_separator")) {
      if (!ExpectString(&record.record_separator)) return false;
    } else if (word.Is("prefix") || word.Is("suffix")) {
      std::string text;
      if (!ExpectString(&text)) return false;
      (word.Is("prefix") ? record.prefix : record.suffix) = std::move(text);
    } else if (word.Is("fields")) {
      do {
        // Both lists grow together, so the same index in each belongs to the same field.
        record.fields.emplace_back();
        record.field_offsets.emplace_back();
        if (!ExpectIdentifier(&record.fields.back(), &record.field_offsets.back())) return false;
      } while (AcceptPunct(","));
    } else if (word.Is("settings")) {
      int64_t value = 0;
      if (!ExpectNumber(0, 255, &value, "the settings byte")) return false;
      record.settings = static_cast<uint8_t>(value);
    } else if (word.Is("field_names")) {
      if (!AcceptPunct("none")) return Error(Peek(), "field_names takes none: the record has no field name table");
      record.field_names = false;
    } else {
      return Error(word, "unknown record setting '" + std::string(word.spelling) +
                             "' (known: file, fields, separator, record_separator, prefix, suffix, settings, field_names)");
    }
  }
  // The closing brace has just been consumed and is the token before the position, so the error
  // points there. An empty quoted name counts as no file.
  if (record.file.empty()) return Error(lexer_.tokens()[position_ - 1], "record " + record.name + " needs a file");
  job->records.push_back(std::move(record));
  return true;
}

}  // namespace jobgen
