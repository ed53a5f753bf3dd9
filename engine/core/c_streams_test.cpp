/*
 * Calls the C library's stream functions by name, as job code would, and checks the 16-bit results
 * together with the bytes left on the disk. Strings and buffers live in the engine's data segment
 * and are passed as offsets; the fixture's helpers wrap the functions used most. File contents are
 * compared after the stream has been closed or the program ended, because written data may still
 * wait in the stream's buffer before that. The end-of-program test builds an engine of its own for
 * each way of ending.
 */
#include "engine/core/c_streams.h"

#include "terminal/firmware/disk_journal.h"
#include "testing/c_test_support.h"

namespace engine::testing {
namespace {

// Entries of the disk that DOS names reach (the journals of changed files
// stay while the disk lives).
long DosEntries(const std::filesystem::path& dir) {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The negated test adds 1 for an ordinary name and 0 for a journal, so the count does not
    // depend on which files were changed.
    count += !terminal::DiskJournal::IsJournalName(entry.path().filename().string());
  }
  return count;
}

class StreamsTest : public CRunTimeTest {
 protected:
  uint16_t Open(const char* name, const char* mode) { return Call16("fopen", {Put(name), Put(mode)}); }
  void Puts(uint16_t stream, const char* text) { Call16("fputs", {Put(text), stream}); }
  std::string Gets(uint16_t stream, uint16_t size = 100) {
    uint16_t buffer = Buffer(size);
    // A zero result gives a marker instead of the buffer's text, so the end of input cannot pass
    // for a line.
    return Call16("fgets", {buffer, size, stream}) == 0 ? "<null>" : Text(buffer);
  }
  // The 32-bit result is made signed before it widens, so 0xFFFFFFFF becomes -1 even where long
  // has 64 bits.
  long Tell(uint16_t stream) { return static_cast<int32_t>(Call("ftell", {stream})); }
  int16_t Seek(uint16_t stream, int32_t offset, uint16_t origin) {
    // The offset takes two argument words, the low one first: -2 goes as 0xFFFE, 0xFFFF.
    return static_cast<int16_t>(Call16("fseek", {stream, Low(static_cast<uint32_t>(offset)),
                                                 High(static_cast<uint32_t>(offset)), origin}));
  }
  const TempDir& dir() { return terminal_.dir(); }
};

TEST_F(StreamsTest, TextModeRoundTripsWithRawPositions) {
  uint16_t out = Open("ORDER.txt", "w");
  ASSERT_NE(out, 0);
  Puts(out, "A,1\nB,22\n");
  EXPECT_EQ(Tell(out), 11);  // raw bytes, CR included
  EXPECT_EQ(Call16("fclose", {out}), 0);
  EXPECT_EQ(dir().ReadFile("ORDER.txt"), "A,1\r\nB,22\r\n");

  uint16_t in = Open("Order.TXT", "rt");  // the same file under another spelling
  ASSERT_NE(in, 0);
  EXPECT_EQ(Gets(in), "A,1\n");
  EXPECT_EQ(Tell(in), 5);
  EXPECT_EQ(Call16("fgetc", {in}), 'B');
  // Reading 'B' moved the position to 6; pushing it back must bring ftell to 5 again, and the next
  // line must start with that byte.
  EXPECT_EQ(Call16("ungetc", {'B', in}), 'B');
  EXPECT_EQ(Tell(in), 5);
  EXPECT_EQ(Gets(in), "B,22\n");
  EXPECT_EQ(Gets(in), "<null>");
  EXPECT_NE(Call16("feof", {in}), 0);
  EXPECT_EQ(Seek(in, 5, 0), 0);  // a seek from the start drops what was buffered
  EXPECT_EQ(Call16("feof", {in}), 0);
  // A size of 3 leaves room for two characters and the closing NUL.
  EXPECT_EQ(Gets(in, 3), "B,");
  EXPECT_EQ(Call16("fclose", {in}), 0);
  EXPECT_EQ(DosEntries(dir().path()), 1);
}

TEST_F(StreamsTest, BinaryModeAndLoneCarriageReturns) {
  // Holds a CR LF pair, a CR before an ordinary byte and a CR as the very last byte, where no byte
  // follows to decide whether it starts a pair.
  dir().WriteFile("raw.bin", std::string("a\r\nb\rc\r", 7));
  uint16_t text = Open("raw.bin", "r");
  std::string read;
  // The cast turns 0xFFFF into -1; without it the value would be 65535, never equal kEof, and the
  // loop would not end.
  for (int ch; (ch = static_cast<int16_t>(Call16("getc", {text}))) != kEof;) read.push_back(static_cast<char>(ch));
  EXPECT_EQ(read, "a\nb\rc\r");
  uint16_t binary = Open("raw.bin", "rb");
  uint16_t buffer = Buffer(16);
  EXPECT_EQ(Call16("fread", {buffer, 2, 8, binary}), 3);  // 7 bytes: three whole items
  // The odd seventh byte also reaches the buffer, though the count covers only the six bytes of
  // whole items.
  EXPECT_EQ(engine_.ds().ReadText(buffer, 7), std::string("a\r\nb\rc\r", 7));
  uint16_t out = Open("out.bin", "wb");
  EXPECT_EQ(Call16("fwrite", {Put("x\ny"), 1, 3, out}), 3);
  // putw stores the low byte first, so 0x4142 lands in the file as "BA".
  Call16("putw", {0x4142, out});
  Call16("fclose", {out});
  EXPECT_EQ(dir().ReadFile("out.bin"), "x\nyBA");
  uint16_t again = Open("out.bin", "rb");
  // Two bytes back from the end of a 5-byte file is offset 3, where the word starts.
  Seek(again, -2, 2);
  EXPECT_EQ(Call16("getw", {again}), 0x4142);
  EXPECT_EQ(static_cast<int16_t>(Call16("getw", {again})), kEof);
}

TEST_F(StreamsTest, UpdateAndAppendModes) {
  dir().WriteFile("data.txt", "1,a\r\n2,b\r\n");
  uint16_t update = Open("DATA.txt", "r+");
  EXPECT_EQ(Gets(update), "1,a\n");
  Seek(update, 0, 1);  // the switch from reading to writing goes through a seek
  Puts(update, "X");
  Call16("fclose", {update});
  // The write replaced the byte at offset 5, the "2" of the second line, not a byte further on
  // where read-ahead may have stopped.
  EXPECT_EQ(dir().ReadFile("data.txt"), "1,a\r\nX,b\r\n");

  uint16_t append = Open("data.txt", "a+");
  Puts(append, "3,c\n");
  // The file held 10 bytes and the new line adds 5 with its CR.
  EXPECT_EQ(Tell(append), 15);
  Call16("rewind", {append});
  EXPECT_EQ(Gets(append), "1,a\n");
  Call16("fclose", {append});
  EXPECT_EQ(dir().ReadFile("data.txt"), "1,a\r\nX,b\r\n3,c\r\n");

  uint16_t pos = Buffer(4);
  uint16_t stream = Open("data.txt", "r");
  Gets(stream);
  EXPECT_EQ(Call16("fgetpos", {stream, pos}), 0);
  EXPECT_EQ(engine_.ds().Dword(pos), 5u);
  // Moves past the saved position, so that fsetpos has something to undo.
  Gets(stream);
  EXPECT_EQ(Call16("fsetpos", {stream, pos}), 0);
  EXPECT_EQ(Gets(stream), "X,b\n");
}

TEST_F(StreamsTest, PointersThatAreNoStreamFail) {
  uint16_t live = Open("live.txt", "w");
  ASSERT_NE(live, 0);
  Call16("fclose", {live});
  const uint16_t eof = static_cast<uint16_t>(kEof);
  // Zero, an offset three bytes into the first structure, the stream just closed, and two further
  // offsets. The closed one lies on a proper slot and fails only because its stream is no longer
  // live.
  for (uint16_t bad : {uint16_t{0}, uint16_t{kStreamTable + 3}, live, uint16_t{0x2AF0}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Call16("fgetc", {bad}), eof);
    EXPECT_EQ(Call16("fputc", {'x', bad}), eof);
    EXPECT_EQ(Call16("fputs", {Put("x"), bad}), eof);
    EXPECT_EQ(Call16("fclose", {bad}), eof);
    EXPECT_EQ(Call16("fseek", {bad, 0, 0, 0}), 0xFFFF);
    EXPECT_EQ(Call("ftell", {bad}), 0xFFFFFFFFu);
    EXPECT_EQ(Call16("fgets", {Buffer(8), 8, bad}), 0);
    EXPECT_EQ(Call16("fileno", {bad}), 0xFFFF);
    EXPECT_EQ(Call16("fread", {Buffer(8), 1, 8, bad}), 0);
    EXPECT_EQ(static_cast<int16_t>(Call16("fprintf", {bad, Put("%d"), 1})), -1);
  }
  EXPECT_EQ(dir().ReadFile("live.txt"), "");
}

TEST_F(StreamsTest, OpenRefusesBadNamesAndModes) {
  for (const char* name : {"..\\up.txt", "C:\\x.txt", "/etc/passwd", "missing.txt"}) {
    EXPECT_EQ(Open(name, "r"), 0) << name;
  }
  EXPECT_EQ(Open("..\\up.txt", "w"), 0);
  EXPECT_EQ(Open("x.txt", "q"), 0);
  EXPECT_EQ(Open("x.txt", "wz"), 0);
  // "wz" begins like a valid write mode, so the whole mode has to be checked before the open
  // creates the file.
  EXPECT_FALSE(dir().Exists("x.txt"));
  // The table holds 15 file streams besides the five standard ones.
  std::vector<uint16_t> open;
  // Opens one name again and again until the table is full, which leaves 20 - 5 = 15 streams.
  for (uint16_t stream; (stream = Open("many.txt", "w")) != 0;) open.push_back(stream);
  EXPECT_EQ(open.size(), 15u);
  EXPECT_EQ(Call16("fcloseall", {}), 15);
}

TEST_F(StreamsTest, TemporaryFilesAndNames) {
  uint16_t temp = Call16("tmpfile", {});
  ASSERT_NE(temp, 0);
  Puts(temp, "scratch");
  EXPECT_EQ(DosEntries(dir().path()), 1);
  EXPECT_EQ(Call16("rmtmp", {}), 1);
  EXPECT_EQ(DosEntries(dir().path()), 0);
  uint16_t name = Call16("tmpnam", {0});
  EXPECT_EQ(Text(name), "TMP00002.$$$");
  uint16_t buffer = Buffer(16);
  // Given a buffer, tmpnam fills it and returns its offset; given 0, it picks the place itself.
  // The number moves on with each call, even though no file is made.
  EXPECT_EQ(Call16("tmpnam", {buffer}), buffer);
  EXPECT_EQ(Text(buffer), "TMP00003.$$$");
}

TEST_F(StreamsTest, TheEndOfTheProgramFlushesOrDropsStreams) {
  for (const char* end : {"exit", "_exit"}) {
    SCOPED_TRACE(end);
    // A fresh disk for each pass, so the "Z" written by exit cannot be found again after _exit.
    TestTerminal terminal;
    terminal::Firmware firmware = terminal.firmware();
    Engine engine(firmware);
    engine.ds().WriteText(kMoreEngineData, "end.txt");
    engine.ds().WriteText(kMoreEngineData + 16, "w");
    uint16_t stream = static_cast<uint16_t>(CallLib(engine, "fopen", {kMoreEngineData, kMoreEngineData + 16}));
    CallLib(engine, "fputc", {'Z', stream});
    EXPECT_THROW(CallLib(engine, end, {3}), ProgramEnd);
    // Opening with "w" created the file, so _exit leaves it there but empty: the buffered 'Z' is
    // dropped.
    EXPECT_EQ(terminal.dir().ReadFile("end.txt"), std::string(end) == "exit" ? "Z" : "");
  }
}

TEST_F(StreamsTest, StandardStreams) {
  Call16("fprintf", {kStderr, Put("E%d\n"), 1});
  Call16("puts", {Put("line")});
  Call16("putchar", {'!'});
  EXPECT_EQ(terminal_.output, "E1\nline\n!");
  // The keypad gives a whole line at a time: getchar takes its first character, and gets returns
  // the rest without the line end.
  for (uint8_t key : {'a', 'b', '\r'}) terminal_.keys.push_back(key);
  EXPECT_EQ(Call16("getchar", {}), 'a');
  uint16_t buffer = Buffer(8);
  EXPECT_EQ(Call16("gets", {buffer}), buffer);
  EXPECT_EQ(Text(buffer), "b");
}

}  // namespace
}  // namespace engine::testing
