#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_layout.h"

namespace jobgen {
namespace {

// A job whose code is assembly and whose layout block puts the struct
// first, then the tables, the menu's text, a variable and a text of the
// code, with bytes between; the program reads the variable and prints the
// text and the menu's text.
constexpr char kDeclarations[] =
    "job T {\n"
    "  file \"T.EXE\"\n"
    "  entry struct_routine\n"
    "}\n"
    "var count word = 7\n"
    "node 1 Menu menu { text \"MENU_TEXT\" }\n"
    "node 2 Run program { procedure Run }\n"
    "link 1 Menu -> Run key '1'\n"
    "link 2 Run -> Menu default\n"
    "proc struct_routine asm {\n"
    "  mov ax, job_struct\n"
    "  ret\n"
    "}\n"
    "proc Run asm {\n"
    "  push bp\n"
    "  mov bp, sp\n"
    "  mov ax, [count]\n"
    "  lea ax, [\"CODE_TEXT\"]\n"
    "  push ax\n"
    "  lib PutString\n"
    "  add sp, 2\n"
    "  lea ax, [value 1/1/1]\n"
    "  mov sp, bp\n"
    "  pop bp\n"
    "  ret\n"
    "}\n"
    "event asm {\n"
    "  mov ax, 0x0001\n"
    "  ret\n"
    "}\n";
constexpr char kLayout[] =
    "layout {\n"
    "  struct\n"
    "  properties 10/0/1, 9/1/1, 6/2/1, 1/1/2, 1/1/1\n"
    "  bytes 0xEE, 0xEE\n"
    "  links\n"
    "  node_types\n"
    "  node_names Run, Menu\n"
    "  value 1/1/1\n"
    "  zeros 3\n"
    "  var count\n"
    "  text \"CODE_TEXT\"\n"
    "}\n";

std::vector<uint8_t> Build(const std::string& source) {
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource("t.job", source, &err);
  EXPECT_TRUE(job.has_value()) << err;
  return job ? job->bytes : std::vector<uint8_t>{};
}

std::string Error(const std::string& source) {
  std::string err;
  EXPECT_FALSE(BuildJobFromSource("t.job", source, &err).has_value()) << source;
  return err;
}

// Data-segment address of the first `needle` in the job data.
uint16_t Find(const std::vector<uint8_t>& file, const CheckReport& report, std::string_view needle) {
  const std::vector<uint8_t>& data = report.tables.parts.data;
  auto it = std::search(data.begin(), data.end(), needle.begin(), needle.end());
  EXPECT_NE(it, data.end()) << needle;
  (void)file;
  return static_cast<uint16_t>(kJobDataBase + (it - data.begin()));
}

// The a16 operands of the program's code, in order.
std::vector<uint16_t> Operands(const CheckReport& report) {
  std::vector<uint16_t> addresses;
  for (const Instruction& in : report.tables.code.instructions) {
    if (in.offset >= kProcedures && (in.form == Form::kMovAxA16 || in.form == Form::kLeaAxA16)) addresses.push_back(in.address);
  }
  return addresses;
}

TEST(PlacedLayout, PutsEachPieceWhereTheBlockSays) {
  std::vector<uint8_t> file = Build(std::string(kDeclarations) + kLayout);
  CheckReport report = CheckJobFile(file);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front() << report.listing;
  const JobTables& t = report.tables;
  // The struct at the base, the property table right after it in the
  // block's order, then two filler bytes and the link table.
  EXPECT_EQ(t.struct_address, kJobDataBase);
  uint16_t properties = t.Word(kJobDataBase + kStructPropertyTable);
  EXPECT_EQ(properties, kJobDataBase + kStructSize);
  ASSERT_EQ(t.properties.size(), 5u);
  EXPECT_EQ(t.properties[0].type * 1000 + t.properties[0].id * 10 + t.properties[0].item, 10001);
  EXPECT_EQ(t.properties[4].type * 1000 + t.properties[4].id * 10 + t.properties[4].item, 1011);
  uint16_t links = static_cast<uint16_t>(properties + 4 * 6);
  EXPECT_EQ(t.Byte(links), 0xEE);
  EXPECT_EQ(t.Word(kJobDataBase + kStructLinkTable), links + 2);
  // The name table in its own order.
  EXPECT_EQ(t.Text(t.FindProperty(kKindTables, 0, 1)->value).value_or("").substr(0, 4), "Run\t");
  // The code reaches the variable, the code's text and the menu's text
  // where the block put them, and the entry returns the struct's address.
  uint16_t menu_text = Find(file, report, "MENU_TEXT");
  EXPECT_EQ(t.FindProperty(1, 1, 1)->value, menu_text);
  uint16_t count = static_cast<uint16_t>(menu_text + 10 + 3);
  EXPECT_EQ(t.Word(count), 7);
  EXPECT_EQ(Operands(report), (std::vector<uint16_t>{count, static_cast<uint16_t>(count + 2), menu_text}));
  EXPECT_EQ(Find(file, report, "CODE_TEXT"), count + 2);
  EXPECT_NE(report.listing.find("Run"), std::string::npos);
}

TEST(PlacedLayout, AGrownTextMovesWhatFollowsAndWhatPointsThere) {
  std::vector<uint8_t> before = Build(std::string(kDeclarations) + kLayout);
  std::string changed = kDeclarations;
  changed.replace(changed.find("MENU_TEXT"), 9, "A LONGER MENU TEXT");
  std::vector<uint8_t> after = Build(changed + kLayout);
  CheckReport report = CheckJobFile(after);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front();
  ASSERT_EQ(after.size(), before.size() + 9);
  uint16_t menu_text = Find(after, report, "A LONGER MENU TEXT");
  uint16_t count = static_cast<uint16_t>(menu_text + 19 + 3);
  EXPECT_EQ(report.tables.Word(count), 7);
  EXPECT_EQ(Operands(report), (std::vector<uint16_t>{count, static_cast<uint16_t>(count + 2), menu_text}));
  // From the link table to the text, the job data is as it was; before it
  // stand the struct and the property table, whose pointers moved.
  size_t data_start = after.size() - report.tables.parts.data.size();
  auto at = [&](uint16_t address) { return static_cast<std::ptrdiff_t>(data_start + (address - kJobDataBase)); };
  uint16_t links = report.tables.Word(kJobDataBase + kStructLinkTable);
  EXPECT_TRUE(std::equal(after.begin() + at(links), after.begin() + at(menu_text), before.begin() + at(links)));
}

TEST(PlacedLayout, PiecesItLeavesOutFollowInJobgensOrder) {
  // Only the struct is placed: the rest follows it, as a node added to a
  // decompiled job would.
  std::vector<uint8_t> file = Build(std::string(kDeclarations) + "layout { struct }\n");
  CheckReport report = CheckJobFile(file);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.tables.struct_address, kJobDataBase);
  EXPECT_EQ(report.tables.Text(kJobDataBase + kStructSize).value_or(""), "Write record error!");
}

// Two message slots with one text: the second lies at the first, and the
// job data holds the text once.
TEST(PlacedLayout, APieceAtAnotherSharesItsPlace) {
  std::string declarations = kDeclarations;
  declarations.insert(declarations.find("}\n"), "  message 5 \"Data\"\n");
  std::vector<uint8_t> apart = Build(declarations + "layout { struct }\n");
  std::vector<uint8_t> shared = Build(declarations + "layout { struct\n message 5 at message 4 }\n");
  CheckReport report = CheckJobFile(shared);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front();
  auto slot = [&report](int n) { return report.tables.Word(report.tables.struct_address + kStructMessages + 2 * n); };
  EXPECT_EQ(slot(5), slot(4));
  EXPECT_EQ(report.tables.Text(slot(5)), "Data");
  EXPECT_EQ(shared.size() + 5, apart.size());
}

// A data line in a piece lays its bytes where the piece lies, also when
// a text before it grew.
TEST(PlacedLayout, DataInAPieceMovesWithIt) {
  const std::string data = "data var count+1 bytes 0x01\n";
  for (const char* text : {"MENU_TEXT", "A LONGER MENU TEXT"}) {
    std::string declarations = kDeclarations;
    declarations.replace(declarations.find("MENU_TEXT"), 9, text);
    std::vector<uint8_t> file = Build(declarations + data + kLayout);
    CheckReport report = CheckJobFile(file);
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.tables.Word(Operands(report).front()), 0x0107) << text;
  }
}

TEST(PlacedLayout, RefusalsNameTheLineAndCause) {
  const std::string declarations = kDeclarations;
  auto without_entry = declarations;
  without_entry.erase(without_entry.find("  entry struct_routine\n"), 23);
  struct Case {
    std::string source;
    std::string message;
  } cases[] = {
      {declarations + "layout { value 1/9/1 }\n", "the layout places value 1/9/1, which the job does not hold"},
      {declarations + "layout { struct\n links\n struct }\n", "t.job:33:2: the layout places struct twice"},
      {declarations + "layout { node_names Run, Nobody }\n", "unknown node 'Nobody'"},
      {declarations + "layout { node_names Run, Run }\n", "node 'Run' is in the name table twice"},
      {declarations + "layout { properties 1/1/9 }\n", "the layout orders property 1/1/9, which the job does not have"},
      {declarations + "layout { widget }\n", "unknown piece 'widget'"},
      {declarations + "layout { struct }\nlayout { struct }\n", "a job has one layout block"},
      {without_entry + "layout { struct }\n", "names the label of its struct routine: entry LABEL"},
      // Pieces and the struct by name only where a layout block places them.
      {without_entry, "job_struct stands for the struct's address only in a job with a layout block"},
      {declarations + "proc Q asm { lea ax, [message 30] }\nlayout { struct }\n", "a message slot must be 0 to 22"},
      {declarations + "proc Q asm { lea ax, [value 5/5/5] }\nlayout { struct }\n", "the job data holds no value 5/5/5"},
      {declarations + "proc Q asm { mov ax, [long_scratch] }\nlayout { struct }\n", "this job's layout places no long_scratch"},
      {declarations + "var h word\nproc Q { if tell(h) == 70000 { return 1 } }\nlayout { struct }\n",
       "comparing a 32-bit result needs the four bytes of long_scratch"},
      // A piece at another one: the same size and bytes, the other in a place of its own.
      {declarations + "layout { value 1/1/1 at value 1/1/2 }\n", "value 1/1/1 has 10 bytes, value 1/1/2 5: it cannot lie at it"},
      {declarations + "layout { message 1 at value 1/1/2 }\n", "the layout puts message 1 at value 1/1/2, but their bytes differ"},
      {declarations + "layout { message 1 at message 2\n message 2 at message 3 }\n",
       "the layout puts message 1 at message 2, which has no place of its own"},
      {declarations + "layout { message 1 at message 2\n message 1 }\n", "t.job:32:2: the layout places message 1 twice"},
      {declarations + "layout { links at message 1 }\n", "a table lies at a place of its own"},
      {declarations + "layout { message 1 at struct }\n", "expected the message, value, var or text piece"},
      {declarations + "layout { zeros 10240\n zeros 1\n value 9/9/9 at message 2 }\n",
       "the layout places value 9/9/9, which the job does not hold"},
      // Data lines in a piece: inside it, in a job with a layout block.
      {declarations + "data value 1/1/1+8 bytes 1, 2, 3\nlayout { struct }\n", "the data runs past the 10 bytes of value 1/1/1"},
      {declarations + "data value 5/5/5 bytes 1\nlayout { struct }\n", "the job data holds no value 5/5/5"},
      {declarations + "data widget bytes 1\nlayout { struct }\n", "expected a data-segment address or a piece"},
      {"job T { file \"T.EXE\" }\nnode 1 Menu menu { text \"x\" }\ndata value 1/1/1 bytes 1\n",
       "data in a piece needs a layout block"},
  };
  for (const Case& c : cases) {
    std::string err = Error(c.source);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.message << "\ngot: " << err;
  }
}

}  // namespace
}  // namespace jobgen
