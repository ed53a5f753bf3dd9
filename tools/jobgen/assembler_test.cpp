/*
 * Tests the assembler from three sides: the bytes of each form, the resolving of labels, and the
 * errors that Finish reports. One table of encodings drives three tests, which compare it with the
 * assembler's output, with the list of forms and with objdump as an independent decoder. The label
 * tests use small programs whose distances can be worked out by hand, including the last distance
 * that fits and the first that does not. The error tests misuse one assembler per case and look
 * for a part of the message.
 */
#include "tools/jobgen/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/test_objdump.h"

namespace jobgen {
namespace {

// Matters to the rows with a jump or a call, whose bytes hold a distance from this offset; the
// other rows would give the same bytes anywhere.
constexpr uint16_t kOrigin = 0x100;

// One instruction in three forms: the call that emits it, the bytes expected and the text that a
// disassembler gives for them. A row must emit exactly one instruction, because the tests compare
// lengths as well.
struct EncodingCase {
  std::function<void(Assembler&)> emit;
  std::vector<uint8_t> bytes;
  const char* disassembly;  // as objdump -M intel prints it, at kOrigin
};

// One row per instruction form.
const std::vector<EncodingCase>& EncodingCases() {
  // Built once and shared by the tests. The distances in the jump rows count from the end of the
  // instruction: je to 0x110 ends at 0x102, giving 0x0E, and jne to 0xF0 gives -0x12, the byte
  // 0xEE. The call to 0x58 ends at 0x103, giving -0xAB, stored as 55 FF.
  static const std::vector<EncodingCase> cases = {
      {[](Assembler& a) { a.Push(Reg::kAX); }, {0x50}, "push ax"},
      {[](Assembler& a) { a.Push(Reg::kCX); }, {0x51}, "push cx"},
      {[](Assembler& a) { a.Push(Reg::kDX); }, {0x52}, "push dx"},
      {[](Assembler& a) { a.Push(Reg::kBX); }, {0x53}, "push bx"},
      {[](Assembler& a) { a.Push(Reg::kBP); }, {0x55}, "push bp"},
      {[](Assembler& a) { a.PopBp(); }, {0x5D}, "pop bp"},
      {[](Assembler& a) { a.PushWord(0x2AF0); }, {0xFF, 0x36, 0xF0, 0x2A}, "push WORD PTR ds:0x2af0"},
      {[](Assembler& a) { a.PushWordBp(4); }, {0xFF, 0x76, 0x04}, "push WORD PTR [bp+0x4]"},
      {[](Assembler& a) { a.PushWordSi(-2); }, {0xFF, 0x74, 0xFE}, "push WORD PTR [si-0x2]"},
      {[](Assembler& a) { a.PushWordAtSi(); }, {0xFF, 0x34}, "push WORD PTR [si]"},
      {[](Assembler& a) { a.MovImm(Reg::kAX, 0x1234); }, {0xB8, 0x34, 0x12}, "mov ax,0x1234"},
      {[](Assembler& a) { a.MovImm(Reg::kCX, 0); }, {0xB9, 0x00, 0x00}, "mov cx,0x0"},
      {[](Assembler& a) { a.MovImm(Reg::kDX, 1); }, {0xBA, 0x01, 0x00}, "mov dx,0x1"},
      {[](Assembler& a) { a.MovImm(Reg::kBX, 0xFFFF); }, {0xBB, 0xFF, 0xFF}, "mov bx,0xffff"},
      {[](Assembler& a) { a.MovRegMem(Reg::kAX, 0x2AF0); }, {0xA1, 0xF0, 0x2A}, "mov ax,ds:0x2af0"},
      {[](Assembler& a) { a.MovRegMem(Reg::kDX, 0x2AF2); }, {0x8B, 0x16, 0xF2, 0x2A}, "mov dx,WORD PTR ds:0x2af2"},
      {[](Assembler& a) { a.MovMemReg(0x2AF0, Reg::kAX); }, {0xA3, 0xF0, 0x2A}, "mov ds:0x2af0,ax"},
      {[](Assembler& a) { a.MovMemReg(0x2AF2, Reg::kDX); }, {0x89, 0x16, 0xF2, 0x2A}, "mov WORD PTR ds:0x2af2,dx"},
      {[](Assembler& a) { a.MovWordImm(0x2AF0, 0x1234); },
       {0xC7, 0x06, 0xF0, 0x2A, 0x34, 0x12},
       "mov WORD PTR ds:0x2af0,0x1234"},
      {[](Assembler& a) { a.MovWordBpImm(-2, 0x1234); }, {0xC7, 0x46, 0xFE, 0x34, 0x12}, "mov WORD PTR [bp-0x2],0x1234"},
      {[](Assembler& a) { a.MovRegBp(Reg::kAX, 4); }, {0x8B, 0x46, 0x04}, "mov ax,WORD PTR [bp+0x4]"},
      {[](Assembler& a) { a.MovRegBp(Reg::kDX, 6); }, {0x8B, 0x56, 0x06}, "mov dx,WORD PTR [bp+0x6]"},
      {[](Assembler& a) { a.MovBpReg(-2, Reg::kAX); }, {0x89, 0x46, 0xFE}, "mov WORD PTR [bp-0x2],ax"},
      {[](Assembler& a) { a.MovBpReg(-4, Reg::kDX); }, {0x89, 0x56, 0xFC}, "mov WORD PTR [bp-0x4],dx"},
      {[](Assembler& a) { a.MovBpSp(); }, {0x89, 0xE5}, "mov bp,sp"},
      {[](Assembler& a) { a.MovSpBp(); }, {0x89, 0xEC}, "mov sp,bp"},
      {[](Assembler& a) { a.MovSiAx(); }, {0x89, 0xC6}, "mov si,ax"},
      {[](Assembler& a) { a.Lea(Reg::kAX, 0x2AF0); }, {0x8D, 0x06, 0xF0, 0x2A}, "lea ax,ds:0x2af0"},
      {[](Assembler& a) { a.Lea(Reg::kBX, 0x2AF0); }, {0x8D, 0x1E, 0xF0, 0x2A}, "lea bx,ds:0x2af0"},
      {[](Assembler& a) { a.AddSp(6); }, {0x83, 0xC4, 0x06}, "add sp,0x6"},
      {[](Assembler& a) { a.SubSp(4); }, {0x83, 0xEC, 0x04}, "sub sp,0x4"},
      {[](Assembler& a) { a.AddAxBp(4); }, {0x03, 0x46, 0x04}, "add ax,WORD PTR [bp+0x4]"},
      {[](Assembler& a) { a.AdcDxBp(6); }, {0x13, 0x56, 0x06}, "adc dx,WORD PTR [bp+0x6]"},
      {[](Assembler& a) { a.Cwd(); }, {0x99}, "cwd"},
      {[](Assembler& a) { a.CmpAl(0x41); }, {0x3C, 0x41}, "cmp al,0x41"},
      {[](Assembler& a) { a.CmpAx(0x1234); }, {0x3D, 0x34, 0x12}, "cmp ax,0x1234"},
      {[](Assembler& a) { a.CmpWordImm8(0x2AF0, -1); }, {0x83, 0x3E, 0xF0, 0x2A, 0xFF}, "cmp WORD PTR ds:0x2af0,0xffff"},
      {[](Assembler& a) { a.CmpWordBpImm(-2, 0x1234); }, {0x81, 0x7E, 0xFE, 0x34, 0x12}, "cmp WORD PTR [bp-0x2],0x1234"},
      {[](Assembler& a) { a.Je(a.LabelAt(0x110)); }, {0x74, 0x0E}, "je 0x110"},
      {[](Assembler& a) { a.Jne(a.LabelAt(0xF0)); }, {0x75, 0xEE}, "jne 0xf0"},
      {[](Assembler& a) { a.Jmp(a.LabelAt(0x1234)); }, {0xE9, 0x31, 0x11}, "jmp 0x1234"},
      {[](Assembler& a) { a.Call(a.LabelAt(0x58)); }, {0xE8, 0x55, 0xFF}, "call 0x58"},
      {[](Assembler& a) { a.Ret(); }, {0xC3}, "ret"},
      {[](Assembler& a) { a.Retf(); }, {0xCB}, "retf"},
      {[](Assembler& a) { a.Int(0x60); }, {0xCD, 0x60}, "int 0x60"},
      {[](Assembler& a) { a.Int(0x61); }, {0xCD, 0x61}, "int 0x61"},
      {[](Assembler& a) { a.Int(0x62); }, {0xCD, 0x62}, "int 0x62"},
      {[](Assembler& a) { a.Nop(); }, {0x90}, "nop"},
  };
  return cases;
}

std::vector<uint8_t> AssembleOne(const EncodingCase& c) {
  // A new assembler for each row, so that an error kept from one row cannot fail the next.
  Assembler a(kOrigin);
  c.emit(a);
  std::string err;
  std::optional<std::vector<uint8_t>> code = a.Finish(&err);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void. On failure the caller gets an empty vector, which then differs from the expected bytes
  // as well.
  EXPECT_TRUE(code.has_value()) << err;
  return code.value_or(std::vector<uint8_t>{});
}

TEST(AssemblerEncoding, EachMethodEmitsItsForm) {
  for (const EncodingCase& c : EncodingCases()) {
    SCOPED_TRACE(c.disassembly);
    EXPECT_EQ(AssembleOne(c), c.bytes);
  }
}

// Goes from the list of forms to the table, so a form added without a row fails here. A row counts
// when its total length and its opcode bytes both match.
TEST(AssemblerEncoding, EveryFormHasARow) {
  for (const FormInfo& form : AllForms()) {
    SCOPED_TRACE(form.text);
    bool found = std::any_of(EncodingCases().begin(), EncodingCases().end(), [&form](const EncodingCase& c) {
      // The length is compared first, so the opcode comparison does not read past the end of a
      // shorter row.
      return c.bytes.size() == static_cast<size_t>(InstructionLength(form.form)) &&
             std::equal(form.opcode, form.opcode + form.opcode_length, c.bytes.begin());
    });
    EXPECT_TRUE(found);
  }
}

// Guards against a wrong byte that stands both in the table of forms and in the expected bytes,
// which the tests above would accept. It is skipped on a machine without objdump.
TEST(AssemblerEncoding, ObjdumpDecodesEachRowAsWritten) {
  if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
  for (const EncodingCase& c : EncodingCases()) {
    SCOPED_TRACE(c.disassembly);
    std::vector<DecodedLine> lines = Objdump(c.bytes, kOrigin, kOrigin, kOrigin + 0x100);
    // One decoded line means that the bytes are one whole instruction with nothing left over. It
    // also guards the access to lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.disassembly);
    EXPECT_EQ(lines[0].length, static_cast<int>(c.bytes.size()));
  }
}

// Both kinds of reference in both directions, with the code offset of each instruction at its
// side. The forward je ends at 0x5B and its target is 0x63, so its byte is 8; the backward jne
// ends at 0x63 and goes to 0x58, which is -11, the byte 0xF5.
TEST(AssemblerLabels, ForwardAndBackwardReferencesResolve) {
  Assembler a(0x58);
  Label top = a.NewLabel("top");
  Label done = a.NewLabel("done");
  a.Bind(top);
  a.Nop();        // 58
  a.Je(done);     // 59: forward rel8
  a.Jmp(top);     // 5B: backward rel16
  a.Call(done);   // 5E: forward rel16
  a.Jne(top);     // 61: backward rel8
  a.Bind(done);
  a.Ret();        // 63
  std::string err;
  std::optional<std::vector<uint8_t>> code = a.Finish(&err);
  ASSERT_TRUE(code.has_value()) << err;
  EXPECT_EQ(*code, (std::vector<uint8_t>{0x90, 0x74, 0x08, 0xE9, 0xFA, 0xFF, 0xE8, 0x02, 0x00, 0x75, 0xF5, 0xC3}));
  // Twelve bytes from 0x58. Finish fills in the distances without changing the length, so Here()
  // still gives the end.
  EXPECT_EQ(a.Here(), 0x64);
}

// Tests both ends of the signed byte. Going forward, the distance is the number of nops alone, so
// 127 fits and 128 does not. Going backward, the jump's own two bytes are added, so 126 nops give
// -128, the last that fits.
TEST(AssemblerLabels, ConditionalJumpsReachOnlyRel8) {
  struct Case {
    int nops;
    bool forward;  // the nops lie between the jump and its target
    bool fits;
    int8_t displacement;
  };
  const Case cases[] = {
      {127, true, true, 127},
      {128, true, false, 0},
      {126, false, true, -128},  // the jump's own 2 bytes count too
      {127, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nops << (c.forward ? " forward" : " backward"));
    Assembler a(0x58);
    Label target = a.NewLabel("target");
    // The order makes the direction: a backward case binds, emits the nops and then jumps, while a
    // forward case jumps, emits the nops and then binds.
    if (!c.forward) a.Bind(target);
    if (c.forward) a.Je(target);
    for (int i = 0; i < c.nops; ++i) a.Nop();
    if (!c.forward) a.Jne(target);
    if (c.forward) a.Bind(target);
    std::string err;
    std::optional<std::vector<uint8_t>> code = a.Finish(&err);
    // Fatal, because the branch below reads the code whenever a case is meant to fit.
    ASSERT_EQ(code.has_value(), c.fits) << err;
    if (c.fits) {
      // The forward jump is the first instruction, so its displacement is byte 1. The backward
      // jump is the last, so its displacement is the final byte.
      size_t at = c.forward ? 1 : code->size() - 1;
      // Read back as signed, so that the byte 0x80 compares equal to -128.
      EXPECT_EQ(static_cast<int8_t>((*code)[at]), c.displacement);
    } else {
      EXPECT_NE(err.find("out of rel8 range"), std::string::npos) << err;
    }
  }
}

// Each case makes a call that the assembler must refuse, and expects it to show only at Finish.
// The numeric cases lie just past a limit, such as 128 and -129 for a displacement and 256 for cmp
// al. The foreign label has id 7 in an assembler that has made none.
TEST(AssemblerErrors, MisusedFormsFailAtFinish) {
  struct Case {
    const char* what;
    std::function<void(Assembler&)> emit;
    const char* message;  // part of the error
  };
  const Case cases[] = {
      {"unbound label", [](Assembler& a) { a.Jmp(a.NewLabel("else")); }, "label 'else' used at 0x0058 is never bound"},
      {"bound twice",
       [](Assembler& a) {
         Label l = a.NewLabel("x");
         a.Bind(l);
         // Binds at the same offset as before and is still refused: the rule is one Bind per
         // label, not one offset.
         a.Bind(l);
       },
       "label 'x' bound twice"},
      {"foreign label", [](Assembler& a) { a.Call(Label{7}); }, "did not make"},
      {"push SP", [](Assembler& a) { a.Push(Reg::kSP); }, "push SP is not a job code form"},
      {"mov SI, i16", [](Assembler& a) { a.MovImm(Reg::kSI, 1); }, "mov SI, i16"},
      {"mov CX, [a16]", [](Assembler& a) { a.MovRegMem(Reg::kCX, 0x2AF0); }, "mov CX, [a16]"},
      {"mov [a16], BX", [](Assembler& a) { a.MovMemReg(0x2AF0, Reg::kBX); }, "mov [a16], BX"},
      {"mov BX, [BP+d8]", [](Assembler& a) { a.MovRegBp(Reg::kBX, 2); }, "mov BX, [BP+d8]"},
      {"lea DX", [](Assembler& a) { a.Lea(Reg::kDX, 0x2AF0); }, "lea DX"},
      {"displacement 128", [](Assembler& a) { a.PushWordBp(128); }, "128 is outside -128..127"},
      {"displacement -129", [](Assembler& a) { a.MovBpReg(-129, Reg::kAX); }, "-129 is outside"},
      {"add sp 200", [](Assembler& a) { a.AddSp(200); }, "add SP immediate 200"},
      {"cmp al 256", [](Assembler& a) { a.CmpAl(256); }, "256 is outside -128..255"},
      {"cmp word 128", [](Assembler& a) { a.CmpWordImm8(0x2AF0, 128); }, "128 is outside"},
      {"int 21h", [](Assembler& a) { a.Int(0x21); }, "int 0x0021 is not a lib function interrupt"},
      {"first error wins",
       [](Assembler& a) {
         // Moves the next byte from 0x58 to 0x59, so the expected offset shows that the error is
         // placed at the refused push and not at the origin. The push of SP is refused too, but
         // must not replace the message about SI.
         a.Nop();
         a.Push(Reg::kSI);
         a.Push(Reg::kSP);
       },
       "at code offset 0x0059: push SI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The origin shows in the messages: the unbound jmp is the first instruction, and so is
    // reported at 0x0058.
    Assembler a(0x58);
    c.emit(a);
    std::string err;
    EXPECT_FALSE(a.Finish(&err).has_value());
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// From 0xFFF0 there is room for 16 bytes. The 16th nop lies at 0xFFFF and is accepted; the 17th
// would lie at 0x10000 and makes Finish fail.
TEST(AssemblerErrors, CodeMustEndInsideTheSegment) {
  Assembler fits(0xFFF0);
  Assembler overflows(0xFFF0);
  for (int i = 0; i < 16; ++i) fits.Nop();
  for (int i = 0; i < 17; ++i) overflows.Nop();
  std::string err;
  EXPECT_TRUE(fits.Finish(&err).has_value()) << err;
  EXPECT_FALSE(overflows.Finish(&err).has_value());
  EXPECT_NE(err.find("past offset 0xFFFF"), std::string::npos) << err;
}

}  // namespace
}  // namespace jobgen
