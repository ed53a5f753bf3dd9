// Verifies a job file, ours or another's, and lists it.
//
// The checks: the DOS and job header fields against each other and the file
// length; the stub, its command text and the return trampoline; that the code
// from the entry stub to its end decodes into job code forms without a gap,
// with every lib call in the catalogue; the struct routine and the struct's
// check word; that the node type, node name, link and property tables and the
// message texts lie inside the job data and hold together.
//
// The listing shows the struct's fields, the node, link, record and property
// tables and the decoded code with its lib calls named. It is a text dump
// meant to be compared with a stored copy, so it never holds anything that
// changes from one build to the next.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/jobgen/instruction_forms.h"
#include "tools/jobgen/job_data.h"
#include "tools/jobgen/job_file.h"

namespace jobgen {

struct ListedNode {
  uint8_t id = 0;
  uint8_t type = 0;
  std::string name;
};

struct ListedProperty {
  uint16_t key = 0;
  uint16_t value = 0;
  int type = 0, id = 0, item = 0;  // the triple the key stands for
};

// What the checker read; the listing is made from it.
struct JobTables {
  JobFileParts parts;
  size_t file_size = 0;
  DecodedCode code;
  uint16_t struct_routine = 0;
  uint16_t struct_address = 0;
  bool struct_ok = false;  // the struct lies inside the data
  std::vector<ListedNode> nodes;
  std::vector<LinkRecord> links;
  std::vector<ListedProperty> properties;

  // Job data access by data-segment address; out of range reads give 0.
  bool InData(uint32_t address, uint32_t length = 1) const;
  uint8_t Byte(uint32_t address) const;
  uint16_t Word(uint32_t address) const;
  // The NUL-terminated text at `address`, or nullopt when it runs out of the data.
  std::optional<std::string> Text(uint32_t address) const;
  const ListedProperty* FindProperty(int type, int id, int item) const;
  std::string NodeName(int id) const;
};

struct CheckReport {
  std::string listing;
  std::vector<std::string> problems;  // empty for a sound file
  JobTables tables;                   // what the listing was made from
};

CheckReport CheckJobFile(std::span<const uint8_t> file);

// The listing (job_listing.cpp).
std::string ListJob(const JobTables& tables);
// A text in double quotes with C escapes.
std::string QuoteText(std::string_view text);

}  // namespace jobgen
