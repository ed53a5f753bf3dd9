/*
 * Feeds short sources to the Lexer and compares the tokens and messages that come out. Dump
 * flattens a whole token stream into one string, so a single comparison checks kinds, decoded
 * values and order together. The tests of written runs and of error positions read the lexer's
 * tokens and Error directly.
 */
#include "tools/jobgen/source_lexer.h"

#include <gtest/gtest.h>

namespace jobgen {
namespace {

// One line per token: kind letter and decoded value.
std::string Dump(const std::string& source) {
  Lexer lexer("t.job", source);
  std::string out;
  for (const Token& token : lexer.tokens()) {
    switch (token.kind) {
      case TokenKind::kEnd: out += "end"; break;
      case TokenKind::kIdentifier: out += "id " + std::string(token.spelling); break;
      case TokenKind::kNumber: out += "num " + std::to_string(token.number); break;
      case TokenKind::kChar: out += "char " + std::to_string(token.number); break;
      case TokenKind::kString: out += "text [" + token.text + "]"; break;
      case TokenKind::kPunct: out += "punct " + std::string(token.spelling); break;
      case TokenKind::kError: out += "error " + token.text; break;
    }
    out += "\n";
  }
  return out;
}

TEST(LexerTest, TokensAndEscapes) {
  // 0x1F reads as 31 and '1' as its code 49. The last '-' has no '>' after it and stays a token of
  // its own, while "->" is one token.
  EXPECT_EQ(Dump("link 0x1F a->b # comment\n'1' \"a\\tb\\x41\\\\\" != -"),
            "id link\nnum 31\nid a\npunct ->\nid b\nchar 49\ntext [a\tbA\\]\npunct !=\npunct -\nend\n");
}

// Which bytes of a text the source writes as characters ('w') and which
// come from escapes ('e'); each written run points at its bytes in the source.
TEST(LexerTest, TextsKeepWrittenCharactersApartFromEscapes) {
  // Marks count bytes, not characters: the last letter of the first text takes two bytes in UTF-8,
  // which makes five marks for four letters.
  struct Case {
    std::string source;
    std::string marks;
  } cases[] = {
      {"\"Men\u00FC\"", "wwwww"},
      {"\"\\xC3\\xBC\"", "ee"},
      {"\"a\\nb\\x41\\\\c\"", "weweew"},
      {"\"\\0\u554A\\t\"", "ewwwe"},
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    Lexer lexer("t.job", c.source);
    const Token& token = lexer.tokens().front();
    ASSERT_EQ(token.kind, TokenKind::kString) << c.source;
    // Bytes start as 'e' and the runs overwrite theirs with 'w'. The third case decodes to six
    // bytes with runs over a, b and c, hence weweew.
    std::string marks(token.text.size(), 'e');
    for (const WrittenRun& run : token.written) {
      ASSERT_LE(run.start + run.length, token.text.size()) << c.source;
      EXPECT_EQ(c.source.substr(run.offset, run.length), token.text.substr(run.start, run.length)) << c.source;
      marks.replace(run.start, run.length, run.length, 'w');
    }
    EXPECT_EQ(marks, c.marks) << c.source;
  }
}

TEST(LexerTest, MalformedTokensStopTheStream) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"12ab", "malformed number"},
      {"0x", "malformed number"},
      {"\"open", "text without its closing quote"},
      {"\"\\q\"", "unknown escape in text"},
      {"\"\\x4\"", "\\x needs two hexadecimal digits"},
      {"'ab'", "a character literal holds exactly one character"},
      {"a ; b", "unexpected character ';'"},
  };
  for (const Case& c : cases) {
    std::string dump = Dump(c.source);
    // Tokens before the bad one may be dumped too, such as the name in "a ; b", so only the
    // error's line is looked for.
    EXPECT_NE(dump.find(std::string("error ") + c.error + "\n"), std::string::npos) << c.source << "\n" << dump;
  }
}

TEST(LexerTest, ErrorPointsAtTheColumnOfItsLine) {
  Lexer lexer("t.job", "first line\n  second line\n");
  EXPECT_EQ(lexer.Error(13, "here"), "t.job:2:3: here\n  second line\n  ^\n");
  EXPECT_EQ(lexer.Error(0, "start"), "t.job:1:1: start\nfirst line\n^\n");
}

}  // namespace
}  // namespace jobgen
