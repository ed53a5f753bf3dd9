/*
 * Calls the C functions by name and the DOS services by register, then checks the returned words,
 * the bytes in the data segment, the files in the test directory and the terminal output. The run
 * time fixtures derive from CRunTimeTest, whose Put and Buffer place arguments in the segment and
 * whose Call16 and Call run a function on its argument words. Steps within a test build on one
 * another: a file position, a token place or a heap block left by one call is what the next call
 * works on.
 */
#include "terminal/services/c_library.h"

#include "engine/core/lib_bindings.h"
#include "engine/program/taskel_program.h"
#include "terminal/services/dos_calls.h"
#include "testing/c_test_support.h"

namespace engine::testing {
namespace {

// Walks the whole catalogue, so a function that is added there without a handler fails here under
// its own name.
TEST(CLibraryBindings, EveryFunctionOfInt60hAnd61hHasAHandler) {
  const LibBindings& bindings = EngineLibBindings();
  std::span<const LibFunction> catalogue = LibCatalogue();
  for (size_t i = 0; i < catalogue.size(); ++i) {
    if (catalogue[i].interrupt == LibInterrupt::kTerminal) continue;
    EXPECT_NE(bindings.handler(static_cast<int>(i)), nullptr) << catalogue[i].name;
  }
  // Two names may share one handler; getc and fgetc must.
  EXPECT_EQ(bindings.handler(FindLibFunction("getc")), bindings.handler(FindLibFunction("fgetc")));
}

class StringsTest : public CRunTimeTest {};

// Each row is one call: the text a, the text b if there is one, then the words of `more`, in that
// order. So strnset on "abcd" with {'-', 2} gets the text, the character and the count, and leaves
// "--cd".
TEST_F(StringsTest, TextFunctions) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    std::vector<uint16_t> more;
    int16_t result;  // for pointer results: the index into a, -1 for null
    bool pointer;
    std::string a_after;
  } cases[] = {
      {"strlen", "hello", nullptr, {}, 5, false, "hello"},
      {"strcmp", "abc", "abd", {}, -1, false, "abc"},
      {"strcmp", "b", "a", {}, 1, false, "b"},
      {"strcmp", "\xE9", "a", {}, 1, false, "\xE9"},  // bytes compare unsigned
      {"stricmp", "ABC", "abc", {}, 0, false, "ABC"},
      {"strcmpi", "ABD", "abc", {}, 1, false, "ABD"},
      {"strncmp", "abcX", "abcY", {3}, 0, false, "abcX"},
      {"strnicmp", "ABcX", "abCY", {4}, -1, false, "ABcX"},
      {"strchr", "a,b,c", nullptr, {','}, 1, true, "a,b,c"},
      {"strchr", "abc", nullptr, {0}, 3, true, "abc"},
      {"strchr", "abc", nullptr, {'z'}, -1, true, "abc"},
      {"strrchr", "a,b,c", nullptr, {','}, 3, true, "a,b,c"},
      {"strstr", "barcode", "code", {}, 3, true, "barcode"},
      {"strstr", "barcode", "", {}, 0, true, "barcode"},
      {"strstr", "barcode", "x", {}, -1, true, "barcode"},
      {"strpbrk", "12,34;", ";,", {}, 2, true, "12,34;"},
      {"strspn", "  x", " ", {}, 2, false, "  x"},
      {"strcspn", "ab,c", ",", {}, 2, false, "ab,c"},
      {"strupr", "Order.txt", nullptr, {}, 0, true, "ORDER.TXT"},
      {"strlwr", "Order.TXT", nullptr, {}, 0, true, "order.txt"},
      {"strrev", "abc", nullptr, {}, 0, true, "cba"},
      {"strset", "abc", nullptr, {'*'}, 0, true, "***"},
      {"strnset", "abcd", nullptr, {'-', 2}, 0, true, "--cd"},
      {"strcat", "ab", "cd", {}, 0, true, "abcd"},
      {"strncat", "ab", "cdef", {2}, 0, true, "abcd"},
      {"strcpy", "xxxxxx", "new", {}, 0, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.a);
    // Every row gets a new buffer, larger than its text, because strcat and strncat write past the
    // end of the first text.
    uint16_t a = Buffer(32);
    engine_.ds().WriteText(a, c.a);
    std::vector<uint16_t> words = {a};
    if (c.b != nullptr) words.push_back(Put(c.b));
    words.insert(words.end(), c.more.begin(), c.more.end());
    uint16_t result = Call16(c.name, words);
    if (c.pointer) {
      // A pointer result is checked against the buffer's own offset: ',' in "a,b,c" gives a + 1,
      // while -1 in the table stands for a null result.
      EXPECT_EQ(result, c.result < 0 ? 0 : a + c.result);
    } else {
      // The call returns a plain word, so -1 arrives as 0xFFFF and has to be made signed before it
      // is compared.
      EXPECT_EQ(static_cast<int16_t>(result), c.result);
    }
    EXPECT_EQ(Text(a), c.a_after);
  }
}

TEST_F(StringsTest, StrncpyPadsAndStrtokKeepsItsPlace) {
  uint16_t dest = Buffer(8);
  Call16("strncpy", {dest, Put("ab"), 5});
  EXPECT_EQ(engine_.ds().ReadText(dest, 8), "ab");
  // With a count of 5 and a text of two characters, bytes 2 to 4 become zeros. Byte 5 lies past
  // the count and still holds the buffer's 0xEE.
  EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(dest + 4)), 0);
  EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(dest + 5)), 0xEE);

  uint16_t text = Put(",,A,BB;C");
  uint16_t delimiters = Put(",;");
  std::vector<std::string> tokens;
  // Only the first call passes the text; a null first argument goes on from the place strtok kept.
  // Leading delimiters and runs of them yield no empty tokens.
  for (uint16_t token = Call16("strtok", {text, delimiters}); token != 0; token = Call16("strtok", {0, delimiters})) {
    tokens.push_back(Text(token));
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"A", "BB", "C"}));
}

TEST_F(StringsTest, TextsMeetTheSegmentEnd) {
  // A text without its zero byte ends where the segment ends.
  engine_.ds().Fill(0xFFF8, 'z', 8);
  // The eight bytes from 0xFFF8 to 0xFFFF hold no zero, so the length is 8 and the count does not
  // wrap to offset 0.
  EXPECT_EQ(Call16("strlen", {0xFFF8}), 8);
  // A copy is cut so that its zero byte is the segment's last byte.
  EXPECT_EQ(Call16("strcpy", {0xFFFC, Put("ABCDEFG")}), 0xFFFC);
  // From 0xFFFC there is room for three characters and the zero byte at 0xFFFF. Byte 0 is checked
  // after each call because an offset that wrapped would write there.
  EXPECT_EQ(Text(0xFFFC), "ABC");
  EXPECT_EQ(engine_.ds().Byte(0), 0);
  // The text already fills the segment to its last byte, so strcat has nowhere to put "XY".
  EXPECT_EQ(Call16("strcat", {0xFFFC, Put("XY")}), 0xFFFC);
  EXPECT_EQ(engine_.ds().Byte(0), 0);
  // Block functions cut their counts there too.
  EXPECT_EQ(Call16("memset", {0xFFF0, 'q', 0x1000}), 0xFFF0);
  // Only 16 of the 0x1000 bytes fit between 0xFFF0 and the segment end.
  EXPECT_EQ(engine_.ds().Byte(0xFFFF), 'q');
  EXPECT_EQ(engine_.ds().Byte(0x0000), 0);
  Call16("memcpy", {0xFFFE, Put("abcd"), 4});
  EXPECT_EQ(engine_.ds().Byte(0x0000), 0);
  Call16("strcpy", {0, Put("null")});  // nothing is written through null
  EXPECT_EQ(engine_.ds().Byte(0), 0);
}

TEST_F(StringsTest, MemoryBlocks) {
  uint16_t block = Put("abcdef");
  // Source and destination overlap: "abc" goes to offset 2 of "abcdef". A copy that read bytes it
  // had just written would give "ababaf" instead of "ababcf".
  Call16("memmove", {static_cast<uint16_t>(block + 2), block, 3});
  EXPECT_EQ(Text(block), "ababcf");
  EXPECT_EQ(Call16("memchr", {block, 'c', 6}), block + 4);
  EXPECT_EQ(Call16("memchr", {block, 'z', 6}), 0);
  // 0x01 is below 0xFF only when bytes compare unsigned; as signed characters the result would be
  // 1.
  EXPECT_EQ(static_cast<int16_t>(Call16("memcmp", {Put("ab\x01"), Put("ab\xFF"), 3})), -1);
  EXPECT_EQ(Call16("memicmp", {Put("ABC"), Put("abc"), 3}), 0);
  uint16_t dest = Buffer(8);
  // The copy stops after the '=', four bytes in, and the result points just behind it. When the
  // character is not found, as in the next call, the result is null.
  EXPECT_EQ(Call16("memccpy", {dest, Put("key=value"), '=', 8}), dest + 4);
  EXPECT_EQ(engine_.ds().ReadText(dest, 4), "key=");
  EXPECT_EQ(Call16("memccpy", {dest, Put("abc"), '=', 3}), 0);
  uint16_t swapped = Buffer(8);
  // An odd count of 5 swaps two pairs and drops the '5', so byte 4 of the destination keeps its
  // fill value.
  Call16("swab", {Put("12345"), swapped, 5});
  EXPECT_EQ(engine_.ds().ReadText(swapped, 4), "2143");
  EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(swapped + 4)), 0xEE);
}

// The characters that must not match are largely the neighbours of a range, such as '@' before 'A'
// and '[' after 'Z', where an off-by-one bound would show.
TEST_F(StringsTest, CharacterClasses) {
  struct Case {
    const char* name;
    std::string members;
    std::string others;
  } cases[] = {
      {"isalpha", "azAZ", "09@[`{ "},        {"isdigit", "09", "/:a "},
      {"isxdigit", "09afAF", "gG/ "},        {"isspace", " \t\n\r\v\f", "a\b\x1F"},
      {"isupper", "AZ", "az@["},             {"islower", "az", "AZ`{"},
      {"isalnum", "a0Z", " !_"},             {"ispunct", "!,.~_@", "a0 \x7F"},
      {"iscntrl", "\x01\x1F\x7F\t", " a~"},  {"isprint", " a~", "\x1F\x7F\t"},
      {"isgraph", "a~!", " \x7F\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A class function may return any nonzero word for a match, so the test does not ask for 1.
    for (char ch : c.members) EXPECT_NE(Call16(c.name, {static_cast<uint8_t>(ch)}), 0) << int{ch};
    for (char ch : c.others) EXPECT_EQ(Call16(c.name, {static_cast<uint8_t>(ch)}), 0) << int{ch};
    for (uint16_t outside : {0xFFFF, 0x00C9, 0x1234}) EXPECT_EQ(Call16(c.name, {outside}), 0);  // EOF, 128 up, junk
  }
}

class HeapTest : public CRunTimeTest {};

TEST_F(HeapTest, BlocksComeFromTheNearHeap) {
  uint16_t a = Call16("malloc", {100});
  ASSERT_GE(a, kHeapStart);
  engine_.ds().WriteText(a, "kept");
  // The block may move when it grows; from here on b is the live block and a must not be used.
  uint16_t b = Call16("realloc", {a, 300});
  ASSERT_NE(b, 0);
  EXPECT_EQ(Text(b), "kept");
  uint16_t c = Call16("calloc", {10, 4});
  for (uint16_t i = 0; i < 40; ++i) EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(c + i)), 0);
  // 0x1000 * 0x100 is 0x100000, whose low 16 bits are zero. The product must be checked in full
  // width, or it would pass as a request for no bytes.
  EXPECT_EQ(Call16("calloc", {0x1000, 0x100}), 0);  // more than a segment
  EXPECT_EQ(Call16("malloc", {0xFFF0}), 0);
  EXPECT_EQ(Call16("realloc", {b, 0xFFF0}), 0);
  EXPECT_EQ(Text(b), "kept");  // a failed realloc keeps the block

  // A block the run time did not hand out (the code buffer, say) is left alone.
  uint16_t code = engine_.heap().Allocate(64);
  Call16("free", {code});
  // An offset inside a live block is no block start, so it releases nothing either.
  Call16("free", {static_cast<uint16_t>(b + 2)});
  EXPECT_EQ(engine_.heap().BlockSize(code), 64u);
  EXPECT_EQ(Call16("realloc", {code, 10}), 0);
  Call16("free", {b});
  // A size of 0 shows that the heap no longer knows the block.
  EXPECT_EQ(engine_.heap().BlockSize(b), 0u);
}

TEST_F(HeapTest, RandFollowsTheLibrarysSequence) {
  Call16("srand", {1});
  // With seed 1 the state becomes 1 * 214013 + 2531011 = 2745024, and its bits from 16 up are 41.
  EXPECT_EQ(Call16("rand", {}), 41);
  EXPECT_EQ(Call16("rand", {}), 18467);
  EXPECT_EQ(Call16("rand", {}), 6334);
  Call16("srand", {1});
  EXPECT_EQ(Call16("rand", {}), 41);
}

class HandlesTest : public CRunTimeTest {};

TEST_F(HandlesTest, TextAndBinaryHandles) {
  const uint16_t kCreatTrunc = 0x0302, kBinary = 0x8000;
  int16_t file = static_cast<int16_t>(Call16("open", {Put("H.TXT"), kCreatTrunc}));
  // DOS keeps handles 0 to 4 for the standard devices, so the first file gets 5 or higher.
  ASSERT_GE(file, 5);
  EXPECT_EQ(Call16("write", {static_cast<uint16_t>(file), Put("a\nb\n"), 4}), 4);
  // In text mode each '\n' is stored as "\r\n": write reports the caller's 4 characters, while the
  // file holds 6 bytes. Reading turns them back into 4.
  EXPECT_EQ(Call("tell", {static_cast<uint16_t>(file)}), 6u);
  EXPECT_EQ(Call("filelength", {static_cast<uint16_t>(file)}), 6u);
  EXPECT_EQ(Call("lseek", {static_cast<uint16_t>(file), 0, 0, 0}), 0u);
  uint16_t buffer = Buffer(16);
  EXPECT_EQ(Call16("read", {static_cast<uint16_t>(file), buffer, 16}), 4);
  EXPECT_EQ(engine_.ds().ReadText(buffer, 4), "a\nb\n");
  EXPECT_EQ(Call16("eof", {static_cast<uint16_t>(file)}), 1);
  // setmode returns the mode that was in force before, here text. The next read therefore sees all
  // 6 bytes.
  EXPECT_EQ(Call16("setmode", {static_cast<uint16_t>(file), kBinary}), 0x4000);
  Call("lseek", {static_cast<uint16_t>(file), 0, 0, 0});
  EXPECT_EQ(Call16("read", {static_cast<uint16_t>(file), buffer, 16}), 6);
  // The new length is a long passed as two words, the low one first. Cutting at 2 leaves the 'a'
  // and the '\r'.
  EXPECT_EQ(Call16("chsize", {static_cast<uint16_t>(file), 2, 0}), 0);
  EXPECT_EQ(Call16("close", {static_cast<uint16_t>(file)}), 0);
  EXPECT_EQ(terminal_.dir().ReadFile("H.TXT"), "a\r");
  EXPECT_EQ(Call16("close", {static_cast<uint16_t>(file)}), 0xFFFF);
  EXPECT_EQ(Call16("open", {Put("none.txt"), 0}), 0xFFFF);
  EXPECT_EQ(Call16("open", {Put("h.txt"), 0x0500}), 0xFFFF);  // O_CREAT | O_EXCL on an existing file
  EXPECT_EQ(Call16("read", {99, buffer, 4}), 0xFFFF);
  EXPECT_EQ(Call16("write", {1, Put("out\n"), 4}), 4);
  EXPECT_EQ(terminal_.output, "out\n");
  EXPECT_EQ(Call16("unlink", {Put("h.TXT")}), 0);
  EXPECT_FALSE(terminal_.dir().Exists("H.TXT"));
  uint16_t name = Put("fnXXXXXX");
  // The six X's are replaced in the caller's own buffer, so the same pointer comes back; a name
  // without them gives null.
  EXPECT_EQ(Call16("mktemp", {name}), name);
  EXPECT_EQ(Text(name), "fna00001");
  EXPECT_EQ(Call16("mktemp", {Put("bad")}), 0);
}

TEST_F(HandlesTest, RemoveAndRename) {
  terminal_.dir().WriteFile("a.txt", "x");
  // File names match in either case: the file was made as a.txt and is renamed as A.TXT.
  EXPECT_EQ(Call16("rename", {Put("A.TXT"), Put("b.txt")}), 0);
  EXPECT_EQ(Call16("rename", {Put("b.txt"), Put("..\\b.txt")}), 0xFFFF);
  EXPECT_EQ(Call16("remove", {Put("B.txt")}), 0);
  EXPECT_EQ(Call16("remove", {Put("B.txt")}), 0xFFFF);
  // perror prints the error left by the failed remove just before, so no other call may come
  // between them.
  Call16("perror", {Put("remove")});
  EXPECT_EQ(terminal_.output, "remove: No such file or directory\n");
}

class DosCallsTest : public CRunTimeTest {
 protected:
  // The registers go in as values and come back changed, with si, di and carry starting at zero.
  DosRegisters Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    DosRegisters regs{ax, bx, cx, dx, 0, 0, false};
    CallDos(engine_, regs);
    return regs;
  }
};

TEST_F(DosCallsTest, SeekServicesThroughIntdos) {
  terminal_.dir().WriteFile("p.csv", "1,A\r\n22,B\r\n333,C\r\n");
  uint16_t handle = Dos(0x3D02, 0, 0, Put("P.CSV")).ax;
  // The second line feed is at offset 10: "1,A\r\n" fills 0 to 4 and "22,B\r\n" fills 5 to 10. The
  // position lands on the line feed itself, and cx tells how many were found.
  DosRegisters lf = Dos(0x4203, handle, 2, '\n');
  EXPECT_FALSE(lf.carry);
  EXPECT_EQ(lf.ax, 10);
  EXPECT_EQ(lf.cx, 2);
  DosRegisters missing = Dos(0x4203, handle, 5, '\n');
  EXPECT_TRUE(missing.carry);
  EXPECT_EQ(missing.cx, 1);  // one more after the position
  Dos(0x4200, handle, 0, 0);
  uint16_t pattern = Buffer(8);
  const uint8_t bytes[] = {3, '3', '3', '3', 0, ',', 0};
  engine_.ds().Write(pattern, bytes);
  DosRegisters field = Dos(0x4205, handle, 0x0201, pattern);
  EXPECT_FALSE(field.carry);
  // Offset 11 is where the third line starts, the one whose first field is 333.
  EXPECT_EQ(field.ax, 11);
  Dos(0x4200, handle, 0, 5);
  EXPECT_FALSE(Dos(0x4207, handle, 3).carry);  // insert three bytes at 5
  // A move by zero from the current position only reports it: the insertion left it at 5.
  EXPECT_EQ(Dos(0x4201, handle, 0, 0).ax, 5);
  // Position 8 is just behind the three inserted bytes, 5 to 7.
  Dos(0x4200, handle, 0, 8);
  EXPECT_FALSE(Dos(0x4208, handle, 3).carry);  // and delete them again
  Dos(0x4200, handle, 0, 5);
  EXPECT_EQ(Dos(0x4000, handle, 0, 0).ax, 0);  // a write of nothing ends the file here
  Dos(0x3E00, handle);
  EXPECT_EQ(terminal_.dir().ReadFile("p.csv"), "1,A\r\n");
  // The handle is already closed, and the service number in the next call is unknown; both report
  // failure through the carry flag.
  EXPECT_TRUE(Dos(0x3E00, handle).carry);
  EXPECT_TRUE(Dos(0x7700).carry);

  // The same through int86, with the REGS structure in the segment.
  uint16_t in = Buffer(14), out = Buffer(14);
  // REGS is seven words, 14 bytes: ax at 0, bx at 2, and the carry flag at 12.
  engine_.ds().SetWord(in, 0x3000);
  EXPECT_EQ(Call16("int86", {0x21, in, out}), 2);
  EXPECT_EQ(engine_.ds().Word(static_cast<uint16_t>(out + 2)), 0x0860);
  EXPECT_EQ(engine_.ds().Word(static_cast<uint16_t>(out + 12)), 0);
  Call16("int86", {0x10, in, out});
  EXPECT_EQ(engine_.ds().Word(static_cast<uint16_t>(out + 12)), 1);
  // The arguments are the service for AH, then dx, then AL. The mask leaves AL out of the check.
  EXPECT_EQ(Call16("bdos", {0x02, 'Q', 0}) & 0xFF00, 0x0200);
  EXPECT_EQ(terminal_.output, "Q");
}

}  // namespace
}  // namespace engine::testing
