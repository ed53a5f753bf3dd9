// Loading of a job file: header checks, code buffer, job data, lib function
// vectors, trampoline, and the job struct from the entry stub.
#include <array>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {
bool Engine::LoadJob(std::string_view name) {
  terminal::Files& files = firmware_.files;
  auto fail = [&](std::string_view message) {
    Print(message);
    WriteLog("%s", {message});
    return false;
  };

  Trace("load job %s...\n", {name});
  auto handle = files.Open(name, terminal::Files::Mode::kRead);
  if (!handle) {
    Trace("open job execution %s failed!\n", {name});
    return fail("Job not found\n");
  }
  job_file_ = *handle;

  std::array<uint8_t, kJobHeaderSize> header_bytes{};
  if (files.Seek(job_file_, kJobHeaderOffset, terminal::Files::Whence::kStart) != kJobHeaderOffset ||
      files.Read(job_file_, header_bytes) != static_cast<long>(header_bytes.size())) {
    return fail("Invalid job file\n");
  }
  JobHeader header = DecodeJobHeader(header_bytes);

  if (header.data_base != kJobDataBase) {
    PrintF("Job incompatible (%04X/e:%04X)\nTry make and\ndownload job\nagain\n", header.data_base, kJobDataBase);
    WriteLog("data seg: job=%04X, engine=%04X\njob incompatible with engine\n", {header.data_base, kJobDataBase});
    files.Remove("taskel.exe");
    return false;
  }
  if (header.data_size > kJobDataAreaSize) {
    PrintF("Job is too big\n%d/%d\n", header.data_size, kJobDataAreaSize);
    WriteLog("Job is too big (%d/%d)\n", {header.data_size, kJobDataAreaSize});
    return false;
  }
  // The stored data and the part to clear must lie in the job data area too:
  // beyond it they would overwrite the engine's data, stack and heap.
  if (header.data_length > kJobDataAreaSize ||
      uint32_t{header.clear_start} + header.clear_length > kJobDataAreaSize) {
    return fail("Invalid job file\n");
  }

  uint32_t buffer_size = uint32_t{header.code_length} + 16;
  code_buffer_ = heap_.Allocate(buffer_size);
  if (code_buffer_ == 0) return fail("No enough memory\n");
  uint16_t aligned = static_cast<uint16_t>((code_buffer_ + 15) & ~15);
  job_code_segment_ = static_cast<uint16_t>(kDataSegment + aligned / 16);
  // Stale bytes must not pass for code: the buffer starts out zero.
  memory_.Fill(kDataSegment, code_buffer_, 0, buffer_size);

  std::vector<uint8_t> block(header.code_length);
  if (files.Seek(job_file_, kCodeFileOffset, terminal::Files::Whence::kStart) != kCodeFileOffset ||
      files.Read(job_file_, block) != static_cast<long>(block.size())) {
    return fail("Invalid job file\n");
  }
  memory_.Write(job_code_segment_, 0, block);
  block.assign(header.data_length, 0);
  if (files.Read(job_file_, block) != static_cast<long>(block.size())) return fail("Invalid job file\n");
  memory_.Write(kDataSegment, kJobDataBase, block);
  files.Close(job_file_);
  job_file_ = -1;

  if (memory_.Byte(job_code_segment_, kReturnTrampoline) != 0xB9 || memory_.Byte(kHostSegment, kLibEntry60) != 0xCF) {
    return fail("Job engine error\n");
  }
  for (uint16_t vector : {kLibEntry60, kLibEntry61, kLibEntry62}) {
    memory_.SetWord(0, static_cast<uint16_t>(vector * 4), vector);
    memory_.SetWord(0, static_cast<uint16_t>(vector * 4 + 2), kHostSegment);
  }
  memory_.SetWord(job_code_segment_, kTrampolineSegmentWord, kHostSegment);
  memory_.Fill(kDataSegment, static_cast<uint16_t>(kJobDataBase + header.clear_start), 0, header.clear_length);

  job_struct_ = static_cast<uint16_t>(CallJobProcedure(kEntryStub, {}));
  if (ds().Word(static_cast<uint16_t>(job_struct_ + kStructCheckWord)) != kStructCheck) {
    // The struct stays known: its own log flag decides whether this is logged.
    return fail("Job struct error\n");
  }
  if (config_.check != nullptr) config_.check->JobLoaded(*this);
  return true;
}

}  // namespace engine
