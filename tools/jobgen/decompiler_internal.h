// The decompiler's parts, shared by decompiler.cpp (the driver, the file
// layout and the image source), decompile_code.cpp (the assembly) and
// decompile_source.cpp (the readable source).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/jobgen/job_check.h"

namespace jobgen::decompile {

std::string Hex4(uint32_t value);  // 0x1234
std::string Hex2(uint32_t value);  // 0x12
// A text in double quotes whose escapes give `bytes` back, in no character set.
std::string QuoteRaw(std::string_view bytes);
// The same with the characters of the job's character set written as UTF-8
// and the other bytes as escapes (`charset` empty: every byte beyond ASCII).
std::string QuoteText(std::string_view bytes, std::string_view charset);
// `text` for a comment: control characters as \xNN, so that it stays on
// its line.
std::string Printable(std::string_view text);
// A name usable in a source, from `text` ("Main Menu" gives Main_Menu).
std::string Identifier(std::string_view text);
bool IsIdentifier(std::string_view text);

// What the job file holds, as the decompiler sees it.
struct JobView {
  const JobTables& t;
  std::span<const uint8_t> file;
  std::string file_name;  // the job file's own name
  std::string charset;    // of the job's texts (TextCharsetOf)

  uint16_t DataEnd() const { return static_cast<uint16_t>(kJobDataBase + t.parts.data.size()); }
  std::string_view DataBytes(uint32_t address, uint32_t length) const;
  // The bytes from `address` to its NUL, without it; nullopt when no NUL comes.
  std::optional<std::string> TextAt(uint32_t address) const { return t.Text(address); }
};

// The job block's settings of the file's layout (header fields, the stub's
// command) that differ from what jobgen writes, one per line; the `file`
// setting when the command names the file as jobgen writes it.
std::string FileLayoutLines(const JobView& job);
// A name for the job block, from the file name.
std::string JobName(const JobView& job);

// A run of job code written in the assembly form.
struct CodeBlock {
  uint16_t start = 0, end = 0;
  std::string name;  // the procedure's name (its first instruction's label)
  bool is_event = false;
  std::string comment;  // above the block
};

// How an operand address (a16) is written: "count", "count+2", "\"text\""
// or "0x2C00"; and a comment for the line, if any.
struct AddressText {
  std::string text;
  std::string comment;
};
using Symbolizer = std::function<AddressText(uint16_t address)>;

// The blocks of the code from kProcedures to `code_end`, split at the
// entries: the program nodes' procedures (named after their nodes), the
// event routine, `extra` (name by offset) and the start of the code.
std::vector<CodeBlock> SplitCode(const JobView& job, uint16_t code_end, const std::map<uint16_t, std::string>& extra);
// The blocks in the assembly form: a label at every jump and call target,
// lib calls by name, comments on code that no entry reaches.
// With `job_struct`, the struct routine's `mov ax` of the struct's address
// is written `mov ax, job_struct`.
std::string AssemblySource(const JobView& job, const std::vector<CodeBlock>& blocks, const Symbolizer& symbol,
                           std::optional<uint16_t> job_struct = std::nullopt);

// Bytes of the job data that no declaration sets, with what they lie in.
struct Overlay {
  uint16_t address = 0;
  std::vector<uint8_t> bytes;
  std::string what;
};
// A `data` line of `bytes` at `at` (an address or a piece), with a comment
// naming `what` they lie in; the lines of `overlays` at their addresses.
std::string DataLine(const std::string& at, std::span<const uint8_t> bytes, const std::string& what);
std::string DataLines(const std::vector<Overlay>& overlays);

// The readable source, or nullopt when jobgen's layout cannot give the
// file (decompile_source.cpp), with data lines for `overlays`.
std::optional<std::string> ReadableSource(const JobView& job, const std::vector<Overlay>& overlays);
// The declarations of a file in its own order of the job data, without the
// layout block, and the pieces that they make, by address and tag.
struct PlacedDeclarations {
  std::string source;
  std::map<uint16_t, std::string> pieces;
  // The pieces that lie at another piece (`TAG at OTHER`): tag, other tag.
  std::vector<std::pair<std::string, std::string>> shared;
  std::map<int, std::string> node_names;  // what the source calls each node, by id
};
std::optional<PlacedDeclarations> PlacedDeclarationsOf(const JobView& job);
// The same with the layout block that puts the pieces where the file has
// them, and data lines for `overlays`, each at the piece it lies in so
// that it moves with it (decompile_layout.cpp).
std::optional<std::string> PlacedSource(const JobView& job, const std::vector<Overlay>& overlays);

// The image source: the data as it stands, the code in the assembly form.
std::string ImageSource(const JobView& job);

// What lies at each piece start of the job data, for comments: messages,
// property values, tables, the struct.
std::map<uint16_t, std::string> DataPieces(const JobView& job);

}  // namespace jobgen::decompile
