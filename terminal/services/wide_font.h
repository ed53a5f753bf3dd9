// The double-byte font of Chinese and Japanese jobs: a 16 by 16 dot font
// file read on demand through a cache of 32 glyphs, a video handler in front
// of the write-character function that draws each double-byte character of
// the console output, and PutWideChar for job code.
//
// Font file, little-endian: 4 bytes not read (a writer's signature), N (16
// bits, 0 = no font), the file offsets of the code index and of the glyph
// table (32 bits each); the index holds N codes (256 x trail byte + lead
// byte) in ascending order, the glyph table N glyphs of 32 bytes in index
// order. "japfont.bmp" holds the 64 large-font glyphs (16 bytes each) of the
// half-width characters 0xA0 to 0xDF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

class Engine;
struct WideGlyphSlot;

inline constexpr std::string_view kDefaultFontFile = "taskel.ccb";
inline constexpr std::string_view kHalfWidthFile = "japfont.bmp";
inline constexpr uint16_t kFontHeaderSize = 14;
// The memory outside the data segment that the terminal leaves the engine
// for the code index.
inline constexpr uint32_t kFarMemoryBytes = 0x60000;

// Loads the font of the job's language (1 Chinese, 2 Japanese) and installs
// the video handler. 1 when the font is ready; 0 after the message of what
// failed (the video service is then left alone). `far_memory` is what the
// code index may take.
int LoadWideFont(Engine& engine, uint32_t far_memory = kFarMemoryBytes);
// Removes the video handler, releases the code index, closes the font file.
void UnloadWideFont(Engine& engine);

// The cache slot holding the glyph of `code`, loading it on a miss; null
// when no index is loaded, the code is not in it or its glyph cannot be
// read. The slot stays valid until the next lookup.
const WideGlyphSlot* FindGlyph(Engine& engine, uint16_t code);

// The position of `code` in the code index by the font's binary search
// (unsigned comparison), or none; an unsorted index misses, never more.
std::optional<size_t> SearchCodeIndex(std::span<const uint16_t> index, uint16_t code);

// INT 62h 1120: draws the double-byte character at `text` (lead byte first)
// at the cursor. 0 when nothing was drawn, else what the video service
// leaves in AX.
int16_t PutWideChar(Engine& engine, uint16_t text);

// The video handler's work for one character that the console writes
// through the write-character function.
void WideFontWriteChar(Engine& engine, uint8_t ch);

}  // namespace engine
