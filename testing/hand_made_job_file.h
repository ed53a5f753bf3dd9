// A job file put together field by field, as another job generator might
// write it, for the tests that check what jobgen makes of such files: not
// with jobgen's own writer, so that its faults cannot hide there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/job_format.h"

namespace jobgen::testing {

// The header fields another generator may write otherwise than jobgen.
struct HandMadeHeader {
  uint16_t extra_paragraphs = 0x20;
  uint16_t stack_above_image = 0x100;
  uint16_t data_room = 32;  // data size beyond the data length
  uint16_t clear_length = 0;
};

// The file of `code` (from code offset 0, the stub too) and `data` (from the
// data base): the DOS header, the job header, then both blocks.
inline std::vector<uint8_t> HandMadeJobFile(const std::vector<uint8_t>& code, const std::vector<uint8_t>& data,
                                            const HandMadeHeader& header = {}) {
  using namespace job_format;
  auto Put16 = [](std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  size_t length = kCodeFileOffset + code.size() + data.size();
  std::vector<uint8_t> file(length, 0);
  std::copy(code.begin(), code.end(), file.begin() + kCodeFileOffset);
  std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(kCodeFileOffset + code.size()));
  auto image = static_cast<uint16_t>(length - kImageSizeShortfall);
  file[0] = 'M';
  file[1] = 'Z';
  Put16(file, 2, image % 512);
  Put16(file, 4, static_cast<uint16_t>((image + 511) / 512));
  Put16(file, 8, 3);
  Put16(file, 10, header.extra_paragraphs);
  Put16(file, 12, header.extra_paragraphs);
  Put16(file, 16, static_cast<uint16_t>(image + header.stack_above_image));
  file[kJobHeaderOffset] = kJobHeaderSize;
  Put16(file, kJobHeaderOffset + 1, image);
  Put16(file, kJobHeaderOffset + 3, static_cast<uint16_t>(code.size()));
  Put16(file, kJobHeaderOffset + 5, static_cast<uint16_t>(data.size() + header.data_room));
  Put16(file, kJobHeaderOffset + 7, static_cast<uint16_t>(data.size()));
  Put16(file, kJobHeaderOffset + 9, kJobDataBase);
  Put16(file, kJobHeaderOffset + 11, static_cast<uint16_t>(data.size()));
  Put16(file, kJobHeaderOffset + 13, header.clear_length);
  return file;
}

}  // namespace jobgen::testing
