#include "tools/jobgen/decompiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/hand_made_job_file.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_layout.h"

namespace jobgen {
namespace {

std::vector<uint8_t> Build(const std::string& source) {
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource("t.job", source, &err);
  EXPECT_TRUE(job.has_value()) << err << source;
  return job ? job->bytes : std::vector<uint8_t>{};
}

// Decompiles `file`, builds the source and compares; the source.
std::string RoundTrip(const std::vector<uint8_t>& file, const std::string& name = "T.EXE") {
  Decompiled decompiled = DecompileJob(file, name);
  for (const std::string& problem : decompiled.problems) ADD_FAILURE() << name << ": " << problem;
  std::string err;
  std::optional<BuiltJob> rebuilt = BuildJobFromSource(name + ".job", decompiled.source, &err);
  EXPECT_TRUE(rebuilt.has_value()) << err << decompiled.source;
  if (rebuilt) {
    EXPECT_TRUE(rebuilt->bytes == file) << name << ":\n" << decompiled.source;
  }
  return decompiled.source;
}

std::vector<std::filesystem::path> ShippedJobFiles() {
  std::vector<std::filesystem::path> files;
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  if (build == nullptr || !std::filesystem::is_directory(std::filesystem::path(build) / "jobs")) return files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(build) / "jobs")) {
    if (entry.path().extension() == ".EXE") files.push_back(entry.path());
  }
  return files;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- A job file made byte by byte, the way another job generator might:
// the struct first, the tables in their own order, the messages in slot
// order, bytes between the pieces, procedures of its own.
class IndependentJob {
 public:
  std::vector<uint8_t> Bytes() const;

  // Header fields another generator may write otherwise.
  uint16_t extra_paragraphs = 0x21;
  uint16_t stack_above_image = 0x200;
  uint16_t data_room = 64;  // data size beyond the data length
  std::string command_tail = "\x01\x02";  // after the command's NUL
  std::string first_name = "Menu";         // of node 1
  std::string menu_text = "Hello\nworld";

 private:
  static void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  }
};

std::vector<uint8_t> IndependentJob::Bytes() const {
  // The data: struct at the base, then the property table, the link table,
  // the node type table, the names, the texts and the messages.
  constexpr uint16_t kBase = kJobDataBase;
  std::vector<uint8_t> data(kStructSize, 0);
  auto here = [&data] { return static_cast<uint16_t>(kBase + data.size()); };
  auto text = [&](std::string_view t) {
    uint16_t at = here();
    data.insert(data.end(), t.begin(), t.end());
    data.push_back(0);
    return at;
  };
  auto bytes = [&](std::initializer_list<uint8_t> b) {
    uint16_t at = here();
    data.insert(data.end(), b);
    return at;
  };
  uint16_t property_table = here();
  data.resize(data.size() + 4 * 6);  // five properties and the end
  bytes({0xEE, 0xEE});              // bytes that nothing reads
  uint16_t link_table = bytes({1, 1, 2, 0, 0x08, 0, 2, 2, 1, 0, 0x01, 0, 0, 0, 0, 0, 0, 0});
  uint16_t node_types = bytes({2, 6, 1, 1, 0, 0});
  uint16_t names = text(first_name + "\t\x01\x01Run\t\x02\x01");
  uint16_t menu_text = text(this->menu_text);
  uint16_t menu_settings = bytes({0, 0, 0, 0, 0});
  uint16_t key = bytes({'1'});
  uint16_t node_list = bytes({0});
  std::vector<uint16_t> messages;
  for (int slot = 0; slot < kMessageCount; ++slot) messages.push_back(text("m" + std::to_string(slot)));

  // The code: the struct routine first, then a program procedure that
  // prints through a helper it calls, then the event routine, then a
  // byte that no entry reaches.
  std::vector<uint8_t> code = {0x0E, 0x1F, 0xBA, 0x3D, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xBA, 0x16,
                               0x00, 0xB8, 0x03, 0x4B, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  std::string command = "taskel.exe IND.EXE /lw /ff";
  command.push_back('\0');
  command += command_tail;
  command.resize(kStubCommandTextSize, '\0');
  code.insert(code.end(), command.begin(), command.end());
  std::string loading("Loading...\r\n\0$", 14);
  code.insert(code.end(), loading.begin(), loading.end());
  code.insert(code.end(), {0xE8, 0x0A, 0x00, 0xC3, 0xB9, 0, 0, 0x51, 0xB9, 0, 0, 0x51, 0xCB});  // call 0x0058
  const uint16_t struct_routine = kProcedures;
  code.insert(code.end(), {0xB8, static_cast<uint8_t>(kBase), static_cast<uint8_t>(kBase >> 8), 0xC3});
  const uint16_t procedure = static_cast<uint16_t>(code.size());
  code.insert(code.end(), {0x55, 0x89, 0xE5,                                   // push bp; mov bp, sp
                           0xE8, 0x04, 0x00,                                   // call helper
                           0x89, 0xEC, 0x5D, 0xC3,                             // mov sp, bp; pop bp; ret
                           0x8D, 0x06, static_cast<uint8_t>(menu_text), static_cast<uint8_t>(menu_text >> 8),
                           0x50, 0xB8, 0x02, 0x11, 0xCD, 0x62, 0x83, 0xC4, 0x02,  // PutString(menu text)
                           0x3D, 0x00, 0x00, 0x74, 0x03, 0x90, 0x90, 0x90,        // cmp ax, 0; je +3
                           0xC3});
  const uint16_t event = static_cast<uint16_t>(code.size());
  code.insert(code.end(), {0x55, 0x89, 0xE5, 0xB8, 0x01, 0x00, 0x89, 0xEC, 0x5D, 0xC3, 0x90});
  (void)struct_routine;

  // The struct and the tables.
  std::string model = "RQ-400";
  std::copy(model.begin(), model.end(), data.begin());
  data[kStructModelText + 20] = 0x5A;  // after the model's NUL
  data[kStructByte175] = 1;
  Put16(data, kStructNodeCount, 2);
  Put16(data, kStructLinkCount, 2);
  Put16(data, kStructNodeTypeTable, node_types);
  Put16(data, kStructNodeList, node_list);
  Put16(data, kStructLinkTable, link_table);
  const uint8_t screen[] = {1, 1, 1, 2, 20, 8, 20, 8, 16, 4};
  std::copy(std::begin(screen), std::end(screen), data.begin() + kStructFont);
  Put16(data, kStructStartNode, 1);
  data[kStructDecimals] = 2;
  for (int slot = 0; slot < kMessageCount; ++slot) Put16(data, kStructMessages + 2 * slot, messages[static_cast<size_t>(slot)]);
  Put16(data, kStructPropertyTable, property_table);
  Put16(data, kStructEventProcedure, event);
  Put16(data, kStructCheckWord, kStructCheck);
  // Properties in an order of their own: the names first.
  const uint16_t table[][2] = {{MakePropertyKey(kKindTables, 0, 1), names},
                               {MakePropertyKey(kKindLink, 1, 1), key},
                               {MakePropertyKey(6, 2, 1), procedure},
                               {MakePropertyKey(1, 1, 2), menu_settings},
                               {MakePropertyKey(1, 1, 1), menu_text}};
  for (size_t i = 0; i < std::size(table); ++i) {
    Put16(data, property_table - kBase + 4 * i, table[i][0]);
    Put16(data, property_table - kBase + 4 * i + 2, table[i][1]);
  }

  return testing::HandMadeJobFile(code, data, {extra_paragraphs, stack_above_image, data_room, data_room});
}

TEST(Decompile, AnotherGeneratorsFileComesBackExactly) {
  std::vector<uint8_t> file = IndependentJob().Bytes();
  CheckReport report = CheckJobFile(file);
  ASSERT_TRUE(report.problems.empty()) << report.problems.front() << report.listing;
  std::string source = RoundTrip(file, "IND.EXE");
  // Its layout is not jobgen's, yet it comes back as declarations, with a
  // layout block that gives the file's order and the bytes between.
  for (const char* line : {"node 1 Menu menu {\n  text \"Hello\\n\"", "link 1 Menu -> Run key '1'", "message 3 \"m3\"",
                           "layout {\n  struct\n  properties 10/0/1, 9/1/1, 6/2/1, 1/1/2, 1/1/1\n  bytes 0xEE, 0xEE\n",
                           "node_names Menu, Run", "lea ax, [value 1/1/1]", "mov ax, job_struct", "entry struct_routine"}) {
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  }
  EXPECT_EQ(source.find("  image\n"), std::string::npos);
  EXPECT_NE(source.find("lib PutString"), std::string::npos);
  EXPECT_NE(source.find("command \"taskel.exe IND.EXE /lw /ff\\0\\x01\\x02\""), std::string::npos);
  EXPECT_NE(source.find("# not reached from any entry\n  nop"), std::string::npos);
}

// The keyed flag of a link without its key, and a key without the flag.
TEST(Decompile, AKeyedFlagAndAKeyComeBackEachWithoutTheOther) {
  std::vector<uint8_t> file = IndependentJob().Bytes();
  CheckReport report = CheckJobFile(file);
  ASSERT_TRUE(report.problems.empty());
  size_t data_start = file.size() - report.tables.parts.data.size();
  size_t links = data_start + (report.tables.Word(report.tables.struct_address + kStructLinkTable) - kJobDataBase);
  file[links + 4] &= static_cast<uint8_t>(~0x08);  // link 1 keeps its key property
  file[links + kLinkRecordSize + 4] |= 0x08;       // link 2 is keyed, with neither key nor text
  ASSERT_TRUE(CheckJobFile(file).problems.empty());
  std::string source = RoundTrip(file, "IND.EXE");
  EXPECT_NE(source.find("link 1 Menu -> Run flags2 0\n"), std::string::npos) << source;
  EXPECT_NE(source.find("link 2 Run -> Menu default keyed\n"), std::string::npos) << source;
  EXPECT_NE(source.find("  property 9/1/1 "), std::string::npos) << source;
}

// What jobgen refuses an author (here a menu text that scrolls the 8-row
// screen) comes back as it stands, and the source says so.
TEST(Decompile, WhatJobgenRefusesAnAuthorComesBackAsItStands) {
  IndependentJob job;
  job.menu_text = "1\n2\n3\n4\n5\n6\n7\n8\n9";
  std::string source = RoundTrip(job.Bytes(), "IND.EXE");
  EXPECT_NE(source.find("  author_checks off\n"), std::string::npos) << source;
  EXPECT_NE(source.find("node 1 Menu menu {\n  text \"1\\n\""), std::string::npos) << source;
  std::string err;
  std::string checked = source;
  checked.erase(checked.find("  author_checks off\n"), 20);
  EXPECT_FALSE(BuildJobFromSource("t.job", checked, &err).has_value());
  EXPECT_NE(err.find("it would scroll"), std::string::npos) << err;
}

TEST(Decompile, HeaderFieldsOfTheirOwnComeBack) {
  IndependentJob job;
  job.extra_paragraphs = 17;
  job.stack_above_image = 0xE0;
  job.data_room = 0;
  job.command_tail = "";
  std::string source = RoundTrip(job.Bytes(), "IND.EXE");
  EXPECT_EQ(source.find("command "), std::string::npos);
  EXPECT_EQ(source.find("stack "), std::string::npos);
}

// A name with a line end in it stays in its comment.
TEST(Decompile, ControlCharactersOfNamesStayInTheirComments) {
  IndependentJob job;
  job.first_name = "Me\nnu";
  std::string source = RoundTrip(job.Bytes(), "IND.EXE");
  EXPECT_NE(source.find("Me\\x0Anu"), std::string::npos) << source;
}

// Texts come back in the job's character set as UTF-8, the bytes that are
// no visible character of it as escapes, and build the same bytes again.
TEST(Decompile, TextsComeBackInTheJobsCharacterSet) {
  struct Case {
    const char* language;
    std::string text;    // as the source writes it
    std::string quoted;  // in the decompiled source
  };
  const Case cases[] = {
      {"0", "Men\u00FC", "\"Men\u00FC\""},
      {"4", "\u00A3 5 \u00E9", "\"\u00A3 5 \u00E9\""},
      {"0", "\\x85\\xA0-\\x7F", "\"\\x85\\xA0-\\x7F\""},  // controls and a no-break space
      {"1", "\\xFF\u554A\\xB0", "\"\\xFF\u554A\\xB0\""},     // no GB2312 code, a lead byte alone
      {"2", "\u30BD\uFF71\\x83", "\"\u30BD\uFF71\\x83\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string source = std::string("job T { file \"T.EXE\" language ") + c.language +
                         " start M }\nnode 1 M menu { text \"" + c.text + "\" }\n";
    std::string decompiled = RoundTrip(Build(source));
    EXPECT_NE(decompiled.find("  text " + c.quoted + "\n"), std::string::npos) << decompiled;
  }
}

// The shipped jobs, the worked example and a job of every node type come
// back as readable sources that build them again.
TEST(Decompile, ShippedJobsComeBackReadable) {
  std::vector<std::filesystem::path> files = ShippedJobFiles();
  if (files.empty()) GTEST_SKIP() << "no job files in TASKEL_BUILD_DIR/jobs";
  for (const auto& path : files) {
    std::string source = RoundTrip(ReadBytes(path), path.filename().string());
    EXPECT_TRUE(source.starts_with("# " + path.filename().string() + ", decompiled by")) << path;
    EXPECT_EQ(source.find("\ndata "), std::string::npos) << path;
  }
}

// A shipped job laid out in another order: its decompiled source with the
// struct and the tables first and a byte between them and the rest.
std::vector<uint8_t> InAnotherOrder(const std::string& source) {
  std::string placed = source;
  size_t block = placed.find(" {\n");
  placed.insert(block + 3, "  entry struct_routine\n");
  placed += "proc struct_routine asm {\n  mov ax, job_struct\n  ret\n}\n"
            "layout {\n  struct\n  links\n  node_types\n  node_names\n  properties\n  bytes 0xCC\n}\n";
  return Build(placed);
}

TEST(Decompile, ShippedJobsInAnotherOrderComeBackAsDeclarations) {
  std::vector<std::filesystem::path> files = ShippedJobFiles();
  if (files.empty()) GTEST_SKIP() << "no job files in TASKEL_BUILD_DIR/jobs";
  for (const auto& path : files) {
    std::string name = path.filename().string();
    std::vector<uint8_t> file = InAnotherOrder(DecompileJob(ReadBytes(path), name).source);
    ASSERT_TRUE(CheckJobFile(file).problems.empty()) << name;
    std::string source = RoundTrip(file, name);
    EXPECT_EQ(source.find("  image\n"), std::string::npos) << name << "\n" << source;
    EXPECT_NE(source.find("layout {\n  struct\n  links\n"), std::string::npos) << name;
    EXPECT_NE(source.find("  bytes 0xCC\n"), std::string::npos) << name;
  }
}

constexpr char kEveryNodeType[] = R"(job ALL {
  file "ALL.EXE"
  language 4
  start Menu
  default_record REC
  message 1 "Hecho"
  flags log
  property 11/0/3 bytes 1
}
var count word = 7
var total long
var name text 12 = "caf\xE9"
node 1 Menu menu { text "1 Go\n2 Stop" screen keep }
node 2 Qty collect {
  prompt "Qty"
  settings {
    data_type int16
    display prompt_home
    input keypad
    verify range
    length 1, 3
    key_options enter_required
  }
  range "1", "99"
}
node 3 Sum math {
  settings { data_type int32 operator add initial default, node }
  initial node Qty
  operand "5"
}
node 4 Send upload { send record record REC end 0x1A speed 0x50 mode plain }
node 5 Drop erase { mode last file "Q.txt" }
node 6 Calc program { procedure Calc }
node 7 Look edit { file "Q.txt" separator ';' first_record last }
node 8 Back run_job { job "HL_HHT.EXE" start "Collect" }
link 1 Menu -> Qty key '1'
link 2 Menu -> Back key F4 alarm
link 3 Qty -> Sum success write REC grants
link 4 Sum -> Send default
link 5 Send -> Drop condition
link 6 Drop -> Calc text "x" reset_repeat
link 7 Calc -> Look default flags2 4
goto ABORT Menu
record 1 REC { file "Q.txt" fields Qty, Sum separator ";" prefix "<" }
proc Calc {
  count = GetKey()
  total = count + 3
  if GetFreeSpace() == 0 { Beep(1, 2) }
}
event { on link 5 { return 1 } }
)";

TEST(Decompile, EveryNodeTypeComesBackByName) {
  std::string source = RoundTrip(Build(kEveryNodeType), "ALL.EXE");
  for (const char* expected : {"node 4 Send upload {\n  send record record REC end 0x1A speed 0x50 mode plain\n}",
                               "node 5 Drop erase {\n  mode last\n  file \"Q.txt\"\n}", "  initial node Qty\n",
                               "link 2 Menu -> Back key F4 alarm\n", "goto ABORT Menu\n", "  range \"1\", \"99\"\n",
                               "  message 1 \"Hecho\"\n", "  property 11/0/3 bytes 0x01\n", "  separator \";\"\n",
                               "= \"caf\u00E9\"", "  lib GetKey\n", "event asm {\n", "  text \"1 Go\\n\"\n       \"2 Stop\"\n"}) {
    EXPECT_NE(source.find(expected), std::string::npos) << expected << "\n" << source;
  }
}

// Bytes that no declaration sets come back as data lines on the readable
// source, with what they lie in.
TEST(Decompile, BytesNoDeclarationSetsComeBackAsDataLines) {
  std::vector<uint8_t> file = Build(kEveryNodeType);
  std::optional<JobFileParts> parts = ParseJobFile(file, nullptr);
  ASSERT_TRUE(parts.has_value());
  CheckReport report = CheckJobFile(file);
  const ListedProperty* settings = report.tables.FindProperty(2, 2, 2);
  ASSERT_NE(settings, nullptr);
  size_t data_at = file.size() - parts->data.size();
  file[data_at + (settings->value - kJobDataBase) + 0x20] = 0x77;  // inside bytes the engine never reads
  std::string source = RoundTrip(file, "ALL.EXE");
  EXPECT_TRUE(source.starts_with("# ALL.EXE, decompiled by")) << source;
  EXPECT_NE(source.find(" bytes 0x77  # in property 2/2/2 (node Qty): bytes that no declaration sets"), std::string::npos)
      << source;
}

// What --check refuses gets the same messages and no source.
TEST(Decompile, WhatCheckRefusesGetsItsMessages) {
  std::vector<uint8_t> good = Build(kEveryNodeType);
  ASSERT_GT(good.size(), 200u);
  std::vector<uint8_t> trailing = good, no_stub = good, short_file(good.begin(), good.end() - 1);
  trailing.push_back(0);                           // a byte after the data
  no_stub.at(kCodeFileOffset + kEntryStub) = 0x90;  // no entry stub
  std::vector<std::vector<uint8_t>> bad = {{}, {'M', 'Z'}, trailing, no_stub, short_file};
  for (const std::vector<uint8_t>& file : bad) {
    std::vector<std::string> problems = CheckJobFile(file).problems;
    ASSERT_FALSE(problems.empty());
    Decompiled decompiled = DecompileJob(file, "BAD.EXE");
    EXPECT_EQ(decompiled.problems, problems);
    EXPECT_TRUE(decompiled.source.empty());
  }
}

// Decompiled, one menu text changed and built again: the text's bytes and
// the addresses after it change, and nothing else.
TEST(Decompile, AChangedMenuTextMovesOnlyWhatFollowsIt) {
  std::vector<std::filesystem::path> files = ShippedJobFiles();
  if (files.empty()) GTEST_SKIP() << "no job files in TASKEL_BUILD_DIR/jobs";
  for (const auto& path : files) {
    std::vector<uint8_t> file = ReadBytes(path);
    std::string source = DecompileJob(file, path.filename().string()).source;
    size_t menu = source.find(" menu {\n  text \"");
    if (menu == std::string::npos) continue;
    // The text's first row becomes "Changed".
    size_t quote = menu + std::string_view(" menu {\n  text \"").size();
    size_t row_end = source.find('"', quote);
    size_t newline = source.find("\\n\"", quote);
    if (newline != std::string::npos && newline < row_end) row_end = newline + 2;
    std::string edited = source.substr(0, quote) + "Changed\\n" + source.substr(row_end);
    std::vector<uint8_t> changed = Build(edited);
    // The source of the changed file is the changed source.
    EXPECT_EQ(DecompileJob(changed, path.filename().string()).source, edited) << path;
    // The data before the text is the same, the text sits where it stood,
    // and the file grows or shrinks by what the text did.
    CheckReport before = CheckJobFile(file), after = CheckJobFile(changed);
    ASSERT_TRUE(after.problems.empty()) << path;
    auto text_of = [](const CheckReport& report) {
      for (const ListedNode& node : report.tables.nodes) {
        if (node.type == static_cast<int>(NodeType::kMenu)) return report.tables.FindProperty(1, node.id, 1)->value;
      }
      return uint16_t{0};
    };
    uint16_t at = text_of(before);
    ASSERT_EQ(text_of(after), at) << path;
    std::string old_text = *before.tables.Text(at), new_text = *after.tables.Text(at);
    EXPECT_TRUE(new_text.starts_with("Changed\n")) << new_text;
    EXPECT_EQ(changed.size() + old_text.size(), file.size() + new_text.size()) << path;
    const std::vector<uint8_t>& old_data = before.tables.parts.data;
    const std::vector<uint8_t>& new_data = after.tables.parts.data;
    size_t offset = at - kJobDataBase;
    EXPECT_TRUE(std::equal(old_data.begin(), old_data.begin() + static_cast<std::ptrdiff_t>(offset), new_data.begin())) << path;
    EXPECT_EQ(before.tables.parts.code.size(), after.tables.parts.code.size()) << path;
  }
}

}  // namespace
}  // namespace jobgen
