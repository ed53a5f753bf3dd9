// Splits a job source into tokens and formats errors the way compilers do:
//
//   jobs/HL_HHT/HL_HHT.job:12:8: unknown node 'Colect'
//     link 2 Colect -> MainMenu key F4
//            ^
//
// Blanks, line ends and comments (from '#' to the end of the line) separate
// tokens and mean nothing else. The lexer keeps the source text; tokens
// point into it and stay valid as long as the lexer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jobgen {

enum class TokenKind : uint8_t {
  kEnd,         // after the last token
  kIdentifier,  // letters, digits and '_', not starting with a digit
  kNumber,      // decimal or 0x hexadecimal; value in Token::number
  kString,      // "..." with C escapes; bytes in Token::text, see Token::written
  kChar,        // 'c' with C escapes; value in Token::number
  kPunct,       // one of { } ( ) , = & / - + [ ] : and the pairs == != ->
  kError,       // a malformed token; message in Token::text
};

// A run of a string token's text that the source writes as characters:
// what a job's character set converts. The rest of the text are the bytes
// of escapes, which stay as they are in every set.
struct WrittenRun {
  size_t start = 0, length = 0;  // in Token::text
  size_t offset = 0;             // of its first byte in the source
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view spelling;  // as it stands in the source
  std::string text;           // decoded string, or the error message
  std::vector<WrittenRun> written;  // kString: the runs of `text` written as characters
  int64_t number = 0;
  size_t offset = 0;  // of the first character in the source

  bool Is(std::string_view punct_or_word) const {
    return (kind == TokenKind::kPunct || kind == TokenKind::kIdentifier) && spelling == punct_or_word;
  }
};

class Lexer {
 public:
  Lexer(std::string file_name, std::string source);

  // All tokens, ending with one kEnd token (or at the first kError).
  const std::vector<Token>& tokens() const { return tokens_; }
  const std::string& file_name() const { return file_name_; }

  // "file:line:column: message", the source line and a caret under `offset`.
  std::string Error(size_t offset, std::string_view message) const;
  // The 1-based line of `offset`.
  int LineOf(size_t offset) const;

 private:
  void Tokenize();
  Token LexString(size_t start, char quote);

  std::string file_name_;
  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace jobgen
