/*
 * Splits a job source into tokens once, in the constructor, and turns source offsets into readable
 * error messages. Tokenize walks the text and hands quoted text to LexString. The list ends with
 * an end token, or with an error token at the first thing it cannot read. Token spellings are
 * views into the stored source, so that text must stay unchanged and in place while tokens are in
 * use.
 */
#include "tools/jobgen/source_lexer.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace jobgen {
namespace {

// The cast matters for bytes above 0x7F: passing a negative char to the character functions is
// undefined.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Lexer::Lexer(std::string file_name, std::string source)
    : file_name_(std::move(file_name)), source_(std::move(source)) {
  Tokenize();
}

// Lines count from 1. An offset past the end is treated as the end of the source.
int Lexer::LineOf(size_t offset) const {
  offset = std::min(offset, source_.size());
  return 1 + static_cast<int>(std::count(source_.begin(), source_.begin() + static_cast<long>(offset), '\n'));
}

std::string Lexer::Error(size_t offset, std::string_view message) const {
  offset = std::min(offset, source_.size());
  // The search starts one before the offset, so an offset on a newline belongs to the line it
  // ends. Offset 0 is handled apart because subtracting one would wrap around.
  size_t line_start = offset == 0 ? std::string::npos : source_.rfind('\n', offset - 1);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  size_t line_end = source_.find('\n', line_start);
  if (line_end == std::string::npos) line_end = source_.size();
  std::string line = source_.substr(line_start, line_end - line_start);
  size_t column = offset - line_start;
  std::string caret;
  // Tabs are copied rather than replaced by spaces, so the caret lines up however wide a tab is
  // shown.
  for (size_t i = 0; i < column && i < line.size(); ++i) caret += line[i] == '\t' ? '\t' : ' ';
  return file_name_ + ":" + std::to_string(LineOf(offset)) + ":" + std::to_string(column + 1) + ": " +
         std::string(message) + "\n" + line + "\n" + caret + "^\n";
}

void Lexer::Tokenize() {
  size_t i = 0;
  const size_t n = source_.size();
  while (true) {
    while (i < n) {
      if (std::isspace(static_cast<unsigned char>(source_[i]))) {
        ++i;
      } else if (source_[i] == '#') {
        while (i < n && source_[i] != '\n') ++i;
      } else {
        break;
      }
    }
    if (i >= n) {
      Token end;
      end.offset = n;
      tokens_.push_back(end);
      return;
    }
    size_t start = i;
    char c = source_[i];
    Token token;
    token.offset = start;
    if (IsIdentStart(c)) {
      while (i < n && IsIdentChar(source_[i])) ++i;
      token.kind = TokenKind::kIdentifier;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      int base = 10;
      if (c == '0' && i + 1 < n && (source_[i + 1] == 'x' || source_[i + 1] == 'X')) {
        base = 16;
        i += 2;
      }
      // Marks where the digits begin after any prefix, so that a bare 0x can be told from a number
      // and refused below.
      size_t digits = i;
      int64_t value = 0;
      // Runs over letters too, so 12ab is one malformed number and not 12 followed by a name.
      while (i < n && IsIdentChar(source_[i])) {
        int digit = HexValue(source_[i]);
        // The size is tested before the next digit is added, which keeps the 64-bit value from
        // overflowing. It is not an exact 32-bit limit: 0x1FFFFFFFF still passes here.
        if (digit < 0 || digit >= base || value > 0xFFFFFFFFLL) {
          token.kind = TokenKind::kError;
          token.text = "malformed number";
          break;
        }
        value = value * base + digit;
        ++i;
      }
      if (token.kind != TokenKind::kError && i == digits) {
        token.kind = TokenKind::kError;
        token.text = "malformed number";
      }
      if (token.kind != TokenKind::kError) {
        token.kind = TokenKind::kNumber;
        token.number = value;
      }
    } else if (c == '"' || c == '\'') {
      token = LexString(start, c);
      i = start + token.spelling.size();
    } else {
      // Pairs are tried before single characters; otherwise == would become two = tokens. A lone !
      // or > is in neither list and is an error.
      static constexpr std::string_view kPairs[] = {"==", "!=", "->"};
      static constexpr std::string_view kSingles = "{}(),=&/-+[]:";
      token.kind = TokenKind::kPunct;
      std::string_view rest(source_.data() + i, n - i);
      bool pair = false;
      for (std::string_view p : kPairs) {
        if (rest.substr(0, 2) == p) pair = true;
      }
      if (pair) {
        i += 2;
      } else if (kSingles.find(c) != std::string_view::npos) {
        i += 1;
      } else {
        token.kind = TokenKind::kError;
        token.text = std::string("unexpected character '") + c + "'";
        i += 1;
      }
    }
    token.spelling = std::string_view(source_.data() + start, i - start);
    tokens_.push_back(std::move(token));
    // Nothing follows an error token, not even an end token.
    if (tokens_.back().kind == TokenKind::kError) return;
  }
}

// Reads from the opening quote to the matching one and decodes escapes into text. Meanwhile
// written records which stretches of text were copied unchanged and where they stand in the
// source, so a position in the text can be traced back.
Token Lexer::LexString(size_t start, char quote) {
  Token token;
  token.offset = start;
  token.kind = quote == '"' ? TokenKind::kString : TokenKind::kChar;
  size_t i = start + 1;
  const size_t n = source_.size();
  auto fail = [&](size_t at, std::string message) {
    token.kind = TokenKind::kError;
    token.text = message;
    token.offset = at;
    token.spelling = std::string_view(source_.data() + start, std::max(at, i) - start);
    return token;
  };
  std::string text;
  // A quote written after a backslash is part of the text: the likely
  // cause when the line ends inside it.
  size_t escaped_quote = std::string::npos;
  // Reports at the opening quote. If an escaped quote was met, the message also names the last
  // one's column, since a text ending in a single backslash swallows its own closing quote.
  auto unclosed = [&] {
    std::string message = std::string(quote == '"' ? "text" : "character") + " without its closing quote";
    if (escaped_quote != std::string::npos) {
      message += std::string(" (the \\") + quote + " at column " +
                 std::to_string(escaped_quote - (source_.rfind('\n', start) + 1) + 1) +
                 " is a quote inside the text; a backslash is written \\\\)";
    }
    return fail(start, message);
  };
  while (true) {
    if (i >= n || source_[i] == '\n') return unclosed();
    char c = source_[i];
    if (c == quote) {
      ++i;
      break;
    }
    if (c != '\\') {
      // A new run after the start or an escape.
      if (token.written.empty() || token.written.back().start + token.written.back().length != text.size()) {
        // An escape adds to text but not to the run, so their ends no longer agree. For "ab\ncd"
        // the runs are text 0 to 1 and text 3 to 4, with the newline at 2 in neither.
        token.written.push_back({text.size(), 0, i});
      }
      ++token.written.back().length;
      text += c;
      ++i;
      continue;
    }
    if (i + 1 >= n) return unclosed();
    char e = source_[i + 1];
    if (e == quote) escaped_quote = i;
    // Steps over the backslash and its letter, so i - 2 in the errors below is the backslash.
    i += 2;
    switch (e) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      // A zero byte is kept inside the text, so its length must come from size() and not from a
      // terminator.
      case '0': text += '\0'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case '\'': text += '\''; break;
      case 'x': {
        // Exactly two digits are taken: \x41 gives 4 * 16 + 1 = 65, and a third digit would be
        // ordinary text.
        int high = i < n ? HexValue(source_[i]) : -1;
        int low = i + 1 < n ? HexValue(source_[i + 1]) : -1;
        if (high < 0 || low < 0) return fail(i - 2, "\\x needs two hexadecimal digits");
        text += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return fail(i - 2, "unknown escape in text");
    }
  }
  token.spelling = std::string_view(source_.data() + start, i - start);
  if (token.kind == TokenKind::kChar) {
    // Counted after decoding and in bytes, so '\n' passes, while '' and a multi-byte character
    // fail.
    if (text.size() != 1) return fail(start, "a character literal holds exactly one character");
    // Going through uint8_t keeps the number in 0 to 255 even where char is signed.
    token.number = static_cast<uint8_t>(text[0]);
  }
  token.text = std::move(text);
  return token;
}

}  // namespace jobgen
