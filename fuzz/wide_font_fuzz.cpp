// Any double-byte font file, any japfont.bmp and any text: the font loads
// or is refused with its message, the text is drawn through the video
// handler and PutWideChar, never reading outside the file or the buffers.
// Byte 0: bit 0 Japanese (else Chinese), bit 1 a japfont.bmp of the font
// file's first 1024 bytes; byte 1: the length of the text that follows; the
// rest is the font file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "fuzz/memory_terminal.h"
#include "terminal/device/device.h"
#include "terminal/services/wide_font.h"
#include "testing/fixture_job_file.h"
#include "tools/jobgen/job_file.h"

namespace {

std::vector<uint8_t> FixtureJob() {
  jobgen::JobDataBuilder data;
  jobgen::Assembler code(jobgen::kProcedures);
  data.AddNode(1, jobgen::NodeType::kMenu, "Menu");
  data.Struct().language = 1;
  data.Struct().font = 0;
  return engine::testing::BuildFixtureJobFile("FUZZ.EXE", data, code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> job = FixtureJob();
  if (size < 2) return 0;
  const bool japanese = (data[0] & 1) != 0;
  const size_t text_size = std::min<size_t>(data[1], size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), text_size);
  const std::vector<uint8_t> font(data + 2 + text_size, data + size);

  fuzzing::QuietTerminal dos;
  terminal::MemoryDisk disk;
  disk.Put("FUZZ.EXE", job);
  disk.Put("taskel.ccb", font);
  if (data[0] & 2) disk.Put("japfont.bmp", std::vector<uint8_t>(font.begin(), font.begin() + std::min<size_t>(1024, font.size())));
  terminal::Trace trace;
  terminal::Device device({}, disk, trace, dos);
  terminal::Firmware firmware = device.firmware();
  engine::Engine engine(firmware);
  if (!engine.LoadJob("FUZZ.EXE")) std::abort();
  engine.startup().language = japanese ? 2 : 1;
  if (engine::LoadWideFont(engine) == 1) {
    engine.Print(text);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      uint16_t at = engine::kScratchBuffer;
      engine.ds().SetByte(at, static_cast<uint8_t>(text[i]));
      engine.ds().SetByte(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(text[i + 1]));
      engine::PutWideChar(engine, at);
    }
  }
  engine::UnloadWideFont(engine);
  return 0;
}
