/*
 * Checks the code page table from two sides: the codes from 0x80 up against iconv, one character
 * at a time, and a few lower codes against pictures written out here. Without a CP437 converter
 * the first test is skipped.
 */
#include "terminal/tables/code_page_437.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace terminal {
namespace {

// The upper half against the C library's own table of code page 437.
TEST(CodePage437, UpperHalfAsTheCLibraryHasIt) {
  iconv_t converter = iconv_open("UTF-16LE", "CP437");
  // iconv_open reports failure by -1 cast to the handle type, not by null.
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP437 converter";
  for (int code = 0x80; code < 0x100; ++code) {
    char in = static_cast<char>(code);
    unsigned char out[4] = {};
    // iconv advances both pointers and lowers both counts, so each code starts with fresh ones.
    char* in_at = &in;
    size_t in_left = 1;
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_at, &in_left, &out_at, &out_left), static_cast<size_t>(-1)) << code;
    EXPECT_EQ(kCodePage437[static_cast<size_t>(code)], static_cast<char16_t>(out[0] | out[1] << 8)) << code;
  }
  iconv_close(converter);
}

TEST(CodePage437, ControlCodesShowTheirPictures) {
  const std::pair<uint8_t, char16_t> cases[] = {
      {0x00, u' '}, {0x01, u'\u263A'}, {0x1F, u'\u25BC'}, {0x41, u'A'}, {0x7F, u'\u2302'},
  };
  for (auto [code, c] : cases) EXPECT_EQ(CodePage437Picture(code), c) << int{code};
}

}  // namespace
}  // namespace terminal
