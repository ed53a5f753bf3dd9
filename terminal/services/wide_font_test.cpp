/*
 * Builds small font files, loads them into an engine and checks the glyph cache, the messages and
 * the screen cells. FontFile turns a FontSpec into bytes, Load writes them to disk and calls
 * LoadWideFont, and text printed afterwards passes through the video handler until UnloadWideFont.
 * Each loaded font is unloaded before the next load, because the file handle kept for glyph reads
 * is closed there.
 */
#include "terminal/services/wide_font.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/data_segment.h"
#include "engine/core/job_format.h"
#include "terminal/services/display.h"
#include "terminal/services/font.h"
#include "testing/device_engine_test_support.h"
#include "testing/lib_test_support.h"

namespace engine::testing {
namespace {

// A font file of `codes` in the given order; each glyph is the code's two
// bytes followed by a count, so that glyphs differ. `declared` overrides N,
// `cut` cuts the file to that many bytes.
struct FontSpec {
  std::vector<uint16_t> codes;
  std::optional<uint16_t> declared;
  std::optional<size_t> cut;
  // Moves only the offset in the header; the glyphs stay directly behind the index, so a large
  // shift sends glyph reads past the end.
  uint32_t glyph_shift = 0;  // added to the glyph table offset
};

std::array<uint8_t, 32> GlyphOf(uint16_t code) {
  std::array<uint8_t, 32> glyph{};
  // Each byte keeps the low 8 bits of the sum: 0xA1B0 starts 0x51, 0x58, 0x5F. Codes with equal
  // byte sums share a glyph.
  for (size_t i = 0; i < glyph.size(); ++i) glyph[i] = static_cast<uint8_t>(code + i * 7 + (code >> 8));
  return glyph;
}

std::vector<uint8_t> FontFile(const FontSpec& spec) {
  std::vector<uint8_t> bytes = {'T', 'K', 'F', '1'};
  auto word = [&](uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto n = static_cast<uint32_t>(spec.codes.size());
  word(spec.declared.value_or(static_cast<uint16_t>(n)));
  uint32_t index = 14;
  // Placed by the real number of codes, not the declared one: 3 codes put the glyphs at 20. With a
  // larger declared N the index reads run on into the glyphs.
  uint32_t glyphs = index + 2 * n + spec.glyph_shift;
  word(index), word(index >> 16), word(glyphs), word(glyphs >> 16);
  for (uint16_t code : spec.codes) word(code);
  for (uint16_t code : spec.codes) {
    auto glyph = GlyphOf(code);
    bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  }
  if (spec.cut) bytes.resize(*spec.cut);
  return bytes;
}

// The first `count` codes of GB2312's first row (lead 0xB0, trail 0xA1 on).
std::vector<uint16_t> Codes(int count) {
  std::vector<uint16_t> codes;
  // The trail byte is the high half, so the codes ascend as the binary search needs. After 95
  // codes it wraps to 0, so larger counts suit only loads that stop before the index is read.
  for (int i = 0; i < count; ++i) codes.push_back(static_cast<uint16_t>((0xA1 + i) << 8 | 0xB0));
  return codes;
}

class WideFont : public DeviceEngineTest {
 protected:
  // A job in the large font, where a 16 by 16 glyph covers two cells.
  void SetUp() override {
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().language = 1;
    dir_.WriteFile(job.file_name, job.Build());
    // LoadWideFont reads the font's name from the loaded job's structure, so a job must be there
    // first.
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
    SetFont(engine_, 0);
  }
  void SetLanguage(uint8_t language) { engine_.startup().language = language; }
  int Load(uint8_t language, const FontSpec& font, uint32_t far_memory = kFarMemoryBytes) {
    SetLanguage(language);
    dir_.WriteFile("taskel.ccb", FontFile(font));
    if (language == 2) dir_.WriteFile("japfont.bmp", std::vector<uint8_t>(1024, 0x5A));
    return LoadWideFont(engine_, far_memory);
  }
  // All rows of the screen run together.
  std::string ScreenText() {
    std::string text;
    for (int row = 0; row < device_.screen().rows(); ++row) text += Row(row);
    return text;
  }
  // One row cell by cell: a single-byte code as itself (its hex code when
  // not printable), a double-byte character as <lead trail> in hex, the
  // second half as nothing.
  std::string Cells(int row) {
    std::string text;
    for (int column = 0; column < device_.screen().columns(); ++column) {
      terminal::Screen::Cell cell = device_.screen().At(row, column);
      char hex[16];
      if (cell.wide_tail) continue;
      if (cell.wide != 0) {
        // The lead byte is the low half: 0xA1B0 shows as B0A1.
        std::snprintf(hex, sizeof hex, "<%02X%02X>", cell.wide & 0xFF, cell.wide >> 8);
        text += hex;
      } else if (cell.code >= 0x20 && cell.code < 0x7F) {
        text.push_back(static_cast<char>(cell.code));
      } else {
        std::snprintf(hex, sizeof hex, "{%02X}", cell.code);
        text += hex;
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Trailing blanks are gone, so a blank left by a lone lead byte at the end shows only in the
    // cursor column.
    return text;
  }
  const WideFontState& State() { return engine_.display_state().wide_font; }
};

TEST_F(WideFont, LoadOutcomes) {
  struct Case {
    const char* what;
    uint8_t language;
    bool font, japfont;
    int codes;
    std::optional<uint16_t> declared;
    std::optional<size_t> cut;
    uint32_t far_memory;
    int result;
    std::string message;
    size_t index_size;
    bool drawn;
  };
  // The index needs 2 bytes a code: 600 codes take 1200, above the 1000 allowed, and print as 1K.
  // N of 700 finds 102 bytes after the header, so 51 entries load, and B0A1 still draws from the
  // first cache slot. The cut at 19 leaves 5 index bytes: 2 whole codes and no glyph to draw.
  const std::vector<Case> cases = {
      {"Chinese font", 1, true, false, 3, {}, {}, kFarMemoryBytes, 1, "", 3, true},
      {"Japanese without japfont.bmp", 2, true, false, 3, {}, {}, kFarMemoryBytes, 0,
       "Japanese character file not found!", 0, false},
      {"no font file", 1, false, false, 0, {}, {}, kFarMemoryBytes, 0, "font file not found!", 0, false},
      {"N is 0", 1, true, false, 3, 0, {}, kFarMemoryBytes, 0, "", 0, false},
      {"header cut short", 1, true, false, 3, {}, 9, kFarMemoryBytes, 0, "", 0, false},
      {"no memory for the index", 1, true, false, 600, {}, {}, 1000, 0,
       "no enough memory to display Chinese (1K)!", 0, false},
      {"no memory, Japanese", 2, true, true, 1100, {}, {}, 1000, 0,
       "no enough memory to display Japanese (2K)!", 0, false},
      {"N larger than the file", 1, true, false, 3, 700, {}, kFarMemoryBytes, 1, "err load cidx", 3 + 96 / 2, true},
      {"index cut mid-code", 1, true, false, 3, {}, 14 + 5, kFarMemoryBytes, 1, "err load cidx", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own disk, device and engine, so that no font file, message or handler is
    // left from the case before.
    TempDir fresh;
    terminal::HostDisk disk(fresh.path());
    terminal::Trace trace;
    terminal::ProgramRunner runner(disk, trace);
    terminal::Device device({}, disk, trace, runner);
    terminal::Firmware firmware = device.firmware();
    Engine engine(firmware);
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().language = c.language;
    fresh.WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine.LoadJob(job.file_name));
    engine.startup().language = c.language;
    if (c.font) fresh.WriteFile("taskel.ccb", FontFile({Codes(c.codes), c.declared, c.cut}));
    if (c.japfont) fresh.WriteFile("japfont.bmp", std::vector<uint8_t>(1024, 1));
    EXPECT_EQ(LoadWideFont(engine, c.far_memory), c.result);
    // Taken after the load, since a message moves the cursor and the pair is looked for where it
    // is printed.
    terminal::CursorPos at = device.screen().cursor();
    std::string text;
    for (int row = 0; row < device.screen().rows(); ++row) text += terminal::RowText(device.screen(), row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(engine.display_state().wide_font.code_index.size(), c.index_size);
    // Only a loaded font takes over the write-character function.
    engine.Print("\xB0\xA1");
    EXPECT_EQ(device.screen().At(at.row, at.column).wide != 0, c.drawn);
    UnloadWideFont(engine);
  }
}

TEST_F(WideFont, JobFontFileFirstThenTheDefault) {
  SetLanguage(1);
  engine_.ds().WriteText(static_cast<uint16_t>(engine_.job_struct() + job_format::kStructFontFile), "CHINA.FNT");
  dir_.WriteFile("china.fnt", FontFile({{0xA1B0}}));
  dir_.WriteFile("taskel.ccb", FontFile({{0xA2B0}}));
  ASSERT_EQ(LoadWideFont(engine_), 1);
  EXPECT_EQ(State().code_index, std::vector<uint16_t>{0xA1B0});
  UnloadWideFont(engine_);

  // The job still names this file; now its open fails and the default is tried.
  std::filesystem::remove(dir_.path() / "china.fnt");
  ASSERT_EQ(LoadWideFont(engine_), 1);
  EXPECT_EQ(State().code_index, std::vector<uint16_t>{0xA2B0});
  UnloadWideFont(engine_);
}

TEST_F(WideFont, HalfWidthGlyphsReplaceTheLargeFont) {
  struct Case {
    const char* what;
    size_t file_size;
    std::vector<std::pair<uint8_t, uint8_t>> first_bytes;  // code, first byte of its large glyph
  };
  // Each glyph is filled with its number, 0 for 0xA0 to 63 for 0xDF, while 0xEE marks glyphs left
  // alone. 40 bytes hold two glyphs and half of the third, so 0xA2 starts with 2 and 0xA3 keeps
  // 0xEE.
  const Case cases[] = {
      {"64 glyphs", 1024, {{0x9F, 0xEE}, {0xA0, 0}, {0xA1, 1}, {0xDF, 63}, {0xE0, 0xEE}}},
      {"a file cut short", 40, {{0xA0, 0}, {0xA1, 1}, {0xA2, 2}, {0xA3, 0xEE}, {0xDF, 0xEE}}},
      {"a file too long", 2000, {{0xDF, 63}, {0xE0, 0xEE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLanguage(2);
    std::vector<uint8_t> before(16, 0xEE);
    // Unloading leaves the overlaid glyphs in the large font, so each case resets all 256.
    for (int code = 0; code < 256; ++code) device_.screen().SetGlyph(0, static_cast<uint8_t>(code), before);
    std::vector<uint8_t> file(c.file_size);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i / 16);
    dir_.WriteFile("japfont.bmp", file);
    dir_.WriteFile("taskel.ccb", FontFile({Codes(1)}));
    ASSERT_EQ(LoadWideFont(engine_), 1);
    for (auto [code, first] : c.first_bytes) {
      std::array<uint8_t, 16> glyph{};
      device_.screen().GetGlyph(0, code, glyph);
      EXPECT_EQ(glyph[0], first) << std::hex << int{code};
    }
    UnloadWideFont(engine_);
  }
}

TEST_F(WideFont, VideoHandlerLeadAndTrailBytes) {
  // The font holds B0A1 and B0A2 (GB2312) and 889F (Shift_JIS).
  struct Case {
    const char* what;
    uint8_t language;
    std::string text;
    std::string cells;
    int cursor_column;
  };
  // The cursor moves one cell for a lead byte too, and the trail byte then draws the glyph behind
  // it. So a pair takes two columns even when its code is not in the font, and a lead byte cut off
  // by 0x1B leaves one blank cell. In the Chinese 0x1B case 0xA1 then counts as a new lead byte,
  // which gives column 3.
  const Case cases[] = {
      {"Chinese pair", 1, "A\xB0\xA1Z", "A<B0A1>Z", 4},
      {"two pairs", 1, "\xB0\xA1\xB0\xA2", "<B0A1><B0A2>", 4},
      {"control between lead and trail", 1, "\xB0\x1B\xA1", " {1B}", 3},
      {"control between lead and trail, Japanese", 2, "\x88\x1BZ", " {1B}Z", 3},
      // The codes that the console acts on itself drop the lead byte too.
      {"CR between lead and trail", 1, "\xB0\r\xB0\xA1", "<B0A1>", 2},
      {"BS between lead and trail", 1, "A\xB0\b\xB0\xA1", "A<B0A1>", 3},
      {"BEL between lead and trail", 1, "\xB0\x07\xB0\xA1", " <B0A1>", 3},
      {"lead at the end of the text", 1, "A\xB0", "A", 2},
      {"code not in the font", 1, "A\xB1\xA1Z", "A  Z", 4},
      {"Chinese 0x80 is a lead byte", 1, "\x80\x41Z", "  Z", 3},
      {"Japanese pair", 2, "\x88\x9FZ", "<889F>Z", 3},
      {"Japanese 0x80 is single", 2, "\x80Z", "{80}Z", 2},
      {"Japanese half-width", 2, "\xA0\xB1\xDF", "{A0}{B1}{DF}", 3},
      {"Japanese lead from 0xE0", 2, "\xE0\x40Z", "  Z", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These codes are not in ascending order, but all three fit in the cache at load and are found
    // there without the binary search.
    ASSERT_EQ(Load(c.language, {{0xA1B0, 0xA2B0, 0x9F88}}), 1);
    ClearScreen(engine_);
    engine_.Print(c.text);
    EXPECT_EQ(Cells(0), c.cells);
    EXPECT_EQ(Cursor(), (terminal::CursorPos{0, c.cursor_column}));
    UnloadWideFont(engine_);
  }
}

TEST_F(WideFont, CursorMovesDropThePendingLeadByte) {
  ASSERT_EQ(Load(2, {{0x4088}}), 1);
  engine_.Print("\x88");
  SetCursorPos(engine_, 1, 0);
  // The literal is split because B would otherwise be read as a further hex digit. The cursor move
  // dropped 0x88, so 0x40 prints as @.
  engine_.Print("\x40" "B");
  EXPECT_EQ(Cells(1), "@B");
  engine_.Print("\x88\x40");
  EXPECT_EQ(Cells(1), "@B<8840>");
  UnloadWideFont(engine_);
}

TEST_F(WideFont, LeadByteInTheLastColumn) {
  ASSERT_EQ(Load(1, {{0xA1B0}}), 1);
  SetCursorPos(engine_, 0, 15);
  // 0xB0 fills column 15 and wraps, 0xA1 takes column 0 of the next row and B column 1.
  engine_.Print("\xB0\xA1" "B");
  // The glyph starts in the last column; its right half falls off the row.
  EXPECT_EQ(device_.screen().At(0, 15).wide, 0xA1B0);
  EXPECT_EQ(Cells(1), " B");
  UnloadWideFont(engine_);
}

TEST_F(WideFont, UnloadGivesTheWriteFunctionBack) {
  ASSERT_EQ(Load(1, {{0xA1B0}}), 1);
  UnloadWideFont(engine_);
  engine_.Print("\xB0\xA1");
  EXPECT_EQ(Cells(0), "{B0}{A1}");
  // The slot still holds the code; the cleared index_loaded flag is what makes the lookup fail.
  EXPECT_EQ(FindGlyph(engine_, 0xA1B0), nullptr);
}

TEST_F(WideFont, CacheStartsWithTheFirstCodesAndReplacesTheFirstSlot) {
  std::vector<uint16_t> codes = Codes(40);
  ASSERT_EQ(Load(1, {codes}), 1);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(State().slots[i].code, codes[i]);
    EXPECT_EQ(State().slots[i].uses, 0);
    EXPECT_EQ(State().slots[i].stamp, 0);
    EXPECT_EQ(State().slots[i].glyph, GlyphOf(codes[i]));
  }
  // Code 35 lies beyond the 32 cached ones. At clock 0 no slot is stale, the recent limit wraps to
  // 65533 and all slots tie, so the first wins.
  const WideGlyphSlot* slot = FindGlyph(engine_, codes[35]);
  ASSERT_EQ(slot, &State().slots[0]);
  EXPECT_EQ(slot->glyph, GlyphOf(codes[35]));
  EXPECT_EQ(slot->uses, 1);
  EXPECT_EQ(State().use_clock, 1);
  // A hit counts and stamps the slot.
  ASSERT_EQ(FindGlyph(engine_, codes[35]), &State().slots[0]);
  EXPECT_EQ(State().slots[0].uses, 2);
  EXPECT_EQ(State().slots[0].stamp, 2);
  UnloadWideFont(engine_);
}

TEST_F(WideFont, VictimChoice) {
  struct Case {
    const char* what;
    std::vector<int> lookups;  // indexes into the font's codes, in order
    size_t victim;
  };
  // Ten hits leave slot 5 with stamp 10. After 97 more lookups the clock is 107, an age of 97 and
  // just over the limit; after 96 the age is 96 and slot 5 is kept.
  std::vector<int> stale_97(10, 5), stale_96(10, 5);
  // Slot 5 used ten times, then 97 (or 96) lookups of the other slots.
  for (int i = 0; i < 97; ++i) {
    int other = i % 31;
    stale_97.push_back(other < 5 ? other : other + 1);
    if (i < 96) stale_96.push_back(other < 5 ? other : other + 1);
  }
  // Slots stamped clock - 3 or later are passed over. At clock 3 that covers even stamp 0, so the
  // last slot is taken; at clock 4 it covers slots 0 to 3, leaving slot 4. In the last case slots
  // 0 to 2 have four uses, and slot 3 has the oldest stamp of those with three.
  const Case cases[] = {
      {"all untouched: the first slot", {}, 0},
      {"three lookups: every slot counts as recent, the last is taken", {0, 1, 2}, 31},
      {"four lookups: the first untouched slot", {0, 1, 2, 3}, 4},
      {"fewest uses, then the older stamp", {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                            19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31, 30, 29, 28},
       1},
      {"unused for more than 96 lookups, though busiest", stale_97, 5},
      {"unused for 96 lookups only", stale_96, 3},
  };
  std::vector<uint16_t> codes = Codes(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load(1, {codes}), 1);
    // These codes are all among the first 32, so each lookup is a hit and code i stays in slot i.
    for (int i : c.lookups) ASSERT_NE(FindGlyph(engine_, codes[static_cast<size_t>(i)]), nullptr);
    const WideGlyphSlot* slot = FindGlyph(engine_, codes[39]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot - State().slots.data(), static_cast<long>(c.victim));
    UnloadWideFont(engine_);
  }
}

TEST_F(WideFont, BinarySearch) {
  struct Case {
    std::vector<uint16_t> index;
    uint16_t code;
    std::optional<size_t> position;
  };
  // In 9, 5, 1 the code 1 is below the middle 5, so the search goes left and ends on 9 and 5
  // without a match.
  const Case cases[] = {
      {{}, 5, std::nullopt},
      {{5}, 5, 0},
      {{5}, 6, std::nullopt},
      {{5, 9}, 9, 1},
      {{5, 9}, 7, std::nullopt},
      {{1, 3, 5, 7, 9, 11, 13}, 13, 6},
      {{1, 3, 5, 7, 9, 11, 13}, 1, 0},
      {{1, 3, 5, 7, 9, 11, 13}, 7, 3},
      {{1, 3, 5, 7, 9, 11, 13}, 8, std::nullopt},
      {{0x0100, 0x8000, 0xFFFF}, 0xFFFF, 2},  // unsigned order
      {{9, 5, 1}, 1, std::nullopt},           // unsorted: missed, nothing worse
  };
  for (const Case& c : cases) EXPECT_EQ(SearchCodeIndex(c.index, c.code), c.position) << c.code;
}

TEST_F(WideFont, GlyphsThatCannotBeRead) {
  struct Case {
    const char* what;
    FontSpec spec;
  };
  // Both indexes are complete, so the load gives 1 and the last code is found; only its glyph read
  // fails. In the first case no glyph loads and slot 0 stays free, with code 0. The second file
  // keeps 36 of 40 glyphs, enough to fill the cache but not for position 39.
  const std::vector<Case> cases = {
      {"glyph table past the end", {Codes(40), {}, {}, 100000}},
      {"file cut inside the glyphs", {Codes(40), {}, 14 + 80 + 32 * 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load(1, c.spec), 1);
    std::array<uint8_t, 32> kept = State().slots[0].glyph;
    uint16_t kept_code = State().slots[0].code;
    EXPECT_EQ(FindGlyph(engine_, Codes(40)[39]), nullptr);
    // The slot that would have taken it still shows its own code.
    EXPECT_EQ(State().slots[0].code, kept_code);
    EXPECT_EQ(State().slots[0].glyph, kept);
    UnloadWideFont(engine_);
  }
}

TEST_F(WideFont, PutWideChar) {
  ASSERT_EQ(Load(1, {{0xA1B0}}), 1);
  const uint16_t text = kScratchBuffer + 512;
  SetCursorPos(engine_, 1, 3);
  engine_.ds().SetWord(text, 0xA1B0);
  EXPECT_EQ(CallLib(engine_, "PutWideChar", {text}) & 0xFFFF, 0x0400u);
  EXPECT_EQ(Cells(1), "   <B0A1>");
  // Unlike printed text, the glyph is drawn at the cursor, which stays put.
  EXPECT_EQ(Cursor(), (terminal::CursorPos{1, 3}));
  EXPECT_EQ(device_.screen().WideGlyph(0xA1B0), GlyphOf(0xA1B0));

  // This code is not in the index, and after the unload there is no index; both give 0.
  engine_.ds().SetWord(text, 0xA2B0);
  EXPECT_EQ(CallLib(engine_, "PutWideChar", {text}) & 0xFFFF, 0u);
  UnloadWideFont(engine_);
  engine_.ds().SetWord(text, 0xA1B0);
  EXPECT_EQ(CallLib(engine_, "PutWideChar", {text}) & 0xFFFF, 0u);
}

}  // namespace
}  // namespace engine::testing
