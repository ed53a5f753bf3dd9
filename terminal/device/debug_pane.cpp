/*
 * Turns the state of the running job into lines of text, read anew from the engine on every call.
 * Lines puts the pane together from top to bottom: keys, state, node and last link, node values,
 * variables, registers and finally the listing around the instruction pointer. Without a job it
 * stops after the state, so the listing code can rely on an engine being there. Source files are
 * the exception to the fresh reading: their text is kept after the first use.
 */
#include "terminal/device/debug_pane.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/files/node_values.h"
#include "terminal/tables/code_decoder.h"

namespace terminal {
namespace {

constexpr const char* kKeys = "debug  F9 hide  F10 step  F11 next node  F12 continue  ^B break at a node";
// The listing shows at most eight instructions: three before the current one, itself and four
// after it.
constexpr int kListingBefore = 3, kListingAfter = 4;

// The mask keeps the result at four digits whatever is passed: 0x12345 gives "2345".
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// "label  a b c" wrapped to `width`, later lines indented like the first.
void AddWrapped(std::vector<std::string>& lines, const std::string& label, const std::vector<std::string>& items,
                size_t width) {
  std::string line = label;
  const std::string indent(label.size(), ' ');
  bool first = true;
  for (const std::string& item : items) {
    // The first item of a line is placed without a width check, so an overlong item gets a line of
    // its own instead of wrapping forever. With the label "vars   " and width 24, count=0 fills 14
    // columns; name="tea" would need 25 and moves to the next line.
    if (!first && line.size() + 1 + item.size() > width) {
      lines.push_back(line);
      line = indent;
      first = true;
    }
    line += (first ? "" : " ") + item;
    first = false;
  }
  lines.push_back(line);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte such as 0x80 would otherwise reach the format as a negative
    // number and print as FFFFFF80.
    unsigned char byte = static_cast<unsigned char>(ch);
    // Control and non-ASCII bytes are written out, so ESC shows as \x1B and cannot disturb the
    // terminal. Quotes and backslashes pass unchanged: the result is for display, not for parsing
    // back.
    if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

// Only a node stop needs the session, to look up the name; with no engine or an empty name the
// node's number is shown.
std::string DebugPane::Describe(const DebugEvent& event, DebugSession& session) {
  switch (event.kind) {
    case DebugEvent::Kind::kEntry: return "stopped before the job's first instruction";
    case DebugEvent::Kind::kBreakpoint: return "stopped at a breakpoint";
    case DebugEvent::Kind::kStep: return "stopped after one instruction";
    case DebugEvent::Kind::kInterrupt: return "stopped";
    case DebugEvent::Kind::kWatch: return "stopped after a write of a watched variable";
    case DebugEvent::Kind::kInvalid: return "stopped at an invalid instruction";
    case DebugEvent::Kind::kNode: {
      engine::Engine* engine = session.engine();
      std::string name = engine != nullptr ? engine::NodeName(*engine, event.node) : "";
      return "stopped: node " + (name.empty() ? std::to_string(event.node) : name) + " starts";
    }
  }
  return "stopped";
}

// The first node with exactly this name wins; 0 stands for no match.
int DebugPane::NodeByName(const std::string& name) const {
  for (const engine::ObservedNode& node : session_.nodes()) {
    if (node.name == name) return node.id;
  }
  return 0;
}

std::string DebugPane::SourceLine(const DebugInfo& info, int line) {
  std::string path = info.source_path().string();
  auto it = sources_.find(path);
  // An unreadable file is stored as an empty list, so it is not tried again. Later edits of the
  // source do not show during this pane's life.
  if (it == sources_.end()) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string text; std::getline(in, text);) {
      // The file is opened in binary mode, so the CR of a CRLF ending has to be removed here.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      lines.push_back(std::move(text));
    }
    it = sources_.emplace(path, std::move(lines)).first;
  }
  if (line < 1 || static_cast<size_t>(line) > it->second.size()) return "";
  std::string text = it->second[static_cast<size_t>(line - 1)];
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? "" : text.substr(start);
}

std::vector<std::string> DebugPane::Listing(const DebugInfo* info) {
  engine::Engine* engine = session_.engine();
  std::vector<std::string> lines;
  const Registers& regs = engine->cpu().regs();
  // While CS is in another segment, IP is no offset into the job code, and decoding there would
  // list unrelated bytes.
  if (engine->job_code_segment() == 0 || regs.cs != engine->job_code_segment()) {
    lines.push_back("code   (the engine runs: no job code now)");
    return lines;
  }
  // From the procedure's start (or the procedures' first byte) to a little
  // past IP: the code decodes without a gap from there.
  uint16_t from = 0x4B;
  const DebugFunction* function = info != nullptr ? info->FunctionAt(regs.ip) : nullptr;
  if (function != nullptr) from = function->low;
  // An IP below the chosen start would otherwise fall outside the decoded range.
  if (regs.ip < from) from = regs.ip;
  // The copy starts at offset 0, so an index in `code` equals a code offset. The 64 bytes past IP
  // leave room for the instructions after it, and the cap keeps the read inside the segment.
  std::vector<uint8_t> code(std::min<size_t>(size_t{regs.ip} + 64, kSegmentSize));
  engine->memory().Read(engine->job_code_segment(), 0, code);
  DecodedCode decoded = DecodeJobCode(code, from);
  // Instructions vary in length, so a decode from `from` may step over IP without starting an
  // instruction there. Decoding again from IP makes the marked line right, at the cost of the
  // lines before it.
  if (std::none_of(decoded.instructions.begin(), decoded.instructions.end(),
                   [&](const Instruction& i) { return i.offset == regs.ip; })) {
    decoded = DecodeJobCode(code, regs.ip);
  }
  std::string where = "CS:IP " + Hex4(regs.cs) + ":" + Hex4(regs.ip);
  if (info != nullptr) {
    std::string place = info->Describe(regs.ip);
    if (!place.empty()) where += "  " + place;
    if (std::optional<DebugSourceLine> line = info->LineAt(regs.ip)) {
      std::string text = SourceLine(*info, line->line);
      if (!text.empty()) where += "  " + text;
    }
  }
  lines.push_back("code   " + where);
  auto at = std::find_if(decoded.instructions.begin(), decoded.instructions.end(),
                         [&](const Instruction& i) { return i.offset >= regs.ip; });
  // Near the start of the decoded code fewer lines go before: if IP is at the second instruction,
  // only one does.
  auto first = at - std::min<long>(kListingBefore, at - decoded.instructions.begin());
  for (auto it = first; it != decoded.instructions.end() && it - at <= kListingAfter; ++it) {
    lines.push_back(std::string(it == at ? "    => " : "       ") + Hex4(it->offset) + "  " + FormatInstruction(*it));
  }
  return lines;
}

std::vector<std::string> DebugPane::Lines(const std::string& state, size_t width) {
  std::vector<std::string> lines = {kKeys, state};
  engine::Engine* engine = session_.engine();
  // Everything below reads the engine and its job structure, so this check has to come first.
  if (engine == nullptr || engine->job_struct() == 0) {
    lines.push_back("(no job loaded)");
    return lines;
  }
  const DebugInfo* info = info_ ? info_() : nullptr;
  const engine::NodeState& nodes = engine->node_state();
  std::string where = "node   " + engine::NodeName(*engine, nodes.current_node) + " (" +
                      std::to_string(nodes.current_node) + ")";
  // Number 0 means that no link has been taken yet. For a number that is not among the session's
  // links, the line shows the number without the node names.
  if (int number = session_.last_link(); number != 0) {
    where += "   last link #" + std::to_string(number);
    for (const engine::ObservedLink& link : session_.links()) {
      if (link.number == number) {
        where += " " + engine::NodeName(*engine, link.from) + " -> " + engine::NodeName(*engine, link.to);
      }
    }
    if (!session_.last_link_reason().empty()) where += ": " + session_.last_link_reason();
  }
  lines.push_back(where);

  std::vector<std::string> values;
  for (const engine::ObservedNode& node : session_.nodes()) {
    engine::NodeType type = engine::GetNodeTypeByID(*engine, node.id);
    // Only collect and math nodes are listed with a value.
    if (type != engine::NodeType::kCollect && type != engine::NodeType::kMath) continue;
    values.push_back(node.name + "=" + Quoted(engine::GetNodeValueText(*engine, node.id)));
  }
  if (!values.empty()) AddWrapped(lines, "values ", values, width);

  if (info != nullptr) {
    std::vector<std::string> variables;
    terminal::SegmentView ds = engine->ds();
    for (const DebugVariable& variable : info->variables()) {
      std::string value;
      switch (variable.kind) {
        // The casts show the stored bits as signed numbers: a word of 0xFFFF prints as -1, not
        // 65535.
        case DebugVariable::Kind::kWord: value = std::to_string(static_cast<int16_t>(ds.Word(variable.address))); break;
        case DebugVariable::Kind::kLong: value = std::to_string(static_cast<int32_t>(ds.Dword(variable.address))); break;
        case DebugVariable::Kind::kText: value = Quoted(ds.ReadText(variable.address, variable.size)); break;
        case DebugVariable::Kind::kOther: value = "(" + variable.type + ")"; break;
      }
      variables.push_back(variable.name + "=" + value);
    }
    if (!variables.empty()) AddWrapped(lines, "vars   ", variables, width);
  } else {
    lines.push_back("vars   (no debug file for this job: pdt --debug-info FILE)");
  }

  const Registers& r = engine->cpu().regs();
  lines.push_back("regs   AX=" + Hex4(r.ax) + " BX=" + Hex4(r.bx) + " CX=" + Hex4(r.cx) + " DX=" + Hex4(r.dx) +
                  " SI=" + Hex4(r.si) + " DI=" + Hex4(r.di) + " BP=" + Hex4(r.bp) + " SP=" + Hex4(r.sp));
  lines.push_back("       CS=" + Hex4(r.cs) + " DS=" + Hex4(r.ds) + " SS=" + Hex4(r.ss) + " ES=" + Hex4(r.es) +
                  " IP=" + Hex4(r.ip) + " ZF=" + (r.zf ? "1" : "0") + " CF=" + (r.cf ? "1" : "0"));
  for (std::string& line : Listing(info)) lines.push_back(std::move(line));
  // The cut comes last so that it covers every line, including single items that wrapping could
  // not shorten.
  for (std::string& line : lines) {
    if (line.size() > width) line.resize(width);
  }
  return lines;
}

}  // namespace terminal
