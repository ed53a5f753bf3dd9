/*
 * Checks the instructions the compiler emits by comparing decoded listings with expected text. The
 * fixture's Listing parses a small job source, compiles its procedures and then its event block
 * into one Assembler, and decodes the finished bytes; it also keeps them in bytes_, which the last
 * test compares with objdump's decoding. The expected jump targets are code offsets, so they
 * change with the length of any instruction before them.
 */
#include "tools/jobgen/procedure_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_objdump.h"
#include "tools/jobgen/instruction_forms.h"
#include "tools/jobgen/source_lexer.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// Compiles the procedures of `source` at code offset 0 and lists the code.
class CompileTest : public ::testing::Test {
 protected:
  // Problems are reported with EXPECT rather than ASSERT, because googletest's ASSERT macros need
  // a function that returns void.
  std::string Listing(const std::string& procedures) {
    Lexer lexer("t.job", "job T { }\n" + procedures);
    JobSource job;
    std::string err;
    Parser parser(lexer);
    EXPECT_TRUE(parser.Parse(&job, &err)) << err;
    CompileContext context;
    // The addresses follow the sizes: w takes two bytes at 0x3000, n four at 0x3002, so its high
    // word is at 0x3004, and buffer begins at 0x3006.
    context.variables = {{"w", {0x3000, VariableDecl::Type::kWord}},
                         {"n", {0x3002, VariableDecl::Type::kLong}},
                         {"buffer", {0x3006, VariableDecl::Type::kText}}};
    // All literals get the same address, so the listings show that a text is passed but not which
    // one.
    context.add_text = [](const std::string&) -> uint16_t { return 0x4000; };
    context.long_scratch = 0x3100;
    Assembler code(0);
    ProcedureCompiler compiler(code, context);
    for (const ProcedureDecl& procedure : job.procedures) {
      uint16_t entry = 0;
      std::optional<CompileError> error = compiler.CompileProcedure(procedure, &entry);
      EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    }
    // The event block is compiled behind the procedures in the same assembler. The second test
    // lets an empty event block through as well.
    if (!job.events.empty() || job.has_event) {
      std::vector<uint16_t> keys;
      for (const EventEntry& entry : job.events) keys.push_back(static_cast<uint16_t>(entry.number));
      uint16_t entry = 0;
      EXPECT_FALSE(compiler.CompileEvent(job.events, keys, &entry).has_value());
    }
    std::optional<std::vector<uint8_t>> bytes = code.Finish(&err);
    EXPECT_TRUE(bytes.has_value()) << err;
    bytes_ = bytes.value_or(std::vector<uint8_t>{});
    DecodedCode decoded = DecodeJobCode(bytes_, 0);
    EXPECT_FALSE(decoded.bad_offset.has_value());
    std::string listing;
    for (const Instruction& in : decoded.instructions) {
      // Skipped instructions still take up space: push bp and mov bp, sp fill the first three
      // bytes, so the first listed instruction of a routine at 0 is at offset 3.
      if (in.form == Form::kPushBp || in.form == Form::kPopBp || in.form == Form::kMovBpSp ||
          in.form == Form::kMovSpBp || in.form == Form::kRet) {
        continue;  // the frame of every procedure
      }
      listing += FormatInstruction(in) + "\n";
    }
    return listing;
  }
  std::vector<uint8_t> bytes_;
};

TEST_F(CompileTest, CallPushesTheLastArgumentFirstAndRemovesThem) {
  EXPECT_EQ(Listing("proc P { strcpy(buffer, \"x\") }"),
            "lea ax, [0x4000]\n"
            "push ax\n"
            "lea ax, [0x3006]\n"
            "push ax\n"
            "mov ax, 0x3215\n"
            "int 60h\n"
            "add sp, 4\n");
}

TEST_F(CompileTest, LongArgumentsPushTheHighWordFirst) {
  // fseek(stream, long offset, origin): a constant, a word widened, a long.
  EXPECT_EQ(Listing("proc P { fseek(w, 65538, 2) fseek(w, w, 0) fseek(w, n, 0) }"),
            "mov ax, 0x0002\npush ax\nmov ax, 0x0001\npush ax\nmov ax, 0x0002\npush ax\npush word [0x3000]\n"
            "mov ax, 0x1123\nint 60h\nadd sp, 8\n"
            "mov ax, 0x0000\npush ax\nmov ax, [0x3000]\ncwd\npush dx\npush ax\npush word [0x3000]\n"
            "mov ax, 0x1123\nint 60h\nadd sp, 8\n"
            "mov ax, 0x0000\npush ax\npush word [0x3004]\npush word [0x3002]\npush word [0x3000]\n"
            "mov ax, 0x1123\nint 60h\nadd sp, 8\n");
}

TEST_F(CompileTest, ResultsAreStoredByWidth) {
  // Covers a 32-bit result stored from DX:AX, a 16-bit result in a word, a word widened with cwd,
  // and -1 written as two constants without using a register.
  EXPECT_EQ(Listing("proc P { n = ftell(w) w = KeyPressed() n = w n = -1 }"),
            "push word [0x3000]\nmov ax, 0x1125\nint 60h\nadd sp, 2\nmov [0x3002], ax\nmov [0x3004], dx\n"
            "mov ax, 0x1204\nint 62h\nmov [0x3000], ax\n"
            "mov ax, [0x3000]\ncwd\nmov [0x3002], ax\nmov [0x3004], dx\n"
            "mov word [0x3002], 0xFFFF\nmov word [0x3004], 0xFFFF\n");
}

TEST_F(CompileTest, SumsAddWithCarryFromTheStack) {
  // The later terms are pushed, the first is loaded; each pushed term is
  // added low word first, its high word with the carry.
  EXPECT_EQ(Listing("proc P { n = n + w }"),
            "mov ax, [0x3000]\ncwd\npush dx\npush ax\n"
            "mov ax, [0x3002]\nmov dx, [0x3004]\n"
            "add ax, [bp-4]\nadc dx, [bp-2]\nadd sp, 4\nmov [0x3002], ax\nmov [0x3004], dx\n");
  // Three terms give two pushed ones: n first, at [bp-4], then 70000, which is 0x00011170, at
  // [bp-8]. The call to atol is the first term and so runs last; it removes its own argument, and
  // the offsets still fit.
  EXPECT_EQ(Listing("proc P { n = atol(buffer) + 70000 + n }"),
            "mov ax, [0x3002]\nmov dx, [0x3004]\npush dx\npush ax\n"
            "mov ax, 0x1170\nmov dx, 0x0001\npush dx\npush ax\n"
            "lea ax, [0x3006]\npush ax\nmov ax, 0x1022\nint 61h\nadd sp, 2\n"
            "add ax, [bp-8]\nadc dx, [bp-6]\nadd ax, [bp-4]\nadc dx, [bp-2]\nadd sp, 8\n"
            "mov [0x3002], ax\nmov [0x3004], dx\n");
}

TEST_F(CompileTest, DoublesGoIntoVariableListsAsFourWords) {
  // FloatToDouble answers the address of its double; printf's %f reads the
  // eight bytes from the stack, the lowest word first.
  EXPECT_EQ(Listing("proc P { sprintf(buffer, \"%.2f\", FloatToDouble(n)) }"),
            "push word [0x3004]\npush word [0x3002]\nmov ax, 0x0231\nint 61h\nadd sp, 4\n"
            "mov si, ax\npush word [si+6]\npush word [si+4]\npush word [si+2]\npush word [si]\n"
            "lea ax, [0x4000]\npush ax\nlea ax, [0x3006]\npush ax\nmov ax, 0x121E\nint 60h\nadd sp, 12\n");
}

TEST_F(CompileTest, ConditionsJumpOverThreeNops) {
  // 300 does not fit a signed byte, so w is compared through AX. The je at offset 9 jumps to
  // 0x0011, behind two bytes of its own, three nops and a three-byte jmp; 0x001A is the else part
  // and 0x0020 the epilogue.
  EXPECT_EQ(Listing("proc P { if w == 300 { w = 1 } else { w = 2 } }"),
            "mov ax, [0x3000]\ncmp ax, 0x012C\nje 0x0011\nnop\nnop\nnop\njmp 0x001A\n"
            "mov word [0x3000], 0x0001\njmp 0x0020\nmov word [0x3000], 0x0002\n");
  // A 32-bit value is compared word by word; "!=" holds when either differs.
  EXPECT_EQ(Listing("proc P { if n != 5 { w = 1 } }"),
            "mov ax, [0x3002]\ncmp ax, 0x0005\njne 0x001C\nnop\nnop\nnop\n"
            "mov ax, [0x3004]\ncmp ax, 0x0000\njne 0x001C\nnop\nnop\nnop\njmp 0x0022\n"
            "mov word [0x3000], 0x0001\n");
}

TEST_F(CompileTest, EventTableAnswersItsKeysAndReportsAnyOther) {
  // 36111 is 0x8D0F. A different key goes to 0x001C, where the message is printed. The mov ax, 0
  // and jmp after the return belong to the end of the entry and are emitted even though the body
  // has already left.
  EXPECT_EQ(Listing("event { on 36111 { return w } }"),
            "cmp word [bp+4], 0x8D0F\nje 0x0010\nnop\nnop\nnop\njmp 0x001C\n"
            "mov ax, [0x3000]\njmp 0x002F\nmov ax, 0x0000\njmp 0x002F\n"
            "push word [bp+4]\nlea ax, [0x4000]\npush ax\nmov ax, 0x1215\nint 60h\nadd sp, 4\nmov ax, 0x0000\n");
}

TEST_F(CompileTest, ObjdumpDecodesTheSameInstructions) {
  if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
  // Called for the bytes it leaves in bytes_; the returned text is not needed. The source mixes
  // calls, a sum, a 32-bit condition, a loop and two event keys to bring in many instruction
  // forms.
  Listing("proc P { fseek(w, n, 0) n = n + w if n == 7 { while KeyPressed() == 0 { } } }\n"
          "event { on 1 { return 1 } on 2 { w = GetKeyEcho() } }");
  DecodedCode ours = DecodeJobCode(bytes_, 0);
  std::vector<DecodedLine> theirs = Objdump(bytes_, 0, 0, static_cast<uint32_t>(bytes_.size()));
  // Has to be an ASSERT: the loop below uses one index for both lists, so unequal lengths would
  // read past the end of the shorter.
  ASSERT_EQ(ours.instructions.size(), theirs.size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    // Only offsets and lengths are compared, since the two listings may write the same instruction
    // differently.
    EXPECT_EQ(ours.instructions[i].offset, theirs[i].address) << theirs[i].text;
    EXPECT_EQ(ours.instructions[i].length, theirs[i].length) << theirs[i].text;
  }
}

}  // namespace
}  // namespace jobgen
