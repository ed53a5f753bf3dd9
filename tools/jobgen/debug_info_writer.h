// jobgen --debug-info: an ELF file that gdb loads with `file`, describing
// one built job at the flat addresses of terminal/firmware/debug_address_map.h:
//
//   .text         the job code block at 0x10000 (code offset 0 = CS:0)
//   .data         the job data block at its data-segment offset 0x2AF0
//   .debug_info   one compile unit (DWARF 4): the procedures, the event
//                 procedure with its entries nested in it (on_link_26,
//                 on_initial_NODE, on_36500, ...), the variables with their
//                 types (int: 16 bits, long: 32, char[N] for texts)
//   .debug_line   the procedures' code by line of the .job source
//   .debug_frame  how each frame unwinds: 16-bit return offsets in the job
//                 code segment, BP saved by the prologue; the return
//                 trampoline ends the chain
//   .symtab       the routines (the stubs and the struct routine too) and
//                 the variables and the job struct
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/jobgen/debug_record.h"

namespace jobgen {

// `code` and `data` are the job file's code and data blocks; `directory`
// is the directory that the source path is relative to.
std::vector<uint8_t> WriteDebugFile(const DebugRecord& record, std::span<const uint8_t> code,
                                    std::span<const uint8_t> data, const std::string& directory);

}  // namespace jobgen
