#include "tools/jobgen/function_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace jobgen {
namespace {

// FORMAT.md's list of the lib functions is what the catalogue gives.
TEST(FormatPage, LibFunctionListIsTheCatalogue) {
  std::ifstream in(JOBGEN_SOURCE_DIR "/FORMAT.md");
  ASSERT_TRUE(in) << "cannot read FORMAT.md";
  std::string page((std::istreambuf_iterator<char>(in)), {});
  const std::string begin = "<!-- jobgen --functions -->\n";
  size_t start = page.find(begin);
  size_t end = page.find("<!-- end of jobgen --functions -->");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  start += begin.size();
  EXPECT_EQ(page.substr(start, end - start), LibFunctionList()) << "refresh the list with jobgen --functions";
}

TEST(FormatPage, LibFunctionListLine) {
  std::string list = LibFunctionList();
  EXPECT_NE(list.find("- `PrintAt(int, int, pointer, ...)` gives int: formats the text and its arguments at row, "
                      "column\n"),
            std::string::npos);
  // A node name says so, and the meaning tells what the function answers.
  EXPECT_NE(list.find("- `GetMenuLastKey(node name)` gives int: the key that last left the named menu node, 0 "
                      "before\n"),
            std::string::npos);
  EXPECT_NE(list.find("Arithmetic (INT 61h):\n"), std::string::npos);
}

}  // namespace
}  // namespace jobgen
