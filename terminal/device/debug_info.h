// The debug information of a job as jobgen --debug-info writes it (an ELF
// file with DWARF 4): which procedure and source line a code offset belongs
// to, and the job variables by name, address and type. pdt's debug pane and
// its code checker read it; gdb reads the same file itself.
//
// Addresses here are those of the machine: code offsets in the job code
// segment (IP) and data-segment offsets, not the flat addresses of the file
// (terminal/firmware/debug_address_map.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

struct DebugFunction {
  std::string name;
  uint16_t low = 0, high = 0;  // code offsets, [low, high)
  int line = 0;                // where it is declared; 0 for none
  bool nested = false;         // an event entry inside the event procedure
};

struct DebugVariable {
  enum class Kind : uint8_t { kWord, kLong, kText, kOther };
  std::string name;
  uint16_t address = 0;  // data-segment offset
  uint16_t size = 0;
  Kind kind = Kind::kOther;
  std::string type;  // as C writes it: "int", "long", "char[16]"
  int line = 0;
};

struct DebugSourceLine {
  std::string file;  // the source as the debug file names it
  int line = 0;
};

class DebugInfo {
 public:
  // Reads a debug file; nullopt with the reason in *err for a file that is
  // not one (or not one that jobgen writes).
  static std::optional<DebugInfo> Read(std::span<const uint8_t> file, std::string* err);
  static std::optional<DebugInfo> Load(const std::filesystem::path& path, std::string* err);

  // Whether this describes the job whose code block is `code` (the job
  // file's code, as loaded at the job code segment's offset 0: the words
  // that the loader patches in the return trampoline may differ).
  bool Describes(std::span<const uint8_t> code) const;
  // Bytes of the job code that the file holds.
  size_t code_size() const { return code_.size(); }

  // The innermost function holding `code_offset`, or nullptr.
  const DebugFunction* FunctionAt(uint16_t code_offset) const;
  // The source line of the code at `code_offset`, if it has one.
  std::optional<DebugSourceLine> LineAt(uint16_t code_offset) const;
  // The first code offset of source line `line`, if code starts there.
  std::optional<uint16_t> CodeOfLine(int line) const;
  const DebugVariable* FindVariable(std::string_view name) const;
  // The variable whose bytes hold data-segment offset `address`, or nullptr.
  const DebugVariable* VariableAt(uint16_t address) const;
  // "PROCEDURE (FILE:LINE)", "PROCEDURE" or "" for reports about code.
  std::string Describe(uint16_t code_offset) const;

  const std::vector<DebugFunction>& functions() const { return functions_; }
  const std::vector<DebugVariable>& variables() const { return variables_; }
  // The source file: the path the unit names, joined to its directory.
  const std::filesystem::path& source_path() const { return source_path_; }

 private:
  struct Row {
    uint16_t code;
    int line;  // 0: no line (the end of a sequence)
  };
  std::vector<DebugFunction> functions_;
  std::vector<DebugVariable> variables_;
  std::vector<Row> rows_;  // sorted by code
  std::string file_;
  std::filesystem::path source_path_;
  std::vector<uint8_t> code_;
};

}  // namespace terminal
