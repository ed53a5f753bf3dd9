/*
 * Turns job source text into job files with BuildJobFromSource and looks at the bytes or the error
 * text that come back. Source puts a small valid job in front of the lines a case adds, so the
 * line number in an error tells whether the job block or an added line was blamed. The refusal
 * tables expect a build to fail with a given message at a given place. The other tests mostly read
 * a built file back through ParseJobFile or CheckJobFile and compare what it holds. No test leaves
 * state for another, so they may run in any order.
 */
#include "tools/jobgen/job_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_file.h"

namespace jobgen {
namespace {

// A small sound job: the job block on line 1 with the case's settings, then
// these lines; cases append declarations after the last line.
constexpr char kBase[] =
    "var flag word\n"
    "node 1 Menu menu { text \"x\" }\n"
    "node 2 Prog program { procedure P }\n"
    "link 1 Menu -> Prog key any\n"
    "link 2 Prog -> Menu condition\n"
    "proc P { flag = 1 }\n";
constexpr int kBaseLines = 7;

// Joins the job block, kBase and the extra lines into one source. The settings go inside the
// braces of the job block and must hold no newline, or every later line would move away from what
// kBaseLines says.
std::string Source(const std::string& job_settings, const std::string& extra) {
  std::string source = "job T { file \"T.EXE\" ";
  source.append(job_settings).append(" }\n").append(kBase).append(extra);
  return source;
}

// The base must build by itself: the refusal tables blame a failure on what a row adds, and that
// holds only while kBase alone is accepted.
TEST(JobBuilderTest, BuildsTheBaseJob) {
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource("t.job", Source("", ""), &err);
  // ASSERT leaves the test on failure, which is needed because the lines after it dereference the
  // optional.
  ASSERT_TRUE(job.has_value()) << err;
  EXPECT_EQ(job->file_name, "T.EXE");
  // The header is read back from the finished bytes, so this also shows that the builder and
  // ParseJobFile agree on the layout.
  std::optional<JobFileParts> parts = ParseJobFile(job->bytes, &err);
  ASSERT_TRUE(parts.has_value()) << err;
  EXPECT_EQ(parts->header.data_base, kJobDataBase);
}

// Every row must yield no job, an error that starts with the file and line, and the row's text
// somewhere in that error. The column is not compared here; AuthorsMistakesAreNamedAtTheirPlace
// does that.
TEST(JobBuilderTest, RefusalsNameFileLineAndCause) {
  // Both names are one character past their limit: 14 against 13 for the job, 63 against 62 for
  // the start name. The rows that use them quote the limits, so a length and its row change
  // together.
  const std::string long_job = "ABCDEFGHI.EXE1";  // 14 characters: the engine refuses it
  const std::string long_start(63, 'S');           // never found by its name
  // A collect node that runs; cases add settings and close its block and the node.
  const std::string kText = "node 3 C collect { settings { data_type text capacity 16 length 0, 14 ";
  struct Case {
    std::string job_settings;
    std::string extra;
    int line;  // 0: the job block's line 1; otherwise a line of `extra`
    // A fragment is enough, because the message is searched for anywhere in the error. Give the
    // part that tells this refusal from its neighbours, as several rows share the same line.
    std::string message;
  } cases[] = {
      // Unknown names.
      {"", "link 3 Menu -> Nowhere default\n", 1, "unknown node 'Nowhere'"},
      {"start Nowhere", "", 0, "unknown node 'Nowhere'"},
      // A name near a known one is suggested.
      {"", "link 3 Menu -> Menx default\n", 1, "unknown node 'Menx' (did you mean 'Menu'?)"},
      {"", "proc Q { ClearScren() }\n", 1, "unknown lib function 'ClearScren' (did you mean 'ClearScreen'?)"},
      {"", "proc Q { flg = 1 }\n", 1, "unknown variable 'flg' (did you mean 'flag'?)"},
      // A block left open is reported where it began, not where the parse stopped.
      {"", "node 3 X menu { text \"a\"\nnode 4 Y menu { text \"b\" }\n", 1,
       "this block is never closed: a '}' is missing"},
      {"", "node 3 P2 program { procedure Missing }\n", 1, "unknown procedure 'Missing'"},
      {"", "link 3 Menu -> Menu default write NOREC\n", 1, "unknown record 'NOREC'"},
      {"default_record NOREC", "", 0, "unknown record 'NOREC'"},
      {"", "proc Q {\n  Frobnicate(1)\n}\n", 2, "unknown lib function 'Frobnicate'"},
      {"", "proc Q { nothing = 1 }\n", 1, "unknown variable 'nothing'"},
      {"", "proc Q { flag = flag + 1 }\n", 1, "'flag' must be a long variable"},
      {"", "var sum long\nvar t text 4\nproc Q { sum = 1 + t }\n", 3, "text variable 't' cannot be added"},
      {"", "var sum long\nproc Q { sum = 1 + \"2\" }\n", 2, "only numbers, word and long variables and calls"},
      {"", "var sum long\nproc Q { sum = 1 + atoi }\n", 2, "unknown variable 'atoi'"},
      {"", "var sum long\nproc Q { sum = flag + StrJoin(\"a\", \"b\", \"c\") }\n", 2,
       "StrJoin does not give a number to add"},
      {"", "proc Q { strcpy(&nothing, \"x\") }\n", 1, "unknown variable 'nothing'"},
      {"", "event { on link 9 { return 1 } }\n", 1, "unknown link 9"},
      {"", "event { on initial Ghost { return 1 } }\n", 1, "unknown node 'Ghost'"},
      {"", "node 3 C collect { settings { data_type text capacity 4 source_node Ghost } }\n", 1,
       "source_node takes the name of a node"},
      // Duplicates.
      {"", "node 1 Other menu\n", 1, "duplicate node id 1 (first on line 3)"},
      {"", "node 3 Menu menu\n", 1, "duplicate node name 'Menu' (first on line 3)"},
      {"", "link 1 Menu -> Menu default\n", 1, "duplicate link number 1 (first on line 5)"},
      {"", "var flag long\n", 1, "duplicate variable 'flag' (first on line 2)"},
      {"", "proc P { }\n", 1, "duplicate procedure 'P' (first on line 7)"},
      {"", "record 2 R { file \"a\" }\nrecord 2 S { file \"b\" }\n", 2, "duplicate record id 2 (first on line 8)"},
      {"", "event { on link 2 { return 1 } on 36027 { return 0 } }\n", 1, "event key 36027 is answered twice"},
      {"message 3 \"a\" message 3 \"b\"", "", 0, "message 3 given twice"},
      // Colliding property keys: 12/11/0 is the key of the goto key 12/0/132.
      {"property 12/11/0 bytes 1", "goto ABORT Menu\n", 0, "colliding property keys"},
      // Texts that do not fit.
      {"", "node 3 Big menu { text \"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\" }\n", 1, "does not fit the 20 by 8 screen"},
      {"", "node 3 Wide menu { text \"12345678901234567890123456789012345678901234567890\"\n"
           "  \"12345678901234567890123456789012345678901234567890\"\n"
           "  \"12345678901234567890123456789012345678901234567890\"\n"
           "  \"12345678901234567890123456789012345678901234567890\" }\n",
       1, "it would scroll"},
      // A prompt from the top-left corner whose last row fills the screen.
      {"", "node 3 C collect { prompt \"\\n\\n\\n\\n\\n\\n\\nF1 Change     F4 Add\" settings { data_type text "
           "capacity 3 length 0, 1 display clear } }\n",
       1, "it would scroll"},
      {"model \"" + std::string(33, 'M') + "\"", "", 0, "longer than 32 characters"},
      {"", "var t text 3 = \"abc\"\n", 1, "does not fit its 3 bytes"},
      {"", "node 3 R run_job { job \"" + long_job + "\" start \"Start\" }\n", 1, "at most 13 characters"},
      {"", "node 3 R run_job { job \"AisleRun.EXE\" start \"" + long_start + "\" }\n", 1, "at most 62 characters"},
      {"", "node 3 C collect { settings { data_type text capacity 4 length 1, 4 } }\n", 1,
       "maximum length 4 does not fit the capacity 4"},
      {"", "node 3 C collect { range \"12345678901234567\", \"1\" }\n", 1, "at most 16 characters"},
      {"", "var big text 10000\n", 0, "larger than the job data area of 10240 bytes"},
      // Names that a lookup would not find.
      {"", "node 3 enu menu\n", 1, "ends the earlier node name 'Menu'"},
      // Settings and nodes that cannot run.
      {"", "node 3 C collect { prompt \"x\" }\n", 1, "needs a settings block"},
      {"", "node 3 C collect { settings { colour red } }\n", 1, "unknown settings field 'colour'"},
      {"", "node 3 C collect { settings { data_type purple } }\n", 1, "unknown data_type value 'purple'"},
      {"", "node 3 C collect { settings { capacity 300 } }\n", 1, "does not fit its 1-byte field"},
      {"", "node 3 C collect { settings { capacity 4 } }\n", 1, "need a data_type"},
      {"", "record 2 R { file \"R.txt\" fields Menu }\n", 1, "is not a collect or math node"},
      {"", "record 2 R { file \"R.txt\" field_names all }\n", 1, "field_names takes none"},
      // The header fields that --check would refuse.
      {"data_size 10", "", 0, "data_size 10 is not between the data length"},
      {"data_size 10241", "", 0, "data_size 10241 is not between the data length"},
      {"clear_length 10240", "", 0, "clear_start and clear_length leave the job data area of 10240 bytes"},
      // Settings that call for what the node lacks, or items no setting reads.
      {"", kText + "verify range } }\n", 1, "verify range needs the node's range"},
      {"", kText + "verify picture } }\n", 1, "verify picture needs the node's picture"},
      {"", kText + "verify lookup lookup first_line key_column 1 separator ',' } }\n", 1,
       "verify lookup needs the node's lookup_file"},
      {"", kText + "verify lookup } lookup_file \"P.csv\" }\n", 1, "needs lookup first_line, after_match or indexed"},
      {"", kText + "verify lookup lookup indexed key_column 1 separator ',' } lookup_file \"P.csv\" }\n", 1,
       "lookup indexed needs the node's index_file"},
      {"", kText + "verify lookup lookup first_line separator ',' } lookup_file \"P.csv\" }\n", 1,
       "needs a key_column from 1"},
      {"", kText + "verify lookup lookup first_line key_column 3 columns 2 separator ',' } lookup_file \"P\" }\n", 1,
       "key column lies beyond the number of columns"},
      {"", kText + "verify lookup lookup first_line key_column 1 } lookup_file \"P.csv\" }\n", 1,
       "verify lookup needs a separator"},
      {"", kText + "input scanner } }\n", 1, "symbology table (or initial keep_symbologies)"},
      {"", kText + "input date_time } }\n", 1, "needs key_options date, time or date_and_time"},
      {"", kText + "input lookup_line source_node Menu source_column 1 } }\n", 1, "has no lookup file"},
      {"", kText + "input lookup_line } }\n", 1, "input lookup_line needs a source_node"},
      {"", "node 4 L collect { settings { data_type text capacity 16 length 0, 14 verify lookup lookup first_line "
           "key_column 1 separator ',' } lookup_file \"P\" }\n" + kText + "input lookup_line source_node L } }\n",
       2, "needs a source_column from 1"},
      {"", kText + "initial lookup_default } }\n", 1, "initial lookup_default needs the node's default"},
      {"", kText + "} default \"x\" }\n", 1, "this default is never read"},
      {"", kText + "initial default } }\n", 1, "needs text, node or event to say which"},
      {"", kText + "initial text } initial \"x\" }\n", 1, "take effect only with default"},
      {"", kText + "initial default, text } }\n", 1, "initial text needs the node's initial"},
      {"", kText + "initial default, node } initial \"x\" }\n", 1, "initial node needs the node's initial node"},
      {"", kText + "} initial \"x\" }\n", 1, "this initial item is never read"},
      {"", kText + "} picture \"ppq\" }\n", 1, "the picture character 'q' is not a mask class"},
      {"", kText + "} picture \"?pp@\" }\n", 1, "may not end with '@'"},
      {"", kText + "field_position 8, 0 } }\n", 1, "field_position 8, 0 lies outside the 20 by 8 screen"},
      {"", kText + "clear_from 0, 20 } }\n", 1, "clear_from 0, 20 lies outside"},
      {"", "node 3 C collect { settings { data_type text capacity 200 length 2, 129 } }\n", 1,
       "at most 128 (the input buffer)"},
      {"", "node 3 C collect { settings { data_type text capacity 16 length 5, 4 } }\n", 1,
       "minimum length is above the maximum"},
      {"", "node 3 M math { settings { data_type int16 operand_kind node } operand \"2\" }\n", 1,
       "operand_kind node needs the operand given as node NAME"},
      {"", "node 3 M math { settings { data_type int16 compare_kind number } compare_with node M }\n", 1,
       "a node operand needs compare_kind node"},
      {"", "event { on link 1 { return 1 } }\n", 1, "link 1 has no condition to answer"},
      // Procedures.
      {"", "proc Q { strcpy(flag) }\n", 1, "strcpy takes 2 arguments, not 1"},
      {"", "proc Q { flag = 70000 }\n", 1, "does not fit the 16-bit variable"},
      {"", "proc Q { flag = ftell(flag) }\n", 1, "gives a 32-bit result"},
      {"", "proc Q { flag = ClearScreen() }\n", 1, "has no result to assign"},
      {"", "var t text 4\nproc Q { t = 1 }\n", 2, "takes a text through strcpy"},
      {"", "var n long\nproc Q { ClearToEnd(n, 0) }\n", 2, "passed as a 16-bit argument"},
      {"", "proc Q { strcpy(FloatToDouble(0), \"x\") }\n", 1, "passed only in a variable list"},
      // The parser.
      {"", "node 3 X gizmo\n", 1, "expected a node type"},
      {"", "link 3 Menu Prog default\n", 1, "expected '->'"},
      {"", "link 3 Menu -> Prog\n", 1, "needs a word saying when it is taken"},
      {"", "link 3 Menu -> Prog key F9\n", 1, "unknown key 'F9'"},
      {"", "node 3 X menu { text \"abc }\n", 1, "text without its closing quote"},
      {"", "node 3 X menu { prompt \"abc\" }\n", 1, "'prompt' is not a setting of this node type"},
      {"", "node 300 X menu\n", 1, "a node id must be 1 to 255"},
      {"", "proc Q { if flag < 1 { } }\n", 1, "unexpected character '<'"},
      {"", "widget 3\n", 1, "expected a declaration"},
      {"colour 3", "", 0, "unknown job setting 'colour'"},
      // Erase and edit nodes.
      {"", "node 3 E erase { mode last }\n", 1, "an erase node needs a mode and a file"},
      {"", "node 3 E erase { mode some file \"a\" }\n", 1, "an erase mode: all, last or a number"},
      {"", "node 3 E erase { mode all file \"a\" file \"b\" }\n", 1, "item 2 of this node is set twice"},
      {"", "node 3 E erase { mode all file \"a\" separator ',' }\n", 1, "'separator' is not a setting"},
      {"", "node 3 B edit { separator ',' }\n", 1, "an edit node needs a file"},
      {"", "node 3 B edit { file \"a\" separator ',' separator ';' }\n", 1, "'separator' given twice"},
      {"", "node 3 B edit { file \"a\" property 2 bytes 1, 0, 0, 0 first_record 2 }\n", 1,
       "item 2 of this node is set twice"},
      {"", "node 3 B edit { file \"a\" first_record 70000 }\n", 1, "a record number or last"},
      {"", "node 3 B edit { file \"a\" mode all }\n", 1, "'mode' is not a setting"},
      // Upload nodes.
      {"", "node 3 U upload { mode fast }\n", 1, "packet, plain or a number"},
      {"", "node 3 U upload { send file send record }\n", 1, "'send' given twice"},
      {"", "node 3 U upload { file \"a\" }\n", 1, "'file' is not a setting of this node type (known: send"},
      {"", "node 3 U upload { record NOPE }\n", 1, "unknown record 'NOPE'"},
      {"", "node 3 U upload { property 1 bytes 1, 0, 0, 0, 2 end 0 }\n", 1, "item 1 of this node is set twice"},
  };
  // The checks in this loop are EXPECT, not ASSERT, so one row that goes wrong does not hide the
  // rows after it.
  for (const Case& c : cases) {
    // A fresh string for each row, so that text left by an earlier refusal cannot satisfy a later
    // one.
    std::string err;
    std::string source = Source(c.job_settings, c.extra);
    std::optional<BuiltJob> job = BuildJobFromSource("t.job", source, &err);
    EXPECT_FALSE(job.has_value()) << c.message;
    int line = c.line == 0 ? 1 : kBaseLines + c.line;
    EXPECT_EQ(err.rfind("t.job:" + std::to_string(line) + ":", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << err;
  }
}

// The mistakes a job author makes, each named at its place: the caret's
// line and column, and the message.
TEST(JobBuilderTest, AuthorsMistakesAreNamedAtTheirPlace) {
  // The range rows pin that bounds are compared by data type. As numbers -5 lies above -70000 and
  // the range is refused; compared as text, "-5" would come before "-70000" and the range would
  // pass.
  const struct {
    std::string extra;  // after the base lines; line 1 is the line after them
    // Columns count from 1. In the row with "Hello the opening quote is the 22nd character, and
    // the error must stand there, not at the end of the line where the text ran out.
    int line, column;
    std::string message;
  } cases[] = {
      // A range that nothing passes, by the data type's order.
      {"node 3 C collect { settings { data_type int16 verify range }\n  range \"99\", \"1\" }\n", 2, 3,
       "the range's low bound \"99\" lies above its high bound \"1\": nothing would pass"},
      {"node 3 C collect { settings { data_type int32 verify range }\n  range \"-5\", \"-70000\" }\n", 2, 3,
       "the range's low bound \"-5\" lies above its high bound \"-70000\""},
      {"node 3 C collect { settings { data_type float verify range }\n  range \"1.5\", \"1.25\" }\n", 2, 3,
       "the range's low bound \"1.5\""},
      {"node 3 C collect { settings { data_type text capacity 8 length 0, 7 verify range }\n"
       "  range \"B\", \"A\" }\n",
       2, 3, "the range's low bound \"B\" lies above its high bound \"A\""},
      // The caret of a settings error stands at its field.
      {"node 3 C collect {\n  settings {\n    data_type int16\n    verify range\n  }\n}\n", 4, 5,
       "verify range needs the node's range \"low\", \"high\""},
      {"node 3 C collect {\n  settings {\n    data_type int16\n    input scanner\n  }\n}\n", 4, 5,
       "scanner input programs the symbologies and needs the node's symbology table"},
      {"node 3 C collect {\n  settings {\n    data_type text\n  }\n}\n", 3, 5, "a text value needs a capacity"},
      {"node 3 C collect {\n  settings {\n  }\n}\n", 2, 3, "the settings need a data_type"},
      // Unclosed quotes, as such.
      {"node 3 M menu { text \"Hello }\n", 1, 22, "text without its closing quote"},
      {"link 3 Menu -> Prog key '1\n", 1, 25, "character without its closing quote"},
      {"node 3 M menu { text \"C:\\\" }\n", 1, 22,
       "text without its closing quote (the \\\" at column 25 is a quote inside the text; a backslash is "
       "written \\\\)"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(BuildJobFromSource("t.job", Source("", c.extra), &err)) << c.message;
    std::string where = "t.job:" + std::to_string(kBaseLines + c.line) + ":" + std::to_string(c.column) + ": ";
    // The first cut drops the quoted source line and the caret; the second shortens the rest to
    // the expected length. A row may thus give just the beginning of a message, as the one for the
    // bound 1.5 does, but place and wording must agree from the first character on.
    EXPECT_EQ(err.substr(0, err.find('\n')).substr(0, where.size() + c.message.size()), where + c.message)
        << c.extra;
  }
}

// `name "..."` writes the node name table's text as it stands: a name no
// source could write, none at all, or one that ends another.
TEST(JobBuilderTest, ANodesTableNameStandsAsGiven) {
  // Three kinds of given name are built together: one with a space in it, an empty one, and one
  // equal to the name of node 1. The refusal table rejects such a clash for source names; here it
  // must be accepted because the name was given explicitly.
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource(
      "t.job",
      Source("", "node 3 Main menu { name \"Main Menu\" text \"m\" }\nnode 4 Quiet menu { name \"\" }\n"
                 "node 5 Enu menu { name \"Menu\" }\n"),
      &err);
  ASSERT_TRUE(job.has_value()) << err;
  CheckReport report = CheckJobFile(job->bytes);
  // The text streamed into an assertion is evaluated only when the assertion fails, so front() is
  // not reached while the list is empty.
  ASSERT_TRUE(report.problems.empty()) << report.problems.front();
  const JobTables& t = report.tables;
  std::string table = t.Text(t.FindProperty(kKindTables, 0, 1)->value).value_or("");
  // An entry is the name, a TAB, the node id as one byte and 0x01. Node 4 gave an empty name and
  // gets no entry, so the ids run 1, 2, 3, 5. Take care when editing the literal: a \x escape
  // swallows every hex digit after it, so a name that begins with A to F or a digit needs the
  // string split before it.
  EXPECT_EQ(table, std::string("Menu\t\x01\x01Prog\t\x02\x01Main Menu\t\x03\x01Menu\t\x05\x01"));
  // The checker fills this in from the table, so it is the given name and not the source name
  // Main.
  EXPECT_EQ(t.NodeName(3), "Main Menu");
  // Links still name the node by its source name.
  std::optional<BuiltJob> linked =
      BuildJobFromSource("t.job", Source("", "node 3 Main menu { name \"Main Menu\" }\nlink 3 Menu -> Main default\n"), &err);
  EXPECT_TRUE(linked.has_value()) << err;
  // A record's field name table names the field as the name table does.
  std::optional<BuiltJob> recorded = BuildJobFromSource(
      "t.job",
      Source("", "node 3 Qty collect { name \"How many\" settings { data_type int16 input keypad length 1, 3 } }\n"
                 "record 2 R { file \"R.txt\" fields Qty }\n"),
      &err);
  ASSERT_TRUE(recorded.has_value()) << err;
  CheckReport fields = CheckJobFile(recorded->bytes);
  // Item 6 of record 2 points at the table of its fields. The record finds its node by the source
  // name Qty, yet the table must hold the given name together with the node's id 3.
  EXPECT_EQ(fields.tables.Text(fields.tables.FindProperty(kKindTables, 2, 6)->value), std::string("How many\t\x03\x01"));
  // The doubled backslashes reach the job source as the escapes \t and \0, which the builder
  // resolves before it looks at the name. Either character would break the table: TAB ends a name
  // in it, and NUL ends the whole table.
  for (const char* bad : {"name \"a\\tb\"", "name \"a\\0b\""}) {
    EXPECT_FALSE(BuildJobFromSource("t.job", Source("", std::string("node 3 M menu { ") + bad + " }\n"), &err)) << bad;
    EXPECT_NE(err.find("a node's name holds no NUL or TAB"), std::string::npos) << err;
  }
}

TEST(JobBuilderTest, ErrorShowsTheLineAndACaret) {
  std::string err;
  EXPECT_FALSE(BuildJobFromSource("t.job", Source("", "link 3 Menu -> Nowhere default\n"), &err));
  EXPECT_EQ(err,
            "t.job:8:16: unknown node 'Nowhere'\n"
            "link 3 Menu -> Nowhere default\n"
            "               ^\n");
}

// Covers the accepted side of the size limit; the refusal table has the other side with its
// 10000-byte variable. The first build only measures how much data the base job takes.
TEST(JobBuilderTest, DataOfExactlyTheAreaSizeIsAccepted) {
  std::string err;
  std::optional<BuiltJob> small = BuildJobFromSource("t.job", Source("", ""), &err);
  ASSERT_TRUE(small.has_value()) << err;
  std::optional<JobFileParts> parts = ParseJobFile(small->bytes, &err);
  ASSERT_TRUE(parts.has_value());
  // With 600 bytes of base data, for example, the variable would get 10240 - 600 = 9640 bytes.
  // Measuring it keeps the test exact when kBase changes. It counts on the variable adding nothing
  // but its own bytes.
  size_t room = kJobDataAreaSize - parts->data.size();
  std::string fill = "var fill text " + std::to_string(room) + "\n";
  std::optional<BuiltJob> full = BuildJobFromSource("t.job", Source("", fill), &err);
  ASSERT_TRUE(full.has_value()) << err;
  EXPECT_EQ(ParseJobFile(full->bytes, nullptr)->header.data_size, kJobDataAreaSize);
}

// Erase, edit and upload nodes: the property key, triple and content of each
// item, as the listing shows them.
TEST(JobBuilderTest, FileNodesWriteTheirItems) {
  // The numbers in the expected lines are property keys: type * 4000 + id * 12 + item. The triple
  // 5/3/1 gives 20000 + 36 + 1 = 20037, and 7/6/2 gives 28000 + 72 + 2 = 28074.
  struct Case {
    const char* what;
    std::string nodes;
    // Edit settings are the separator, a zero byte and the first record as a little-endian word:
    // record 3 is 03 00, last is FF FF, and an unset separator is the comma, 2C. Upload settings
    // are what to send, the record id, the end byte, the speed and the mode. R1 has id 2, so the
    // first upload reads 01 02 1A 50 00. R1 is declared after the nodes that name it, so a name
    // must also resolve forwards.
    std::vector<std::string> lines;
  } cases[] = {
      {"erase and edit",
       "node 3 DropAll erase { mode all file \"Order.txt\" }\n"
       "node 4 DropLast erase { file \"Order.txt\" mode last }\n"
       "node 5 Other erase { mode 7 file \"x\" }\n"
       "node 6 Browse edit { file \"Order.txt\" separator ';' first_record last }\n"
       "node 7 Plain edit { file \"Order.txt\" }\n"
       "node 8 Third edit { first_record 3 file \"Order.txt\" }\n",
       {"20037  5/3/1", "erase mode 01", "20038  5/3/2", "\"Order.txt\"", "20049  5/4/1", "erase mode 02",
        "20061  5/5/1", "erase mode 07", "28073  7/6/1", "28074  7/6/2", "edit settings 3B 00 FF FF",
        "28086  7/7/2", "edit settings 2C 00 00 00", "28098  7/8/2", "edit settings 2C 00 03 00"}},
      {"upload, five bytes",
       "node 3 All upload { send file record R1 end 0x1A speed 0x50 mode plain }\n"
       "node 4 Current upload { send record record R1 }\n"
       "node 5 Bare upload\n"
       "record 2 R1 { file \"Order.txt\" }\n",
       {"16037  4/3/1", "upload settings 01 02 1A 50 00", "16049  4/4/1", "upload settings 02 02 00 FF 02",
        "16061  4/5/1", "upload settings 01 00 00 FF 02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    std::optional<BuiltJob> job = BuildJobFromSource("t.job", Source("", c.nodes), &err);
    ASSERT_TRUE(job.has_value()) << err;
    CheckReport report = CheckJobFile(job->bytes);
    // The file must also satisfy the checker, since a listing is produced even for a file with
    // problems.
    EXPECT_TRUE(report.problems.empty());
    // Each line is looked for by itself, so neither the order of the listing nor the lines between
    // are pinned.
    for (const std::string& line : c.lines) EXPECT_NE(report.listing.find(line), std::string::npos) << line;
  }
}

// The example of FORMAT.md builds and passes the check, so the page stays true.
TEST(JobBuilderTest, FormatPageExampleBuilds) {
  // JOBGEN_SOURCE_DIR must be defined by the build as a string literal, because it is joined to
  // the file name at compile time.
  std::ifstream in(JOBGEN_SOURCE_DIR "/FORMAT.md");
  ASSERT_TRUE(in) << "cannot read FORMAT.md";
  std::string page(std::istreambuf_iterator<char>(in), {});
  // Takes the first block fenced as job; later ones on the page are not built. The newline is part
  // of the search, so a fence with a longer word after the backquotes does not match.
  size_t start = page.find("```job\n");
  ASSERT_NE(start, std::string::npos);
  // Steps over the seven characters of the opening fence, so that the search for the closing fence
  // starts inside the block and does not find the opening one again.
  start += 7;
  std::string example = page.substr(start, page.find("```", start) - start);
  std::string err;
  std::optional<BuiltJob> job = BuildJobFromSource("FORMAT.md", example, &err);
  ASSERT_TRUE(job.has_value()) << err;
  EXPECT_EQ(job->file_name, "COUNT.EXE");
}

// The language setting picks the character set in which texts are stored. Under language 2, for
// instance, the first character becomes the two bytes 88 9F and the half-width one the single byte
// B1, although both take three bytes in UTF-8.
TEST(JobBuilderTest, TextsOfChineseAndJapaneseJobsInTheirCharacterSets) {
  struct Case {
    const char* settings;
    std::string text;   // UTF-8 in the source
    std::string bytes;  // in the job file
  };
  const Case cases[] = {
      {"language 1", "\u554A\u554A", "\xB0\xA1\xB0\xA1"},
      {"language 2", "\u4E9C\uFF71", "\x88\x9F\xB1"},
      {"language 0", "\u00FC", "\xFC"},
      {"language 1", "plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::string err;
    // The brackets are plain ASCII and mark both ends of the text, so the search below fails if
    // the conversion drops a byte or adds one.
    std::string source = Source(c.settings, "node 3 M2 menu { text \"[" + c.text + "]\" }\n");
    std::optional<BuiltJob> job = BuildJobFromSource("t.job", source, &err);
    ASSERT_TRUE(job.has_value()) << err;
    // The whole file is searched as one string, which spares the test from knowing where the text
    // was placed.
    std::string image(job->bytes.begin(), job->bytes.end());
    EXPECT_NE(image.find("[" + c.bytes + "]"), std::string::npos);
  }
  std::string err;
  // The euro sign has no place in GB2312. The build must refuse it at the line of the text, the
  // first after the base, and not put another character in its stead.
  EXPECT_FALSE(BuildJobFromSource("t.job", Source("language 1", "node 3 M2 menu { text \"\u20AC\" }\n"), &err));
  EXPECT_NE(err.find("t.job:8:"), std::string::npos) << err;
  EXPECT_NE(err.find("GB2312 lacks"), std::string::npos) << err;
}

}  // namespace
}  // namespace jobgen
