/*
 * Writes and reads job files: DOS executables that carry a job header in front of their code and
 * data. WriteJobFile checks the spec, assembles the stubs, fills in both headers and appends the
 * parts in the order of their fixed code offsets. BuildJobFile leads from the builders to a file
 * and finishes the data first, because the struct routine needs the struct's address. ParseJobFile
 * goes the other way and cuts the file by the lengths in the job header, which ReadJobHeader
 * decodes after a size check.
 */
#include "tools/jobgen/job_file.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace jobgen {
namespace {

// Set DS to CS, print the text at 0x3D, run the command text at 0x16 once
// this program has ended (DOS 4Bh/03h), end with code 0.
constexpr uint8_t kDosStub[] = {0x0E, 0x1F, 0xBA, 0x3D, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xBA, 0x16,
                                0x00, 0xB8, 0x03, 0x4B, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
// The command text starts right after these 22 bytes, and the stub holds the addresses of both
// texts as constants, so its length must not change.
static_assert(sizeof kDosStub == kStubCommandText);

constexpr char kCommandPrefix[] = "taskel.exe ";
constexpr char kCommandSuffix[] = " /lw /ff";
constexpr char kLoadingText[] = "Loading...\r\n\0$";  // the "$" ends the DOS print
// The literal's own closing NUL is not counted. The 14 bytes that are left fill 0x3D to 0x4A, up
// to the entry stub.
static_assert(sizeof kLoadingText - 1 == kEntryStub - kStubLoadingText);

// The stack top of the DOS header lies this far above the image size, and
// the extra paragraphs cover it: it is 48 + 0xE0 bytes past the load module.
constexpr uint16_t kStackAboveImage = 0xE0;
// (48 + 224 + 15) / 16 gives 17 paragraphs, which is exactly the 272 bytes needed.
constexpr uint16_t kExtraParagraphs = (kCodeFileOffset + kStackAboveImage + 15) / 16;
constexpr uint16_t kHeaderParagraphs = kCodeFileOffset / 16;

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool CheckFileName(const std::string& name, std::string* err) {
  // The final 1 keeps a NUL at the end of the text: 39 - 11 - 8 - 1 leaves 19 characters for the
  // name.
  size_t room = kStubCommandTextSize - (sizeof kCommandPrefix - 1) - (sizeof kCommandSuffix - 1) - 1;
  if (name.empty() || name.size() > room) {
    *err = "job file name \"" + name + "\" must have 1 to " + std::to_string(room) +
           " characters to fit the stub's command text";
    return false;
  }
  for (char c : name) {
    // A blank or a "/" would split the engine's command line.
    if (c <= ' ' || c > '~' || c == '/') {
      *err = "job file name \"" + name + "\" holds a character that the stub's command line cannot carry";
      return false;
    }
  }
  return true;
}

// Entry stub and return trampoline, code offsets 0x4B to 0x57.
std::optional<std::vector<uint8_t>> AssembleStubs(uint16_t struct_routine, std::string* err) {
  // The origin makes the call's relative operand come out right: a routine at 0x58 lies 0x0A past
  // the end of the call at 0x4E.
  Assembler stubs(kEntryStub);
  stubs.Call(stubs.LabelAt(struct_routine));
  stubs.Ret();
  // The engine patches both words before every call (segment, then offset).
  stubs.MovImm(Reg::kCX, 0);
  stubs.Push(Reg::kCX);
  stubs.MovImm(Reg::kCX, 0);
  stubs.Push(Reg::kCX);
  // RETF pops the offset first and the segment second, hence the order of the pushes. The
  // trampoline's 9 bytes end at 0x57, so the procedures start at 0x58.
  stubs.Retf();
  return stubs.Finish(err);
}

}  // namespace

// A last page count of 0 means that the last page is full. 11 pages with 435 bytes in the last
// give 10 * 512 + 435 = 5555. Zero pages return early, before pages - 1 could go negative.
uint32_t DosHeader::ImageSize() const {
  if (pages == 0) return 0;
  return last_page_bytes == 0 ? pages * 512u : (pages - 1) * 512u + last_page_bytes;
}

std::optional<std::vector<uint8_t>> WriteJobFile(const JobFileSpec& spec, std::string* err) {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  // A given command replaces the whole text, and the file name is then neither checked nor used.
  if (spec.command) {
    if (spec.command->size() > kStubCommandTextSize) {
      *err = "the stub's command text has at most " + std::to_string(kStubCommandTextSize) + " bytes";
      return std::nullopt;
    }
  } else if (!CheckFileName(spec.file_name, err)) {
    return std::nullopt;
  }
  size_t code_length = kProcedures + spec.procedures.size();
  if (spec.struct_routine < kProcedures || spec.struct_routine >= code_length) {
    char offset[8];
    std::snprintf(offset, sizeof offset, "0x%04X", spec.struct_routine);
    *err = std::string("struct routine at code offset ") + offset + " is outside the procedures";
    return std::nullopt;
  }
  size_t file_length = kCodeFileOffset + code_length + spec.data.size();
  size_t image_size = file_length - kImageSizeShortfall;
  // Leaves room for the default stack top too, which is a 16-bit word 0xE0 above the image size.
  // After this check the casts of the sizes to uint16_t lose nothing.
  if (code_length > 0xFFFF || spec.data.size() > 0xFFFF || image_size + kStackAboveImage > 0xFFFF) {
    *err = "job file of " + std::to_string(file_length) + " bytes is too large for its 16-bit size fields";
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> stubs = AssembleStubs(spec.struct_routine, err);
  if (!stubs) return std::nullopt;

  std::vector<uint8_t> file(kCodeFileOffset);
  file[0] = 'M';
  file[1] = 'Z';
  PutWord(file, 2, spec.last_page_bytes.value_or(static_cast<uint16_t>(image_size % 512)));
  PutWord(file, 4, spec.pages.value_or(static_cast<uint16_t>((image_size + 511) / 512)));
  PutWord(file, 8, kHeaderParagraphs);
  PutWord(file, 10, spec.extra_paragraphs.value_or(kExtraParagraphs));
  PutWord(file, 12, spec.extra_paragraphs.value_or(kExtraParagraphs));
  PutWord(file, 16, spec.stack.value_or(static_cast<uint16_t>(image_size + kStackAboveImage)));
  // Reads the page fields back, because overrides may disagree with each other or with the real
  // size. A pair is accepted only if it gives the image size.
  DosHeader written{};
  written.last_page_bytes = GetWord(file, 2);
  written.pages = GetWord(file, 4);
  if (written.ImageSize() != image_size) {
    *err = "the DOS header's page fields give " + std::to_string(written.ImageSize()) + " bytes, not the image size " +
           std::to_string(image_size);
    return std::nullopt;
  }
  // Relocations, SS, checksum, IP, CS, table offset and overlay stay 0.

  uint16_t data_length = static_cast<uint16_t>(spec.data.size());
  file[kJobHeaderOffset] = kJobHeaderSize;
  PutWord(file, kJobHeaderOffset + 1, static_cast<uint16_t>(image_size));
  PutWord(file, kJobHeaderOffset + 3, static_cast<uint16_t>(code_length));
  PutWord(file, kJobHeaderOffset + 5, spec.data_size.value_or(data_length));
  PutWord(file, kJobHeaderOffset + 7, data_length);
  PutWord(file, kJobHeaderOffset + 9, spec.data_base.value_or(kJobDataBase));
  PutWord(file, kJobHeaderOffset + 11, spec.clear_start.value_or(data_length));
  PutWord(file, kJobHeaderOffset + 13, spec.clear_length.value_or(0));

  // The order of these inserts sets the code offsets: 22, 39, 14 and 13 bytes bring the procedures
  // to 0x58.
  file.insert(file.end(), std::begin(kDosStub), std::end(kDosStub));
  std::string command = spec.command.value_or(kCommandPrefix + spec.file_name + kCommandSuffix);
  command.resize(kStubCommandTextSize, '\0');
  file.insert(file.end(), command.begin(), command.end());
  file.insert(file.end(), std::begin(kLoadingText), std::end(kLoadingText) - 1);
  file.insert(file.end(), stubs->begin(), stubs->end());
  file.insert(file.end(), spec.procedures.begin(), spec.procedures.end());
  file.insert(file.end(), spec.data.begin(), spec.data.end());
  return file;
}

uint16_t EmitStructRoutine(Assembler& assembler, uint16_t struct_address) {
  uint16_t offset = assembler.Here();
  assembler.MovImm(Reg::kAX, struct_address);
  assembler.Ret();
  return offset;
}

std::optional<std::vector<uint8_t>> BuildJobFile(const std::string& file_name, const JobDataBuilder& data,
                                                 Assembler& procedures, std::string* err) {
  std::optional<JobData> job_data = data.Finish(err);
  if (!job_data) return std::nullopt;
  JobFileSpec spec;
  spec.file_name = file_name;
  // The routine goes behind the caller's procedures, so code offsets already stored in the data
  // stay valid. It must be emitted before Finish takes the bytes.
  spec.struct_routine = EmitStructRoutine(procedures, job_data->struct_address);
  std::optional<std::vector<uint8_t>> code = procedures.Finish(err);
  if (!code) return std::nullopt;
  spec.procedures = std::move(*code);
  spec.data = std::move(job_data->bytes);
  // The file name is checked only here, so a call that fails on the name has already added the
  // struct routine to `procedures`.
  return WriteJobFile(spec, err);
}

std::optional<JobHeader> ReadJobHeader(std::span<const uint8_t> file, std::string* err) {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  if (file.size() < kJobHeaderOffset + kJobHeaderSize) {
    *err = "file of " + std::to_string(file.size()) + " bytes ends before the job header";
    return std::nullopt;
  }
  return DecodeJobHeader(file.subspan<kJobHeaderOffset, kJobHeaderSize>());
}

std::optional<JobFileParts> ParseJobFile(std::span<const uint8_t> file, std::string* err) {
  std::string ignored;
  if (err == nullptr) err = &ignored;
  std::optional<JobHeader> header = ReadJobHeader(file, err);
  if (!header) return std::nullopt;
  size_t code_end = kCodeFileOffset + size_t{header->code_length};
  size_t data_end = code_end + header->data_length;
  // Also makes sure that the 48 bytes before the code are there, since ReadJobHeader asks for only
  // 43.
  if (file.size() < data_end) {
    *err = "file of " + std::to_string(file.size()) + " bytes is shorter than the " + std::to_string(data_end) +
           " that its job header gives";
    return std::nullopt;
  }
  JobFileParts parts;
  parts.header = *header;
  DosHeader& dos = parts.dos;
  dos.signature[0] = file[0];
  dos.signature[1] = file[1];
  // Listed in file order: the 13 words lie one after the other from offset 2, so field i is at 2 +
  // 2 * i and the order here must match the DOS header.
  uint16_t* fields[] = {&dos.last_page_bytes,      &dos.pages,  &dos.relocations, &dos.header_paragraphs,
                        &dos.min_extra_paragraphs, &dos.max_extra_paragraphs, &dos.ss, &dos.sp, &dos.checksum,
                        &dos.ip,                   &dos.cs,     &dos.relocation_table, &dos.overlay};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = GetWord(file, 2 + 2 * i);
  parts.code.assign(file.begin() + kCodeFileOffset, file.begin() + code_end);
  parts.data.assign(file.begin() + code_end, file.begin() + data_end);
  parts.trailing = file.size() - data_end;
  return parts;
}

}  // namespace jobgen
