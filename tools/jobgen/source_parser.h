// Parses a job source (the format of FORMAT.md) into a JobSource. The parse
// stops at the first error, which names file, line and column and shows the
// line with a caret (Lexer::Error).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tools/jobgen/job_source.h"
#include "tools/jobgen/source_lexer.h"
#include "tools/jobgen/text_charset.h"

namespace jobgen {

// Key codes by the names that sources use (ENTER, F4, ABORT...), or nullopt.
std::optional<uint8_t> KeyByName(std::string_view name);
// The way a source writes key `code`: F4, any, '1' or 0x9A.
std::string KeyName(uint8_t code);

class Parser {
 public:
  // `lexer` must outlive the parser.
  explicit Parser(const Lexer& lexer) : lexer_(lexer) {}

  // False with the message in *err.
  bool Parse(JobSource* job, std::string* err);

 private:
  const Token& Peek(size_t ahead = 0) const;
  const Token& Next();
  bool Error(const Token& at, std::string_view message);
  bool Expect(std::string_view punct_or_word);
  bool ExpectIdentifier(std::string* name, size_t* offset = nullptr);
  bool ExpectNumber(int64_t low, int64_t high, int64_t* value, std::string_view what);
  bool ExpectString(std::string* text);  // one or more adjacent texts, joined
  bool ExpectKey(uint8_t* key);
  bool AcceptPunct(std::string_view punct);

  // Declarations (source_parser.cpp).
  bool ParseJobBlock(JobSource* job);
  bool ParseVariable(JobSource* job);
  bool ParseNode(JobSource* job);
  bool ParseNodeItem(NodeDecl* node);
  // Erase, edit and upload nodes (file_node_parser.cpp).
  bool ParseFileNodeItem(NodeDecl* node);
  bool ParseUploadItem(NodeDecl* node);
  bool FinishFileNode(const Token& at, NodeDecl* node);
  bool ParseSettingsBlock(NodeDecl* node);
  bool ParseValue(int item, ItemDecl* value);
  bool ParseLink(JobSource* job);
  bool ParseGoto(JobSource* job);
  bool ParseRecord(JobSource* job);

  // The procedure language (procedure_parser.cpp).
  bool ParseProcedure(JobSource* job);
  bool ParseEvent(JobSource* job);
  // `{ statements }`; *end_offset, when given, gets the offset of the closing brace.
  bool ParseBlock(std::vector<Statement>* body, size_t* end_offset = nullptr);
  bool ParseStatement(Statement* statement);
  bool ParseCondition(Condition* condition);
  bool ParseExpr(Expr* expr);

  // The assembly form and raw data (asm_parser.cpp).
  bool ParseAsmBlock(std::vector<AsmLine>* lines);
  bool ParseAsmLine(AsmLine* line);
  bool ParseAsmOperand(AsmOperand* operand);
  bool ParseData(JobSource* job);
  // The layout block (layout_parser.cpp).
  bool ParseLayout(JobSource* job);
  bool ParseTriple(std::array<int, 3>* triple);  // TYPE/ID/ITEM
  // A job block setting of the file's layout; *known false when `name` is none.
  bool ParseFileLayoutSetting(const std::string& name, JobSource* job, bool* known);

  std::optional<size_t> UnclosedBlockBefore(size_t offset) const;

  const Lexer& lexer_;
  size_t position_ = 0;
  std::string error_;
  size_t error_offset_ = 0;
  // The iconv name of the character set of the job's texts: ISO 8859-1
  // until a `language` setting names another (TextCharsetOf).
  std::string_view text_charset_ = kWesternCharset;
};

}  // namespace jobgen
