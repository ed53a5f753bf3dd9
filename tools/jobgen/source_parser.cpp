/*
 * Turns the lexer's tokens into a JobSource by recursive descent: Parse reads the job block, then
 * picks a method by the first word of each declaration until the end token. The helpers move one
 * shared position through the tokens, and a false result runs up through the callers and ends the
 * parse. Error keeps the first message and its offset, which Parse uses at the end to look for an
 * unclosed block. The character set of texts is shared state too, so a language setting affects
 * only the texts read after it.
 */
#include "tools/jobgen/source_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "terminal/tables/key_names.h"
#include "tools/jobgen/text_charset.h"

namespace jobgen {
namespace {

// Byte fields of the job struct that a source may set by name.
struct StructByte {
  // The word in the source; range errors name the setting by it as well.
  std::string_view name;
  uint8_t JobStructFields::*field;
};
// ParseJobBlock searches this table before its own chain of names, so a field added here needs no
// branch there. Values of 0 to 255 are accepted for each.
constexpr StructByte kStructBytes[] = {
    {"byte175", &JobStructFields::byte175},
    {"language", &JobStructFields::language},
    {"font", &JobStructFields::font},
    {"beeper", &JobStructFields::beeper},
    {"byte189", &JobStructFields::byte189},
    {"scanner_mode", &JobStructFields::scanner_mode},
    {"columns", &JobStructFields::columns},
    {"rows", &JobStructFields::rows},
    {"small_columns", &JobStructFields::small_columns},
    {"small_rows", &JobStructFields::small_rows},
    {"large_columns", &JobStructFields::large_columns},
    {"large_rows", &JobStructFields::large_rows},
    {"decimals", &JobStructFields::decimals},
    {"byte201", &JobStructFields::byte201},
};

}  // namespace

std::optional<uint8_t> KeyByName(std::string_view name) { return terminal::KeyCodeOfName(name); }

std::string KeyName(uint8_t code) {
  // ExpectKey reads "any" as 0xFF, so this has to come before the lookup of names to give the same
  // word back.
  if (code == 0xFF) return "any";
  if (std::optional<std::string_view> name = terminal::NameOfKeyCode(code)) return std::string(*name);
  // A quote or a backslash would need an escape between quotes. Without a name of their own they
  // fall through to hexadecimal, the quote as 0x27.
  if (code > 0x20 && code < 0x7F && code != '\'' && code != '\\') return std::string("'") + static_cast<char>(code) + "'";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

const Token& Parser::Peek(size_t ahead) const {
  // Looking past the end gives the last token again, so callers need no bounds check. The list has
  // at least one token, as it ends with kEnd or the first kError.
  size_t at = std::min(position_ + ahead, lexer_.tokens().size() - 1);
  return lexer_.tokens()[at];
}

const Token& Parser::Next() {
  const Token& token = Peek();
  // The position stops on the last token, and further calls return that same token. The reference
  // returned points into the lexer's list and stays good after the position moves on.
  if (position_ + 1 < lexer_.tokens().size()) ++position_;
  return token;
}

bool Parser::Error(const Token& at, std::string_view message) {
  // Later errors leave the first one as it is. For a kError token the lexer's own message wins
  // over the parser's, since it tells why no token could be read. The result is false so that
  // callers can return the call itself.
  if (error_.empty()) {
    error_ = lexer_.Error(at.offset, at.kind == TokenKind::kError ? at.text : message);
    error_offset_ = at.offset;
  }
  return false;
}

// A block whose '}' is missing swallows what follows it, and the parse fails
// somewhere after: the cause is the innermost '{' before that place that no
// '}' closes.
std::optional<size_t> Parser::UnclosedBlockBefore(size_t offset) const {
  std::vector<size_t> open;
  for (const Token& token : lexer_.tokens()) {
    // The tokens end at a malformed one, so closing braces after it are unknown and blocks would
    // wrongly look unclosed.
    if (token.kind == TokenKind::kError) return std::nullopt;
    if (token.Is("{")) open.push_back(token.offset);
    if (token.Is("}") && !open.empty()) open.pop_back();
  }
  while (!open.empty() && open.back() >= offset) open.pop_back();
  // What is left was opened before the failure. With braces left open at offsets 10 and 50 and a
  // failure at 40, the one at 50 is dropped and 10 is returned.
  if (open.empty()) return std::nullopt;
  return open.back();
}

// Matches words as well as punctuation, because Token::Is does; ParseVariable reads its type names
// this way. Nothing is consumed when the token differs.
bool Parser::AcceptPunct(std::string_view punct) {
  if (!Peek().Is(punct)) return false;
  Next();
  return true;
}

bool Parser::Expect(std::string_view word) {
  if (Peek().Is(word)) {
    Next();
    return true;
  }
  return Error(Peek(), "expected '" + std::string(word) + "'");
}

bool Parser::ExpectIdentifier(std::string* name, size_t* offset) {
  if (Peek().kind != TokenKind::kIdentifier) return Error(Peek(), "expected a name");
  // The offset must be taken before Next() moves past the name.
  if (offset != nullptr) *offset = Peek().offset;
  *name = std::string(Next().spelling);
  return true;
}

// Accepts a character literal as its code, so '1' is 49. The lexer gives a minus as a token of its
// own, which counts as a sign only directly before a kNumber. On failure the position and *value
// stay unchanged, and the error points at the minus if there is one.
bool Parser::ExpectNumber(int64_t low, int64_t high, int64_t* value, std::string_view what) {
  const Token& token = Peek();
  bool negative = token.Is("-") && Peek(1).kind == TokenKind::kNumber;
  const Token& number = negative ? Peek(1) : token;
  if (number.kind != TokenKind::kNumber && number.kind != TokenKind::kChar) {
    return Error(token, "expected " + std::string(what));
  }
  int64_t v = negative ? -number.number : number.number;
  if (v < low || v > high) {
    return Error(token, std::string(what) + " must be " + std::to_string(low) + " to " + std::to_string(high));
  }
  // A negative number is two tokens, so the minus is consumed first and the number after it.
  if (negative) Next();
  Next();
  *value = v;
  return true;
}

bool Parser::ExpectString(std::string* text) {
  if (Peek().kind != TokenKind::kString) return Error(Peek(), "expected a text in double quotes");
  // The characters written go into the job's character set; the bytes of
  // escapes go in as they are, so that a source can state any byte.
  std::string joined;
  // Adjacent texts join without a separator: "ab" "cd" gives abcd. The caller's string is assigned
  // only after all of them have been converted.
  while (Peek().kind == TokenKind::kString) {
    const Token& token = Next();
    // The end of what has been copied from token.text so far; bytes between it and the next run
    // come from escapes. For "a\nb" the runs are at 0 and 2: a is converted, the line feed copied
    // as it is, then b converted. The runs must be in rising order, or the unsigned difference
    // below wraps around.
    size_t done = 0;
    for (const WrittenRun& run : token.written) {
      joined.append(token.text, done, run.start - done);
      std::string converted, err;
      size_t at = 0;
      std::string_view written = std::string_view(token.text).substr(run.start, run.length);
      if (!ConvertText(text_charset_, written, &converted, &err, &at)) {
        // Error reads the kind and the offset here. The default kind is not kError, so the
        // converter's message is used. A run has the same bytes in the source, so adding the
        // offset within it finds the character.
        Token character;  // where the refused character stands
        character.offset = run.offset + at;
        return Error(character, err);
      }
      joined += converted;
      done = run.start + run.length;
    }
    // Copies the escape bytes after the last run, or the whole text when it has no runs.
    joined.append(token.text, done);
  }
  *text = std::move(joined);
  return true;
}

// A bare word is always looked up as a key name, so a key meant as a character has to stand in
// quotes. Numbers and character literals go through ExpectNumber as codes.
bool Parser::ExpectKey(uint8_t* key) {
  const Token& token = Peek();
  if (token.kind == TokenKind::kIdentifier) {
    std::optional<uint8_t> code = token.spelling == "any" ? std::optional<uint8_t>(0xFF) : KeyByName(token.spelling);
    if (!code) return Error(token, "unknown key '" + std::string(token.spelling) + "'");
    Next();
    *key = *code;
    return true;
  }
  int64_t value = 0;
  if (!ExpectNumber(0, 255, &value, "a key: a name such as F4, a character or a code")) return false;
  *key = static_cast<uint8_t>(value);
  return true;
}

bool Parser::Parse(JobSource* job, std::string* err) {
  error_.clear();
  bool ok = ParseJobBlock(job);
  while (ok && Peek().kind != TokenKind::kEnd) {
    const Token& word = Peek();
    if (word.Is("var")) {
      ok = ParseVariable(job);
    } else if (word.Is("node")) {
      ok = ParseNode(job);
    } else if (word.Is("link")) {
      ok = ParseLink(job);
    } else if (word.Is("goto")) {
      ok = ParseGoto(job);
    } else if (word.Is("record")) {
      ok = ParseRecord(job);
    } else if (word.Is("proc")) {
      ok = ParseProcedure(job);
    } else if (word.Is("event")) {
      ok = ParseEvent(job);
    } else if (word.Is("data")) {
      ok = ParseData(job);
    } else if (word.Is("layout")) {
      ok = ParseLayout(job);
    } else {
      // A kError token matches none of the words and also ends here, where Error puts the lexer's
      // message in place of this one.
      ok = Error(word, "expected a declaration: var, node, link, goto, record, proc, event, data or layout");
    }
  }
  if (!ok) {
    // A missing brace replaces the message already found, since that one only shows where the
    // parse stumbled. When the blocks opened before the failure are all closed, the first message
    // stands.
    if (std::optional<size_t> block = UnclosedBlockBefore(error_offset_)) {
      error_ = lexer_.Error(*block, "this block is never closed: a '}' is missing");
    }
    if (err != nullptr) *err = error_;
  }
  return ok;
}

bool Parser::ParseJobBlock(JobSource* job) {
  if (Peek().kind == TokenKind::kError) return Error(Peek(), "");
  if (!Peek().Is("job")) return Error(Peek(), "a job source starts with 'job NAME {'");
  job->offset = Next().offset;
  if (!ExpectIdentifier(&job->name) || !Expect("{")) return false;
  JobStructFields& f = job->fields;
  // Settings may come in any order. A second flags setting replaces the first, while list, message
  // and property add entries. The end token is no identifier, so a block that runs to the end
  // fails instead of looping.
  while (!AcceptPunct("}")) {
    const Token& word = Peek();
    if (word.kind != TokenKind::kIdentifier) return Error(word, "expected a job setting or '}'");
    std::string name(Next().spelling);
    int64_t value = 0;
    auto byte_field = std::find_if(std::begin(kStructBytes), std::end(kStructBytes),
                                   [&name](const StructByte& b) { return b.name == name; });
    if (byte_field != std::end(kStructBytes)) {
      if (!ExpectNumber(0, 255, &value, name)) return false;
      f.*(byte_field->field) = static_cast<uint8_t>(value);
      // The texts that follow are written in the language's character set.
      if (name == "language") text_charset_ = TextCharsetOf(static_cast<int>(value));
    } else if (name == "file") {
      if (!ExpectString(&job->file_name)) return false;
    } else if (name == "model") {
      if (!ExpectString(&f.model)) return false;
    } else if (name == "project") {
      if (!ExpectString(&f.project_path)) return false;
    } else if (name == "font_file") {
      if (!ExpectString(&f.font_file)) return false;
    } else if (name == "node_count" || name == "link_count") {
      if (!ExpectNumber(0, 0xFFFF, &value, name)) return false;
      (name == "node_count" ? f.node_count : f.link_count) = static_cast<uint16_t>(value);
    } else if (name == "flags") {
      // Gathered apart from the struct, so the list sets the whole byte at once. Names and numbers
      // mix: "log, 4" gives kJobFlagLog | 4.
      uint8_t flags = 0;
      do {
        if (Peek().Is("log")) {
          Next();
          flags |= kJobFlagLog;
        } else if (Peek().Is("no_exit_question")) {
          Next();
          flags |= kJobFlagNoExitQuestion;
        } else {
          if (!ExpectNumber(0, 255, &value, "job flags: log, no_exit_question or a number")) return false;
          flags |= static_cast<uint8_t>(value);
        }
      } while (AcceptPunct(","));
      f.flags = flags;
    } else if (name == "author_checks") {
      if (!Peek().Is("on") && !Peek().Is("off")) return Error(Peek(), "expected on or off");
      job->author_checks = Next().Is("on");
    } else if (name == "start") {
      if (!ExpectIdentifier(&job->start_node, &job->start_offset)) return false;
    } else if (name == "default_record") {
      if (!ExpectIdentifier(&job->default_record, &job->default_record_offset)) return false;
    } else if (name == "list") {
      do {
        // Both lists grow together, so that a name and its offset share an index. The entries are
        // added first because ExpectIdentifier writes straight into them.
        job->listed_nodes.emplace_back();
        job->listed_offsets.emplace_back();
        if (!ExpectIdentifier(&job->listed_nodes.back(), &job->listed_offsets.back())) return false;
      } while (AcceptPunct(","));
    } else if (name == "message") {
      MessageDecl message;
      message.offset = word.offset;
      if (!ExpectNumber(0, kMessageCount - 1, &value, "a message slot") || !ExpectString(&message.text)) return false;
      message.slot = static_cast<int>(value);
      job->messages.push_back(std::move(message));
    } else if (name == "property") {
      RawProperty raw;
      int64_t kind = 0, id = 0, item = 0;
      // Written as KIND/ID/ITEM followed by the value. The item goes to ParseValue and not into a
      // field set here.
      if (!ExpectNumber(1, 12, &kind, "a property kind") || !Expect("/") ||
          !ExpectNumber(0, 255, &id, "an id") || !Expect("/") || !ExpectNumber(0, 255, &item, "an item")) {
        return false;
      }
      raw.kind = static_cast<int>(kind);
      raw.id = static_cast<int>(id);
      if (!ParseValue(static_cast<int>(item), &raw.value)) return false;
      // Set after ParseValue, so that the offset is that of the setting's first word, whatever the
      // value left there.
      raw.value.offset = word.offset;
      job->properties.push_back(std::move(raw));
    } else {
      // A false result is an error inside a setting and ends the parse; a true one with `known`
      // still false means that the name belongs to no setting.
      bool known = false;
      if (!ParseFileLayoutSetting(name, job, &known)) return false;
      if (!known) return Error(word, "unknown job setting '" + name + "'");
    }
  }
  return true;
}

bool Parser::ParseVariable(JobSource* job) {
  VariableDecl var;
  var.offset = Next().offset;
  if (!ExpectIdentifier(&var.name)) return false;
  const Token& type = Peek();
  int64_t size = 0;
  if (AcceptPunct("word")) {
    var.type = VariableDecl::Type::kWord;
    var.size = 2;
  } else if (AcceptPunct("long")) {
    var.type = VariableDecl::Type::kLong;
    var.size = 4;
  } else if (AcceptPunct("text")) {
    if (!ExpectNumber(1, kJobDataAreaSize, &size, "a size in bytes")) return false;
    var.type = VariableDecl::Type::kText;
    var.size = static_cast<int>(size);
  } else {
    return Error(type, "expected a variable type: word, long or text SIZE");
  }
  if (AcceptPunct("=")) {
    if (var.type == VariableDecl::Type::kText) {
      std::string text;
      if (!ExpectString(&text)) return false;
      var.initial_text = std::move(text);
    } else {
      int64_t value = 0;
      // The range covers both the signed and the unsigned reading of the size: a word takes -32768
      // to 65535, so -1 and 0xFFFF both pass.
      int64_t low = var.type == VariableDecl::Type::kWord ? -32768 : -2147483648LL;
      int64_t high = var.type == VariableDecl::Type::kWord ? 0xFFFF : 0xFFFFFFFFLL;
      if (!ExpectNumber(low, high, &value, "an initial value")) return false;
      var.initial_number = value;
    }
  }
  // Added only once the declaration has been read completely, so a failed one leaves no partial
  // entry.
  job->variables.push_back(std::move(var));
  return true;
}

}  // namespace jobgen
