// Writes a complete job file (DOS header, job header, DOS stub, entry stub,
// return trampoline, procedures, data) and splits one back into its parts.
//
// Every `err` of jobgen's image writer may be null when the message is not
// wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/jobgen/assembler.h"
#include "tools/jobgen/job_data.h"
#include "tools/jobgen/job_layout.h"

namespace jobgen {

struct JobFileSpec {
  std::string file_name;            // the name the stub runs the engine with, e.g. "HL_HHT3.EXE"
  std::vector<uint8_t> procedures;  // job code assembled with origin kProcedures
  uint16_t struct_routine = 0;      // code offset of the routine that returns the struct's address in AX
  std::vector<uint8_t> data;        // the job data block
  // Header fields that default to what a sound job file has; set them to
  // make files that the engine must refuse.
  std::optional<uint16_t> data_size;     // default: the data length
  std::optional<uint16_t> data_base;     // default: kJobDataBase
  std::optional<uint16_t> clear_start;   // default: the data length
  std::optional<uint16_t> clear_length;  // default: 0
  // The stub's command text as it stands (at most 39 bytes, NUL-padded);
  // default: "taskel.exe NAME /lw /ff".
  std::optional<std::string> command;
  // DOS header fields: SP (default 0xE0 above the image), the equal minimum
  // and maximum extra paragraphs, and the page fields, which must give the
  // image size.
  std::optional<uint16_t> stack, extra_paragraphs, pages, last_page_bytes;
};

// The bytes of the file. Fails for a file name that does not fit the stub's
// command text or is not one word of printable characters, a struct routine
// outside the procedures, and a file too large for the 16-bit size fields.
// The data size is not checked against the job data area: that is the
// caller's (and the engine's) concern.
std::optional<std::vector<uint8_t>> WriteJobFile(const JobFileSpec& spec, std::string* err);

// Emits the standard struct routine (mov ax, struct_address; ret) at the
// assembler's Here() and returns its code offset.
uint16_t EmitStructRoutine(Assembler& assembler, uint16_t struct_address);

// The usual way to a whole file: finishes `data`, appends the struct routine
// to `procedures` (made with origin kProcedures) and writes the file with the
// default header fields.
std::optional<std::vector<uint8_t>> BuildJobFile(const std::string& file_name, const JobDataBuilder& data,
                                                 Assembler& procedures, std::string* err);

// The DOS executable header, field by field.
struct DosHeader {
  uint8_t signature[2];
  uint16_t last_page_bytes;
  uint16_t pages;
  uint16_t relocations;
  uint16_t header_paragraphs;
  uint16_t min_extra_paragraphs;
  uint16_t max_extra_paragraphs;
  uint16_t ss;
  uint16_t sp;
  uint16_t checksum;
  uint16_t ip;
  uint16_t cs;
  uint16_t relocation_table;
  uint16_t overlay;

  // The image size that the page fields give.
  uint32_t ImageSize() const;
};

struct JobFileParts {
  DosHeader dos;
  JobHeader header;
  std::vector<uint8_t> code;  // code_length bytes from file offset 48
  std::vector<uint8_t> data;  // data_length bytes after the code
  size_t trailing = 0;        // bytes after the data; 0 in a sound file
};

// Reads the job header as the engine does: 15 bytes at offset 28. Fails on a
// file shorter than that.
std::optional<JobHeader> ReadJobHeader(std::span<const uint8_t> file, std::string* err);

// Splits a file into its headers, code and data. Fails only when the file is
// too short for the lengths that its job header gives; every field, the "MZ"
// too, is left for the caller to judge.
std::optional<JobFileParts> ParseJobFile(std::span<const uint8_t> file, std::string* err);

}  // namespace jobgen
