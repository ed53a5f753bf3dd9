/*
 * Turns the bytes of an X11 PCF font into a map from character code to bitmap, and redraws single
 * glyphs as column bytes. ReadPcf reads the table directory at the head, then jumps to the tables
 * by offset: the metrics give each glyph its box, the bitmaps fill its rows and the encodings tie
 * codes to glyphs. That order matters, as row sizes come from the metrics and the encodings copy
 * finished glyphs. Numbers pass through a Reader whose failure sticks, so a run of reads can be
 * checked once at its end.
 */
#include "tools/font_file/pcf_font.h"

#include <zlib.h>

#include <algorithm>

namespace font_file {
namespace {

constexpr uint32_t kAccelerators = 2;
constexpr uint32_t kMetrics = 4;
constexpr uint32_t kBitmaps = 8;
constexpr uint32_t kEncodings = 32;
constexpr uint32_t kBdfAccelerators = 256;
// A bit of a table's format word, not a table type, though its value equals kBdfAccelerators.
constexpr uint32_t kCompressedMetrics = 0x100;

// Reads the numbers of one table, in the byte order its format gives.
class Reader {
 public:
  Reader(std::span<const uint8_t> data, size_t at) : data_(data), at_(at) {}
  bool ok() const { return ok_; }
  // Call this before Word or Dword. The format word itself is little-endian in every table, hence
  // LittleDword for it.
  void SetFormat(uint32_t format) { big_ = (format & 4) != 0; }
  uint32_t LittleDword() { return Take(4, false); }
  uint32_t Dword() { return Take(4, big_); }
  uint16_t Word() { return static_cast<uint16_t>(Take(2, big_)); }
  uint8_t Byte() { return static_cast<uint8_t>(Take(1, false)); }
  size_t at() const { return at_; }

 private:
  // A read past the end returns 0, leaves the position alone and clears ok_, which nothing sets
  // again.
  uint32_t Take(size_t size, bool big) {
    if (at_ + size > data_.size()) {
      ok_ = false;
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      // The highest byte is taken first in both orders: bytes 01 02 give 0x0102 big-endian and
      // 0x0201 little-endian.
      uint32_t byte = data_[at_ + (big ? i : size - 1 - i)];
      value = value << 8 | byte;
    }
    at_ += size;
    return value;
  }
  std::span<const uint8_t> data_;
  size_t at_;
  bool big_ = false;
  bool ok_ = true;
};

struct Table {
  uint32_t format = 0;
  uint32_t offset = 0;
};

}  // namespace

// gzread passes uncompressed data through unchanged, so one path serves both kinds of file. Bytes
// are appended to `out`, which may hold a part of the file after a failure.
bool ReadMaybeGzip(const std::string& name, std::vector<uint8_t>* out) {
  gzFile file = gzopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[65536];
  int count;
  while ((count = gzread(file, buffer, sizeof buffer)) > 0) out->insert(out->end(), buffer, buffer + count);
  // gzread ends with 0 at the end of the file and with a negative count on an error.
  bool ok = count == 0;
  gzclose(file);
  return ok;
}

bool ReadPcf(std::span<const uint8_t> data, PcfFont* font, std::string* err) {
  Reader header(data, 0);
  // The bytes 01 'f' 'c' 'p' read as a little-endian number.
  if (data.size() < 8 || header.LittleDword() != 0x70636601) {
    *err = "not a PCF font";
    return false;
  }
  uint32_t count = header.LittleDword();
  std::map<uint32_t, Table> tables;
  // The cap bounds the loop whatever count the file announces. Entries cut off by the end of the
  // data are caught by the ok() test below.
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    uint32_t type = header.LittleDword();
    uint32_t format = header.LittleDword();
    header.LittleDword();  // size
    uint32_t offset = header.LittleDword();
    tables[type] = Table{format, offset};
  }
  if (!header.ok() || !tables.count(kMetrics) || !tables.count(kBitmaps) || !tables.count(kEncodings)) {
    *err = "a PCF font without metrics, bitmaps or encodings";
    return false;
  }

  // The BDF accelerators win when both tables are there. With neither, ascent and descent keep the
  // values the caller passed in.
  uint32_t accel_type = tables.count(kBdfAccelerators) ? kBdfAccelerators : kAccelerators;
  if (tables.count(accel_type)) {
    Reader r(data, tables[accel_type].offset);
    r.SetFormat(r.LittleDword());
    for (int i = 0; i < 8; ++i) r.Byte();  // the flags and a pad byte
    font->ascent = static_cast<int32_t>(r.Dword());
    font->descent = static_cast<int32_t>(r.Dword());
  }

  // Metrics.
  std::vector<PcfGlyph> glyphs;
  {
    Reader r(data, tables[kMetrics].offset);
    uint32_t format = r.LittleDword();
    r.SetFormat(format);
    bool compressed = (format & kCompressedMetrics) != 0;
    uint32_t n = compressed ? r.Word() : r.Dword();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      int left, right, ascent, descent;
      if (compressed) {
        // Compressed metrics are single bytes biased by 0x80: 0x85 means 5 and 0x7F means -1.
        left = r.Byte() - 0x80;
        right = r.Byte() - 0x80;
        r.Byte();  // character width
        ascent = r.Byte() - 0x80;
        descent = r.Byte() - 0x80;
      } else {
        left = static_cast<int16_t>(r.Word());
        right = static_cast<int16_t>(r.Word());
        r.Word();
        ascent = static_cast<int16_t>(r.Word());
        descent = static_cast<int16_t>(r.Word());
        r.Word();
      }
      PcfGlyph glyph;
      glyph.left = left;
      // A right edge at or before the left one gives an empty glyph, not a negative width.
      glyph.width = std::max(0, right - left);
      glyph.ascent = ascent;
      glyph.descent = descent;
      glyphs.push_back(glyph);
    }
    if (!r.ok()) {
      *err = "PCF metrics cut short";
      return false;
    }
  }

  // Bitmaps: each row padded to the format's unit.
  {
    Reader r(data, tables[kBitmaps].offset);
    uint32_t format = r.LittleDword();
    r.SetFormat(format);
    uint32_t n = r.Dword();
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < n && r.ok(); ++i) offsets.push_back(r.Dword());
    // Skips the four total sizes, one for each padding; the bitmap data starts right after them,
    // so `base` must be taken here.
    for (int i = 0; i < 4; ++i) r.Dword();
    size_t base = r.at();
    size_t pad = size_t{1} << (format & 3);
    bool msb_bit = (format & 8) != 0;
    // Glyph i takes offset i below, so the two counts must agree.
    if (!r.ok() || n != glyphs.size()) {
      *err = "PCF bitmaps do not match the metrics";
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      PcfGlyph& glyph = glyphs[i];
      size_t row_bytes = (static_cast<size_t>(glyph.width) + 7) / 8;
      // Rounds up to a multiple of the padding: a glyph 5 dots wide needs 1 byte, which becomes 4
      // when pad is 4.
      row_bytes = (row_bytes + pad - 1) / pad * pad;
      int rows = std::max(0, glyph.ascent + glyph.descent);
      size_t at = base + offsets[i];
      for (int y = 0; y < rows; ++y) {
        uint32_t bits = 0;
        for (size_t b = 0; b < row_bytes && b < 4; ++b) {
          size_t where = at + static_cast<size_t>(y) * row_bytes + b;
          // Bitmap bytes past the end of the data count as blank dots and do not fail the parse.
          uint8_t byte = where < data.size() ? data[where] : 0;
          // With the lowest bit leftmost the byte is mirrored, 0x01 becoming 0x80, so that the
          // left dot ends up high in either case.
          if (!msb_bit) {
            uint8_t reversed = 0;
            for (int k = 0; k < 8; ++k) reversed |= static_cast<uint8_t>(((byte >> k) & 1) << (7 - k));
            byte = reversed;
          }
          // Byte 0 fills bits 31 to 24, byte 1 bits 23 to 16, and so on.
          bits |= uint32_t{byte} << (24 - 8 * b);
        }
        glyph.rows.push_back(bits);
      }
    }
  }

  // Encodings.
  Reader r(data, tables[kEncodings].offset);
  r.SetFormat(r.LittleDword());
  // The table is a grid of high bytes (min1 to max1) by low bytes (min2 to max2), stored row by
  // row.
  int min2 = r.Word(), max2 = r.Word(), min1 = r.Word(), max1 = r.Word();
  r.Word();  // default character
  for (int b1 = min1; b1 <= max1 && r.ok(); ++b1) {
    for (int b2 = min2; b2 <= max2 && r.ok(); ++b2) {
      uint16_t index = r.Word();
      // 0xFFFF marks a code without a glyph. High byte 0x30 and low byte 0x42 make the code
      // 0x3042.
      if (index != 0xFFFF && index < glyphs.size()) font->glyphs[static_cast<char32_t>(b1 * 256 + b2)] = glyphs[index];
    }
  }
  if (!r.ok()) {
    *err = "PCF encodings cut short";
    return false;
  }
  return true;
}

std::vector<uint8_t> SmallGlyph(const PcfGlyph& glyph, int ascent) {
  std::vector<uint8_t> out(6, 0);
  for (int y = 0; y < static_cast<int>(glyph.rows.size()); ++y) {
    // Lines up the baselines: with a font ascent of 6, a glyph of ascent 2 has its first row in
    // cell row 4. Dots outside the cell are dropped.
    int cell_y = ascent - glyph.ascent + y;
    if (cell_y < 0 || cell_y >= 8) continue;
    for (int x = 0; x < glyph.width; ++x) {
      int cell_x = glyph.left + x;
      if (cell_x < 0 || cell_x >= 6) continue;
      // Turns rows into columns: a dot in cell row 3 sets 0x08 in the byte of its column.
      if ((glyph.rows[static_cast<size_t>(y)] >> (31 - x)) & 1) out[static_cast<size_t>(cell_x)] |= static_cast<uint8_t>(1 << cell_y);
    }
  }
  return out;
}

}  // namespace font_file
