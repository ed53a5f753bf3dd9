/*
 * Pins down how text moves between UTF-8 and the character set that belongs to a job's language,
 * first through the charset functions alone and then through whole jobs. The direct tests run
 * tables of cases through TextCharsetOf, ConvertText and CharacterAt, which cover a whole text
 * turned into bytes and the first character found in given bytes. The job tests put a text into a
 * small source, build it with BuildJobFromSource, and look for the converted bytes in the image or
 * for the refusal with its place in the source.
 */
#include "tools/jobgen/text_charset.h"

#include <gtest/gtest.h>

#include "tools/jobgen/job_builder.h"

namespace jobgen {
namespace {

TEST(TextCharset, EveryLanguageButChineseAndJapaneseIsWestern) {
  EXPECT_EQ(TextCharsetOf(1), "GB2312");
  EXPECT_EQ(TextCharsetOf(2), "SHIFT_JIS");
  // 0 and 3 lie on either side of the two numbers with a set of their own, so a range that is off
  // by one fails here.
  for (int language : {0, 3, 4, 255}) EXPECT_EQ(TextCharsetOf(language), kWesternCharset) << language;
}

TEST(TextCharset, ConvertsEachCharacterToItsCode) {
  struct Case {
    std::string_view charset;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"ISO-8859-1", "Men\u00FC", "Men\xFC"},
      {"ISO-8859-1", "\u00A3 5 \u00E9\u00FF", "\xA3 5 \xE9\xFF"},
      {"ISO-8859-1", "plain\t\x7F", "plain\t\x7F"},
      {"GB2312", "[\u554A]", "[\xB0\xA1]"},
      {"SHIFT_JIS", "\u30BD\uFF71", "\x83\x5C\xB1"},  // a trail byte in the range of ASCII
      {"SHIFT_JIS", "\\~", "\\~"},                    // ASCII stays ASCII in every set
  };
  for (const Case& c : cases) {
    std::string out, err;
    ASSERT_TRUE(ConvertText(c.charset, c.utf8, &out, &err)) << c.charset << " " << c.utf8 << ": " << err;
    EXPECT_EQ(out, c.bytes) << c.charset << " " << c.utf8;
  }
}

TEST(TextCharset, RefusesWhatTheSetLacksOrIsNoUtf8) {
  struct Case {
    std::string_view charset;
    std::string utf8;
    std::string message;
    size_t at;  // of the refused character
  };
  const Case cases[] = {
      {"ISO-8859-1", "5 \u20AC", "ISO-8859-1 lacks the character '\u20AC' (U+20AC)", 2},
      {"ISO-8859-1", "\u00E9\u4E00", "ISO-8859-1 lacks the character '\u4E00' (U+4E00)", 2},
      {"GB2312", "ab\u00C4", "GB2312 lacks the character '\u00C4' (U+00C4)", 2},
      {"ISO-8859-1", "ok \xFC!", "the text is not UTF-8 (byte 0xFC)", 3},
      {"ISO-8859-1", "\xC3", "the text is not UTF-8 (byte 0xC3)", 0},      // cut short
      {"ISO-8859-1", "\xC1\xBC", "the text is not UTF-8 (byte 0xC1)", 0},  // overlong
      {"ISO-8859-1", "\xED\xA0\x80", "the text is not UTF-8 (byte 0xED)", 0},  // a surrogate
      {"NO-SUCH-SET", "\u00E9", "no converter from UTF-8 to NO-SUCH-SET", 0},
  };
  for (const Case& c : cases) {
    // Marker values: a refusal must leave out as it was, and since no case expects 99, at must
    // really have been set, even where 0 is expected.
    std::string out = "kept", err;
    size_t at = 99;
    EXPECT_FALSE(ConvertText(c.charset, c.utf8, &out, &err, &at)) << c.utf8;
    EXPECT_TRUE(err.starts_with(c.message)) << err;
    EXPECT_EQ(at, c.at) << c.utf8;
    EXPECT_EQ(out, "kept");
  }
}

TEST(TextCharset, FindsTheCharacterThatStartsTheBytes) {
  struct Case {
    std::string_view charset;
    std::string bytes;
    std::string utf8;  // empty: no character
    // How many of the bytes the character takes: of B0 A1 B0 in GB2312 the first two, which leaves
    // the last byte to whatever follows.
    size_t length;
  };
  const Case cases[] = {
      {"ISO-8859-1", "\xFCx", "\u00FC", 1},
      {"ISO-8859-1", "\x85", "\u0085", 1},  // a control, but a code of the set
      {"GB2312", "\xB0\xA1\xB0", "\u554A", 2},
      {"GB2312", "\xB0", "", 0},      // a lead byte alone
      {"GB2312", "\xFF\xA1", "", 0},  // no code of the set
      {"SHIFT_JIS", "\x83\x5C", "\u30BD", 2},
      {"SHIFT_JIS", "\xB1\x83", "\uFF71", 1},
      {"SHIFT_JIS", "\xA0", "", 0},
  };
  for (const Case& c : cases) {
    std::optional<CharsetCharacter> character = CharacterAt(c.charset, c.bytes);
    if (c.utf8.empty()) {
      EXPECT_FALSE(character.has_value()) << c.charset << " " << c.bytes;
      continue;
    }
    ASSERT_TRUE(character.has_value()) << c.charset << " " << c.bytes;
    EXPECT_EQ(character->utf8, c.utf8);
    EXPECT_EQ(character->length, c.length);
  }
}

// The texts of a built job: written characters in the job's set, escapes
// as the bytes they stand for in every language.
TEST(JobTexts, WrittenCharactersInTheSetEscapesAsBytes) {
  struct Case {
    const char* settings;
    std::string text;   // as the source writes it
    std::string bytes;  // in the job file
  };
  const Case cases[] = {
      {"", "Men\u00FC", "Men\xFC"},  // before any language setting
      {"language 0", "\u00A3 5", "\xA3 5"},
      {"language 4", "caf\u00E9", "caf\xE9"},
      {"language 0", "\\xC3\\xBC", "\xC3\xBC"},  // escapes are not read as UTF-8
      {"language 1", "\\xB0\\xA1\u554A", "\xB0\xA1\xB0\xA1"},
      {"language 1", "\\xFF\\x80", "\xFF\x80"},
      {"language 2", "\\x83\u30BD", "\x83\x83\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string source = "job T { file \"T.EXE\" " + std::string(c.settings) + " start M }\n" +
                         "node 1 M menu { text \"<\" \"" + c.text + "\" \">\" }\n";
    std::string err;
    std::optional<BuiltJob> job = BuildJobFromSource("t.job", source, &err);
    ASSERT_TRUE(job.has_value()) << err;
    std::string image(job->bytes.begin(), job->bytes.end());
    // The angle brackets fence the text in, so a byte too many or too few at either end breaks the
    // match.
    EXPECT_NE(image.find("<" + c.bytes + ">"), std::string::npos);
  }
}

TEST(JobTexts, ACharacterTheSetLacksIsRefusedWhereItStands) {
  std::string err;
  // Column 32 counts the source as written: the opening quote stands in column 22, Preis fills 23
  // to 27, the \n escape takes two columns, then come 5, a space and the refused character.
  std::string source = "job T { file \"T.EXE\" start M }\nnode 1 M menu { text \"Preis\\n5 \u20AC\" }\n";
  EXPECT_FALSE(BuildJobFromSource("t.job", source, &err).has_value());
  EXPECT_TRUE(err.starts_with("t.job:2:32: ISO-8859-1 lacks the character '\u20AC' (U+20AC)")) << err;
}

}  // namespace
}  // namespace jobgen
