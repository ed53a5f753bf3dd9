#include "terminal/services/wide_font.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

using terminal::Files;

constexpr uint16_t kHalfWidthFirst = 0xA0;
constexpr size_t kHalfWidthGlyphs = 64;
// The large-font table as the display service reads and writes it, and the
// buffer that the engine takes for it.
constexpr size_t kLargeFontTableSize = 256 * terminal::kLargeGlyphSize;
constexpr uint32_t kLargeFontBufferSize = 4112;
// Codes read through the scratch buffer at a time.
constexpr size_t kIndexPiece = 512;
// A slot unused for more lookups than this is replaced first.
constexpr uint16_t kStaleAge = 96;
// Slots used in the last lookups are kept.
constexpr uint16_t kRecentAge = 3;
// What the video service leaves in AX after drawing a glyph (04h).
constexpr int16_t kDrawnAx = 0x0400;

WideFontState& State(Engine& engine) { return engine.display_state().wide_font; }

uint16_t LittleWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t LittleDword(const uint8_t* bytes) {
  return uint32_t{LittleWord(bytes)} | uint32_t{LittleWord(bytes + 2)} << 16;
}

// Reads exactly out.size() bytes at `offset` of the file; false when the
// seek or the read fails or comes back short.
bool ReadAt(Files& files, int handle, uint32_t offset, std::span<uint8_t> out) {
  if (files.Seek(handle, static_cast<long>(offset), Files::Whence::kStart) != static_cast<long>(offset)) return false;
  return files.Read(handle, out) == static_cast<long>(out.size());
}

// Japanese: the half-width glyphs of "japfont.bmp" over the large font's
// 0xA0 to 0xDF. False when the file is missing.
bool LoadHalfWidthGlyphs(Engine& engine) {
  Files& files = engine.firmware().files;
  std::optional<int> file = files.Open(kHalfWidthFile, Files::Mode::kRead);
  if (!file) return false;
  uint16_t buffer = engine.heap().Allocate(kLargeFontBufferSize);
  if (buffer != 0) {
    terminal::SegmentView ds = engine.ds();
    terminal::Video& video = engine.firmware().video;
    std::vector<uint8_t> table(kLargeFontTableSize);
    video.ReadFontTable(0, table);
    ds.Write(buffer, table);
    // A short file overlays only the glyphs it holds; the rest stay.
    std::vector<uint8_t> glyphs(kHalfWidthGlyphs * terminal::kLargeGlyphSize);
    long count = files.Read(*file, glyphs);
    if (count > 0) {
      ds.Write(static_cast<uint16_t>(buffer + kHalfWidthFirst * terminal::kLargeGlyphSize),
               std::span<const uint8_t>(glyphs).first(static_cast<size_t>(count)));
    }
    ds.Read(buffer, table);
    video.WriteFontTable(0, table);
    engine.heap().Free(buffer);
  }
  files.Close(*file);
  return true;
}

// Reads the code index in pieces through the scratch buffer; a short piece
// ends the reading with what came so far.
void LoadCodeIndex(Engine& engine, int handle, uint16_t count, uint32_t offset) {
  Files& files = engine.firmware().files;
  WideFontState& font = State(engine);
  terminal::SegmentView ds = engine.ds();
  if (files.Seek(handle, static_cast<long>(offset), Files::Whence::kStart) != static_cast<long>(offset)) {
    engine.Print("err load cidx\n");
    return;
  }
  std::vector<uint8_t> piece(kIndexPiece * 2);
  for (size_t done = 0; done < count;) {
    size_t codes = std::min<size_t>(kIndexPiece, count - done);
    std::span<uint8_t> want(piece.data(), codes * 2);
    long got = files.Read(handle, want);
    size_t whole = got > 0 ? static_cast<size_t>(got) / 2 : 0;
    ds.Write(kScratchBuffer, want.first(whole * 2));
    for (size_t i = 0; i < whole; ++i) {
      font.code_index.push_back(ds.Word(static_cast<uint16_t>(kScratchBuffer + 2 * i)));
    }
    if (got != static_cast<long>(want.size())) {
      engine.Print("err load cidx\n");
      return;
    }
    done += codes;
  }
}

// The first codes of the index with their glyphs, in slot order.
void FillCache(Engine& engine, int handle) {
  Files& files = engine.firmware().files;
  WideFontState& font = State(engine);
  size_t count = std::min(font.code_index.size(), WideFontState::kSlots);
  for (size_t i = 0; i < count; ++i) {
    std::array<uint8_t, terminal::kWideGlyphSize> glyph{};
    // A glyph that cannot be read leaves its slot free.
    if (!ReadAt(files, handle, font.glyph_table + static_cast<uint32_t>(32 * i), glyph)) break;
    font.slots[i] = WideGlyphSlot{glyph, font.code_index[i], 0, 0};
  }
}

size_t ChooseVictim(const WideFontState& font) {
  const uint16_t clock = font.use_clock;
  std::optional<size_t> best;
  for (size_t i = 0; i < font.slots.size(); ++i) {
    const WideGlyphSlot& slot = font.slots[i];
    if (static_cast<uint16_t>(clock - slot.stamp) > kStaleAge) return i;
    if (slot.stamp >= static_cast<uint16_t>(clock - kRecentAge)) continue;
    if (!best || slot.uses < font.slots[*best].uses ||
        (slot.uses == font.slots[*best].uses && slot.stamp < font.slots[*best].stamp)) {
      best = i;
    }
  }
  return best.value_or(font.slots.size() - 1);
}

void InstallVideoHandler(Engine& engine) {
  State(engine).handler_installed = true;
  engine.firmware().video.SetWriteCharHandler([&engine](uint8_t ch) { WideFontWriteChar(engine, ch); });
}

bool IsLeadByte(int language, uint8_t ch) {
  if (language == 1) return ch >= 0x80;
  return (ch >= 0x81 && ch <= 0x9F) || ch >= 0xE0;
}

}  // namespace

std::optional<size_t> SearchCodeIndex(std::span<const uint16_t> index, uint16_t code) {
  if (index.empty()) return std::nullopt;
  size_t lo = 0;
  size_t hi = index.size() - 1;
  if (hi == lo) return index[lo] == code ? std::optional<size_t>(lo) : std::nullopt;
  while (hi > lo + 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (index[mid] == code) return mid;
    if (code < index[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (index[lo] == code) return lo;
  if (index[hi] == code) return hi;
  return std::nullopt;
}

int LoadWideFont(Engine& engine, uint32_t far_memory) {
  Files& files = engine.firmware().files;
  WideFontState& font = State(engine);
  const int language = engine.startup().language;
  std::string name = engine.ds().ReadText(static_cast<uint16_t>(engine.job_struct() + kStructFontFile), 13);
  engine.display_state().pending_lead_byte = 0;
  font.use_clock = 0;
  font.code_index.clear();
  font.index_loaded = false;
  font.slots = {};
  font.language = language;

  if (language == 2 && !LoadHalfWidthGlyphs(engine)) {
    engine.Print("Japanese character file not found!");
    return 0;
  }
  std::optional<int> file;
  if (!name.empty()) file = files.Open(name, Files::Mode::kRead);
  if (!file) {
    name = std::string(kDefaultFontFile);
    file = files.Open(name, Files::Mode::kRead);
  }
  if (!file) {
    engine.Print("font file not found!");
    return 0;
  }

  // A header cut short counts as no font.
  std::array<uint8_t, kFontHeaderSize> header{};
  if (files.Read(*file, header) != static_cast<long>(header.size())) header.fill(0);
  const uint16_t count = LittleWord(&header[4]);
  const uint32_t index_offset = LittleDword(&header[6]);
  font.glyph_table = LittleDword(&header[10]);
  if (count == 0) {
    files.Close(*file);
    return 0;
  }
  const uint32_t index_bytes = 2u * count;
  if (index_bytes > far_memory) {
    files.Close(*file);
    engine.PrintF("no enough memory to display %s (%dK)!", language == 2 ? "Japanese" : "Chinese",
                  static_cast<int>(index_bytes / 1024));
    return 0;
  }
  font.code_index.reserve(count);
  font.index_loaded = true;
  LoadCodeIndex(engine, *file, count, index_offset);
  FillCache(engine, *file);
  files.Close(*file);
  font.handle = files.Open(name, Files::Mode::kRead);
  engine.firmware().video.SetWideCharset(language == 2 ? terminal::WideCharset::kShiftJis
                                                       : terminal::WideCharset::kGb2312);
  InstallVideoHandler(engine);
  return 1;
}

void UnloadWideFont(Engine& engine) {
  WideFontState& font = State(engine);
  if (font.handler_installed) {
    engine.firmware().video.SetWriteCharHandler({});
    engine.firmware().video.SetWideCharset(terminal::WideCharset::kNone);
    font.handler_installed = false;
  }
  font.code_index.clear();
  font.code_index.shrink_to_fit();
  font.index_loaded = false;
  if (font.handle) {
    engine.firmware().files.Close(*font.handle);
    font.handle.reset();
  }
}

const WideGlyphSlot* FindGlyph(Engine& engine, uint16_t code) {
  WideFontState& font = State(engine);
  if (!font.index_loaded) return nullptr;
  std::optional<size_t> target;
  for (size_t i = 0; i < font.slots.size(); ++i) {
    WideGlyphSlot& slot = font.slots[i];
    if (slot.code == 0) {
      target = i;
      break;
    }
    if (slot.code == code) {
      ++slot.uses;
      slot.stamp = ++font.use_clock;
      return &slot;
    }
  }
  if (!target) target = ChooseVictim(font);
  std::optional<size_t> position = SearchCodeIndex(font.code_index, code);
  if (!position || !font.handle) return nullptr;
  // Read into a copy first, so that a failed read leaves the slot's glyph
  // matching its code.
  std::array<uint8_t, terminal::kWideGlyphSize> glyph{};
  uint64_t offset = uint64_t{font.glyph_table} + 32 * uint64_t{*position};
  if (offset > 0x7FFFFFFF || !ReadAt(engine.firmware().files, *font.handle, static_cast<uint32_t>(offset), glyph)) {
    return nullptr;
  }
  WideGlyphSlot& slot = font.slots[*target];
  slot.glyph = glyph;
  slot.code = code;
  slot.uses = 1;
  slot.stamp = ++font.use_clock;
  return &slot;
}

int16_t PutWideChar(Engine& engine, uint16_t text) {
  uint16_t code = engine.ds().Word(text);
  const WideGlyphSlot* slot = FindGlyph(engine, code);
  if (slot == nullptr) return 0;
  terminal::Video& video = engine.firmware().video;
  terminal::CursorPos at = video.GetCursorPos();
  video.DrawWideGlyph(at, code, slot->glyph);
  return kDrawnAx;
}

void WideFontWriteChar(Engine& engine, uint8_t ch) {
  WideFontState& font = State(engine);
  terminal::Video& video = engine.firmware().video;
  uint16_t& pending = engine.display_state().pending_lead_byte;
  struct Nesting {
    int& count;
    explicit Nesting(int& c) : count(c) { ++count; }
    ~Nesting() { --count; }
  } nesting(font.nesting);
  // Only the write-character function reaches this handler; its own nested
  // calls go straight to the video service.
  if (font.nesting > 1) {
    video.DrawChar(ch);
    return;
  }
  if (ch < 0x20) {
    pending = 0;
    video.DrawChar(ch);
    return;
  }
  if (pending != 0) {
    uint16_t code = static_cast<uint16_t>(ch << 8 | (pending & 0xFF));
    if (const WideGlyphSlot* slot = FindGlyph(engine, code)) video.DrawWideGlyphBehind(code, slot->glyph);
    pending = 0;
    return;
  }
  if (IsLeadByte(font.language, ch)) {
    pending = ch;
    return;
  }
  video.DrawChar(ch);
}

void BindWideFontLibFunctions(LibBindings& bindings) { bindings.Bind<PutWideChar>("PutWideChar"); }

}  // namespace engine
