/*
 * Checks job files byte by byte and end to end. The fixture assembles a small job before each of
 * its tests, which then write the spec or a changed copy and compare fixed offsets, disassemble
 * the code or parse the file back. Many expected offsets are written out as numbers, so a changed
 * layout constant shows up as a failure. The last test makes a file from the builders and follows
 * its pointers from the entry stub to the property table.
 */
#include "tools/jobgen/job_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/test_objdump.h"

namespace jobgen {
namespace {

// at() throws past the end, so a file that came out empty or short fails the test.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// A small job: an event procedure that answers 1 for key 36111 and 0 for
// anything else, the struct routine after it, and a little data.
class JobFileTest : public ::testing::Test {
 protected:
  // A failing ASSERT here keeps the test body from running on a half-made spec.
  void SetUp() override {
    Assembler code(kProcedures);
    Label other = code.NewLabel("other");
    Label done = code.NewLabel("done");
    code.Push(Reg::kBP);             // push bp
    code.MovBpSp();                  // mov bp,sp
    // Above the saved BP and the near return address, [bp+4] is the first argument. 36111 is the
    // key of property 9/9/3.
    code.CmpWordBpImm(4, 36111);     // cmp WORD PTR [bp+0x4],0x8d0f
    code.Jne(other);                 // jne
    code.MovImm(Reg::kAX, 1);        // mov ax,0x1
    code.Jmp(done);                  // jmp
    code.Bind(other);
    code.MovImm(Reg::kAX, 0);        // mov ax,0x0
    code.Bind(done);
    code.PopBp();                    // pop bp
    code.Ret();                      // ret
    // 0x3000 lies outside the 9 bytes of data. WriteJobFile checks where the routine is, not the
    // address that it returns.
    spec_.struct_routine = EmitStructRoutine(code, 0x3000);  // mov ax,0x3000; ret
    std::string err;
    std::optional<std::vector<uint8_t>> procedures = code.Finish(&err);
    ASSERT_TRUE(procedures.has_value()) << err;
    spec_.procedures = *procedures;
    spec_.file_name = "HL_HHT3.EXE";
    spec_.data = {'d', 'a', 't', 'a', 0, 1, 2, 3, 4};
  }

  std::vector<uint8_t> Write(const JobFileSpec& spec) {
    std::string err;
    std::optional<std::vector<uint8_t>> file = WriteJobFile(spec, &err);
    EXPECT_TRUE(file.has_value()) << err;
    return file.value_or(std::vector<uint8_t>{});
  }

  JobFileSpec spec_;
};

TEST_F(JobFileTest, LaysOutHeadersStubsCodeAndData) {
  std::vector<uint8_t> file = Write(spec_);
  size_t code_length = kProcedures + spec_.procedures.size();
  ASSERT_EQ(file.size(), 48 + code_length + spec_.data.size());
  uint16_t image_size = static_cast<uint16_t>(file.size() - 5);

  // DOS header.
  EXPECT_EQ(file[0], 'M');
  EXPECT_EQ(file[1], 'Z');
  EXPECT_EQ(Word(file, 2), image_size % 512);
  EXPECT_EQ(Word(file, 4), (image_size + 511) / 512);
  EXPECT_EQ(Word(file, 6), 0);  // relocations
  EXPECT_EQ(Word(file, 8), 3);  // header paragraphs
  EXPECT_EQ(Word(file, 10), Word(file, 12));
  EXPECT_EQ(Word(file, 14), 0);  // SS
  // Accepts a range of stack tops; the writer's default of 0xE0 lies inside it.
  EXPECT_GE(Word(file, 16) - image_size, 0xD5);
  EXPECT_LE(Word(file, 16) - image_size, 0xE5);
  // Checksum, IP, CS, relocation table offset and overlay number. With CS and IP at 0, DOS starts
  // at the first byte after the header, which is the DOS stub.
  for (size_t at = 18; at < 28; at += 2) EXPECT_EQ(Word(file, at), 0) << at;

  // Job header, then 5 zero bytes.
  EXPECT_EQ(file[28], 0x0F);
  EXPECT_EQ(Word(file, 29), image_size);
  EXPECT_EQ(Word(file, 31), code_length);
  EXPECT_EQ(Word(file, 33), spec_.data.size());  // data size
  EXPECT_EQ(Word(file, 35), spec_.data.size());  // data length
  EXPECT_EQ(Word(file, 37), 0x2AF0);
  EXPECT_EQ(Word(file, 39), spec_.data.size());  // clear start
  EXPECT_EQ(Word(file, 41), 0);                  // clear length
  // The job header ends at 28 + 15 = 43 and the code starts at 48.
  EXPECT_EQ(Slice(file, 43, 5), std::vector<uint8_t>(5, 0));

  // Code block.
  EXPECT_EQ(Slice(file, 48, 22), (std::vector<uint8_t>{0x0E, 0x1F, 0xBA, 0x3D, 0x00, 0xB4, 0x09, 0xCD,
                                                       0x21, 0xBA, 0x16, 0x00, 0xB8, 0x03, 0x4B, 0xCD,
                                                       0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21}));
  // The text has 11 + 11 + 8 = 30 characters, and 9 NULs fill it up to 39.
  std::string command = "taskel.exe HL_HHT3.EXE /lw /ff";
  command.resize(39, '\0');
  EXPECT_EQ(Slice(file, 48 + 0x16, 39), std::vector<uint8_t>(command.begin(), command.end()));
  // The length is given because the text holds a NUL, where a plain C string would end.
  std::string loading("Loading...\r\n\0$", 14);
  EXPECT_EQ(Slice(file, 48 + 0x3D, 14), std::vector<uint8_t>(loading.begin(), loading.end()));
  EXPECT_EQ(file[48 + 0x4B], 0xE8);
  // A near call counts from the next instruction, at 0x4B + 3 = 0x4E. The cast keeps the sum to 16
  // bits, as the processor does.
  EXPECT_EQ(static_cast<uint16_t>(0x4E + Word(file, 48 + 0x4C)), spec_.struct_routine);
  EXPECT_EQ(file[48 + 0x4E], 0xC3);
  EXPECT_EQ(Slice(file, 48 + 0x4F, 9), (std::vector<uint8_t>{0xB9, 0x00, 0x00, 0x51, 0xB9, 0x00, 0x00, 0x51, 0xCB}));
  EXPECT_EQ(Slice(file, 48 + 0x58, spec_.procedures.size()), spec_.procedures);
  EXPECT_EQ(Slice(file, 48 + code_length, spec_.data.size()), spec_.data);
}

TEST_F(JobFileTest, ObjdumpDecodesTheCodeFromTheEntryStub) {
  if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
  std::vector<uint8_t> file = Write(spec_);
  uint32_t code_end = 48 + kProcedures + static_cast<uint32_t>(spec_.procedures.size());
  // Starts at the entry stub because the command and loading texts before it are not instructions.
  std::vector<DecodedLine> lines = Objdump(file, 0, 48 + kEntryStub, code_end);
  const char* expected[] = {
      "call", "ret",                                         // entry stub
      "mov", "push", "mov", "push", "retf",                  // return trampoline
      "push", "mov", "cmp", "jne", "mov", "jmp", "mov", "pop", "ret",  // event procedure
      "mov", "ret",                                          // struct routine
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  uint32_t address = 48 + kEntryStub;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_EQ(lines[i].address, address);  // no gap, no byte decoded twice
    EXPECT_EQ(lines[i].text.substr(0, lines[i].text.find(' ')), expected[i]);
    address += static_cast<uint32_t>(lines[i].length);
  }
  EXPECT_EQ(address, code_end);
  char call[32];
  // The relative call moves with the code, so its target appears 48 higher than the code offset.
  std::snprintf(call, sizeof call, "call 0x%x", 48 + spec_.struct_routine);  // file offsets here
  EXPECT_EQ(lines[0].text, call);
  EXPECT_EQ(lines[lines.size() - 2].text, "mov ax,0x3000");
}

TEST_F(JobFileTest, HeaderOverridesReachTheFile) {
  struct Case {
    const char* what;
    void (*set)(JobFileSpec&);
    size_t offset;
    uint16_t value;
  };
  const Case cases[] = {
      {"data size", [](JobFileSpec& s) { s.data_size = 10241; }, 33, 10241},
      {"data base", [](JobFileSpec& s) { s.data_base = 0x2B00; }, 37, 0x2B00},
      {"clear start", [](JobFileSpec& s) { s.clear_start = 2; }, 39, 2},
      {"clear length", [](JobFileSpec& s) { s.clear_length = 7; }, 41, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFileSpec spec = spec_;
    c.set(spec);
    std::vector<uint8_t> file = Write(spec);
    EXPECT_EQ(Word(file, c.offset), c.value);
    EXPECT_EQ(Word(file, 35), spec_.data.size());  // the data length stays true
  }
}

TEST_F(JobFileTest, RefusesWhatTheStubCannotCarry) {
  struct Case {
    std::string name;
    uint16_t struct_routine;  // 0: the fixture's
    const char* message;
  };
  // 19 is what the 39 bytes leave after 11 for the prefix, 8 for the options and the NUL. As a
  // struct routine, 0x57 is one byte below the procedures and 0x2000 lies past their end.
  const Case cases[] = {
      {"", 0, "1 to 19 characters"},
      {std::string(20, 'A'), 0, "1 to 19 characters"},
      {"MY JOB.EXE", 0, "cannot carry"},
      {"JOB/FF.EXE", 0, "cannot carry"},
      {"JOB\x7F.EXE", 0, "cannot carry"},
      {"HL_HHT3.EXE", 0x57, "outside the procedures"},
      {"HL_HHT3.EXE", 0x2000, "outside the procedures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobFileSpec spec = spec_;
    spec.file_name = c.name;
    if (c.struct_routine != 0) spec.struct_routine = c.struct_routine;
    std::string err;
    EXPECT_FALSE(WriteJobFile(spec, &err).has_value());
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  JobFileSpec longest = spec_;
  // 15 + 4 = 19 characters make the longest name. The command then fills 38 bytes, and the byte at
  // index 38 is the NUL.
  longest.file_name = std::string(15, 'A') + ".EXE";
  std::vector<uint8_t> file = Write(longest);
  EXPECT_EQ(file[48 + 0x16 + 38], 0);  // the command text keeps its NUL
}

TEST_F(JobFileTest, ParsesBackIntoItsParts) {
  std::vector<uint8_t> file = Write(spec_);
  std::string err;
  std::optional<JobFileParts> parts = ParseJobFile(file, &err);
  ASSERT_TRUE(parts.has_value()) << err;
  EXPECT_EQ(parts->dos.ImageSize(), file.size() - 5);
  EXPECT_EQ(parts->dos.header_paragraphs, 3);
  EXPECT_EQ(parts->header.length, 0x0F);
  EXPECT_EQ(parts->header.image_size, file.size() - 5);
  EXPECT_EQ(parts->header.data_base, kJobDataBase);
  EXPECT_EQ(parts->code.size(), kProcedures + spec_.procedures.size());
  EXPECT_EQ(Slice(parts->code, kProcedures, spec_.procedures.size()), spec_.procedures);
  EXPECT_EQ(parts->data, spec_.data);
  EXPECT_EQ(parts->trailing, 0u);

  file.push_back(0xAA);
  EXPECT_EQ(ParseJobFile(file, &err)->trailing, 1u);
  // Takes off the added byte and the last byte of the data.
  file.resize(file.size() - 2);  // cut inside the data block
  EXPECT_FALSE(ParseJobFile(file, &err).has_value());
  EXPECT_NE(err.find("shorter than"), std::string::npos) << err;
  // The job header ends at 43, so 42 bytes are one too few and 43 are just enough for
  // ReadJobHeader, though not for ParseJobFile.
  file.resize(42);
  EXPECT_FALSE(ReadJobHeader(file, &err).has_value());
  file.resize(43);
  EXPECT_TRUE(ReadJobHeader(file, &err).has_value()) << err;
}

TEST(DosHeaderImageSize, CountsPagesAndTheLastPage) {
  // A last page count of 0 stands for a full page, so 0/1 is 512. 511/2 is 512 + 511 = 1023, and
  // 0x1B3/0x0B is 10 * 512 + 435 = 5555 = 0x15B3.
  const struct {
    uint16_t last_page_bytes, pages;
    uint32_t size;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {0, 1, 512}, {0, 2, 1024}, {511, 2, 1023}, {0x1B3, 0x0B, 0x15B3}};
  for (const auto& c : cases) {
    DosHeader dos{};
    dos.last_page_bytes = c.last_page_bytes;
    dos.pages = c.pages;
    EXPECT_EQ(dos.ImageSize(), c.size) << c.last_page_bytes << "/" << c.pages;
  }
}

// The kind of fixture that engine tests make, built the short way.
TEST(BuildJobFile, MakesALoadableFixtureJob) {
  JobDataBuilder data;
  data.Struct().flags = kJobFlagLog;
  data.AddNode(1, NodeType::kMenu, "MainMenu");
  data.AddNode(14, NodeType::kCollect, "Collect");
  uint16_t text = data.AddText("some text");
  data.AddProperty(9, 9, 3, text);
  Assembler code(kProcedures);
  // Taken before the first instruction is emitted, so the procedure starts at kProcedures.
  // BuildJobFile finishes the data, so the offset must be in the struct before that call.
  data.Struct().event_procedure = code.Here();
  code.MovImm(Reg::kAX, 0);
  code.Ret();

  std::string err;
  std::optional<std::vector<uint8_t>> file = BuildJobFile("HL_HHT.EXE", data, code, &err);
  ASSERT_TRUE(file.has_value()) << err;
  std::optional<JobFileParts> parts = ParseJobFile(*file, &err);
  ASSERT_TRUE(parts.has_value()) << err;

  // Follow the entry stub to the struct routine and the struct, as the loader does.
  const std::vector<uint8_t>& c = parts->code;
  // The call's operand counts from the end of its 3 bytes. The event procedure takes 4 bytes, so
  // the struct routine is at 0x5C and the operand is 0x0E.
  uint16_t routine = static_cast<uint16_t>(kEntryStub + 3 + Word(c, kEntryStub + 1));
  ASSERT_EQ(c.at(routine), 0xB8);  // mov ax, i16
  EXPECT_EQ(c.at(routine + 3), 0xC3);
  // The operand of the mov is the struct's data-segment address, and taking off kJobDataBase makes
  // it an index into the data.
  size_t at = Word(c, routine + 1) - kJobDataBase;
  const std::vector<uint8_t>& d = parts->data;
  EXPECT_EQ(Word(d, at + kStructCheckWord), kStructCheck);
  EXPECT_EQ(d.at(at + kStructFlags), kJobFlagLog);
  EXPECT_EQ(Word(d, at + kStructNodeCount), 14);
  EXPECT_EQ(Word(d, at + kStructEventProcedure), kProcedures);
  size_t properties = Word(d, at + kStructPropertyTable) - kJobDataBase;
  // The added property comes before the node names, whose key is 40001.
  EXPECT_EQ(Word(d, properties), 36111);
  EXPECT_EQ(Word(d, properties + 2), text);
}

}  // namespace
}  // namespace jobgen
