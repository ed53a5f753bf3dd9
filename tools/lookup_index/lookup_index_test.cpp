/*
 * Tests the index builder and checker on small tables in memory, then the command-line program on
 * real files. Expected entries are byte offsets of lines, so a case can be followed by counting
 * characters, with CR LF as two. Indexes from the build cases go back through CheckIndex, while
 * the check cases pair an index with planted positions, a cut end or changed data with the exact
 * findings. The last test needs TASKEL_BUILD_DIR to find the program and judges it by exit status
 * alone.
 */
#include "tools/lookup_index/lookup_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

#include "tools/lookup_index/whole_file.h"

namespace lookup_index {
namespace {

// Decodes the bytes apart from the library's own helper, so a changed byte order there fails here.
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// Reads on to the end of the bytes whatever count the header gives; the count is compared on its
// own.
std::vector<uint32_t> Entries(const std::string& index) {
  std::vector<uint32_t> entries;
  for (size_t at = kHeaderSize; at + 4 <= index.size(); at += 4) entries.push_back(Get32(index, at));
  return entries;
}

// A refused build fails the test and yields an empty string, so a caller that reads header bytes
// must check the size first.
std::string Build(std::string_view data, Options options = {}) {
  std::string error;
  std::optional<std::string> index = BuildIndex(data, options, &error);
  EXPECT_TRUE(index.has_value()) << error;
  return index.value_or("");
}

// Takes a signed value so that a negative position can be planted: -1 becomes four bytes of FF.
void SetEntry(std::string& index, size_t i, int32_t value) {
  for (int b = 0; b < 4; ++b) index[kHeaderSize + 4 * i + b] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * b));
}

// Line starts: "30,c,x" 0, "10,a,y" 8, "20,b,z" 16, "10,d,w" 24.
const std::string kData = "30,c,x\r\n10,a,y\r\n20,b,z\r\n10,d,w\r\n";

// In kData the keys of column 1 are 30, 10, 20, 10: both 10s come first, at 8 and 24 in file
// order, then 20 at 16 and 30 at 0. Lines without the key column have an empty key and so precede
// all others.
TEST(LookupIndexTest, BuildOrdersByKeyInByteOrderAndKeepsFileOrderOfEqualKeys) {
  struct Case {
    const char* what;
    std::string data;
    Options options;
    std::vector<uint32_t> entries;
    // False where the data can be indexed but its lines differ in their number of columns, which
    // CheckIndex reports.
    bool clean = true;  // check finds nothing
  } cases[] = {
      {"key column 1", kData, {}, {8, 24, 16, 0}},
      {"key column 2", kData, {.key_column = 2}, {8, 16, 0, 24}},
      {"last column ends at CR", "1,b\r\n2,a\r\n3,ab\r\n", {.key_column = 2}, {5, 10, 0}},
      {"a beginning sorts first", "123\r\n12\r\n1234\r\n", {}, {5, 0, 9}},
      {"long keys with one prefix", "abcdefghZ\r\nabcdefghA\r\nabcdefgh\r\n", {}, {22, 11, 0}},
      {"unsigned bytes", "\xe9\r\nz\r\n", {}, {3, 0}},
      {"last line without CR LF", "b\r\na", {}, {3, 0}},
      {"lines without the column sort first", "b,1\r\n\r\na\r\n", {.key_column = 2}, {5, 7, 0}, false},
      {"another separator", "b;2\r\na;1\r\n", {.separator = ';'}, {5, 0}},
      {"empty file", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string index = Build(c.data, c.options);
    ASSERT_GE(index.size(), kHeaderSize);
    // The header places are plain numbers here, with the magic at 0, the count at 6 and the entry
    // offset at 10, so a moved layout constant is noticed.
    EXPECT_EQ(index.substr(0, 6), "LKIDX1");
    EXPECT_EQ(Get32(index, 6), c.entries.size());
    EXPECT_EQ(static_cast<uint8_t>(index[10]) | static_cast<uint8_t>(index[11]) << 8, 20);
    EXPECT_EQ(Entries(index), c.entries);
    if (c.clean) {
      EXPECT_EQ(CheckIndex(c.data, index, c.options, "D", "I"), std::vector<std::string>{});
    }
  }
}

TEST(LookupIndexTest, BuildRefusesWhatCannotBeIndexed) {
  std::string error;
  // Columns count from 1, and an LF already ends the line, so neither can serve.
  EXPECT_FALSE(BuildIndex(kData, {.key_column = 0}, &error));
  EXPECT_FALSE(BuildIndex(kData, {.separator = '\n'}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LookupIndexTest, CheckFindsEachPlantedFault) {
  const std::string good = Build(kData);
  // The good index with entries set to other positions.
  auto changed = [&](std::initializer_list<std::pair<size_t, int32_t>> entries) {
    std::string index = good;
    for (auto [i, position] : entries) SetEntry(index, i, position);
    return index;
  };
  struct Case {
    const char* what;
    std::string data;
    std::string index;
    std::vector<std::string> findings;
  } cases[] = {
      {"clean", kData, good, {}},
      {"out of order",
       kData,
       changed({{1, 16}, {2, 24}}),
       {"I: entry 2: out of order: line 4 (key \"10\") after line 3 (key \"20\")"}},
      {"not at a line start",
       kData,
       changed({{3, 2}}),
       {"I: entry 3: position 2 is not at a line start (inside line 1)", "D:1: not in the index"}},
      {"past the end",
       kData,
       changed({{3, 32}}),
       {"I: entry 3: position 32 is past the end of the data file", "D:1: not in the index"}},
      {"negative",
       kData,
       changed({{0, -1}}),
       {"I: entry 0: position -1 is past the end of the data file", "D:2: not in the index"}},
      {"indexed twice",
       kData,
       changed({{1, 8}}),
       {"I: entry 1: line 2 is indexed twice", "D:4: not in the index"}},
      {"stale after a line was added", kData + "05,e,v\r\n", good, {"D:5: not in the index"}},
      {"stale after a line got longer",
       "30,cc,x\r\n10,a,y\r\n20,b,z\r\n10,d,w\r\n",
       good,
       {"I: entry 0: position 8 is not at a line start (inside line 1)",
        "I: entry 1: position 24 is not at a line start (inside line 3)",
        "I: entry 2: position 16 is not at a line start (inside line 2)", "D:2: not in the index",
        "D:3: not in the index", "D:4: not in the index"}},
      {"wrong column count", "30,c,x\r\n10,a\r\n", Build("30,c,x\r\n10,a\r\n"), {"D:2: 2 columns, expected 3"}},
      {"line too long",
       "1," + std::string(1023, 'x') + "\r\n",
       Build("1," + std::string(1023, 'x') + "\r\n"),
       {"D:1: longer than 1024 characters (1025)"}},
      {"short header", kData, good.substr(0, 12), {"I: shorter than its 20-byte header (12 bytes)"}},
      {"count beyond the file",
       kData,
       good.substr(0, good.size() - 4),
       {"I: header says 4 entries, the file holds 3", "D:1: not in the index"}},
      {"zero entries", kData, good.substr(0, 6) + std::string(4, '\0') + good.substr(10, 10),
       {"D:1: not in the index", "D:2: not in the index", "D:3: not in the index", "D:4: not in the index"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckIndex(c.data, c.index, {}, "D", "I"), c.findings);
  }
}

TEST(LookupIndexTest, FindingsOfOneKindAreCountedPastTheLimit) {
  std::string data;
  for (int i = 0; i < 5; ++i) data += std::to_string(i) + ",a,b\r\n";
  // The index of empty data is a bare header, so all five lines are missing: two are listed and
  // three counted.
  std::vector<std::string> findings = CheckIndex(data, Build(""), {}, "D", "I", 2);
  EXPECT_EQ(findings, (std::vector<std::string>{"D:1: not in the index", "D:2: not in the index",
                                                 "... and 3 more: lines missing from the index"}));
}

// The program's exit statuses, run as the shop's PC would run it.
TEST(LookupIndexTest, ProgramBuildsChecksAndReports) {
  const char* build_dir = std::getenv("TASKEL_BUILD_DIR");
  if (build_dir == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR not set";
  const std::filesystem::path tool = std::filesystem::path(build_dir) / "bin" / "lookup-index";
  // The process id keeps test runs at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lookup-index-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "Master.csv").string(), index = (dir / "Master.BLT").string();
  ASSERT_TRUE(WriteWholeFile(data, kData));
  auto run = [&](const std::string& args) {
    int status = std::system((tool.string() + " " + args + " >/dev/null 2>&1").c_str());
    // system returns a wait status, not the exit status itself; -1 stands for a program that did
    // not exit normally and matches no expected value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("build " + data + " -o " + index), 0);
  EXPECT_EQ(run("check " + data + " " + index), 0);
  // By column 2 the entries read a, d, b, c, and b after d is a finding.
  EXPECT_EQ(run("check " + data + " " + index + " --key-column 2"), 1);  // not ordered by column 2
  ASSERT_TRUE(WriteWholeFile(data, kData + "05,e,v\r\n"));
  EXPECT_EQ(run("check " + data + " " + index), 1);
  // A file that cannot be read is a failure, 1; a command line that lacks its output, as in the
  // next line, is a usage error, 2.
  EXPECT_EQ(run("check " + data + " " + (dir / "missing").string()), 1);
  EXPECT_EQ(run("build " + data), 2);
  EXPECT_EQ(run("frobnicate"), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lookup_index
