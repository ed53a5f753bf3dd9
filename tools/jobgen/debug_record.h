// What a build knows of a job that the debug information describes: the
// source, where each routine's code and each source line's code stands,
// the variables, and the job's code and data blocks. Filled by the builder
// for every build; written out only for --debug-info.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jobgen {

struct DebugRoutine {
  std::string name;
  int line = 0;  // where it is declared
  uint16_t entry = 0, end = 0;  // code offsets, [entry, end)
  // Procedures and the event procedure set up a frame: push bp at entry,
  // mov bp, sp after it, and the epilogue (mov sp, bp; pop bp; ret) at
  // `epilogue`. An event entry runs inside the event procedure's frame.
  bool framed = true;
  uint16_t epilogue = 0;
  int parent = -1;  // an event entry: the index of the event procedure
};

struct DebugLine {
  uint16_t code = 0;  // code offset where the line's code starts
  int line = 0;
};

struct DebugVariable {
  enum class Type : uint8_t { kWord, kLong, kText };
  std::string name;
  int line = 0;
  uint16_t address = 0;  // data-segment offset
  Type type = Type::kWord;
  int size = 2;
};

struct DebugRecord {
  std::string source_path;  // as jobgen was given it
  std::string job_file_name;
  std::vector<DebugRoutine> routines;  // in code order, an event entry after its procedure
  std::vector<DebugLine> lines;        // in code order
  std::vector<DebugVariable> variables;
  uint16_t lines_end = 0;  // code offset where the line table's code ends
  uint16_t struct_address = 0;
};

}  // namespace jobgen
