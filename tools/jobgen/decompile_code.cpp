// Job code in the assembly form: the code split into procedures at its
// entries, a label at every jump and call target, lib calls by name.
#include <algorithm>
#include <deque>

#include "engine/core/lib_catalogue.h"
#include "tools/jobgen/decompiler_internal.h"

namespace jobgen::decompile {
namespace {

// Splits the code of a job into blocks at its entry addresses and writes the blocks as assembly
// source. SplitCode gathers starts in order of priority, the first claim on an address keeping it,
// and ends a block where the next begins. AssemblySource takes those blocks, names jump and call
// targets after them or by an L label, and follows the flow from the entries to mark what they do
// not reach. Both work on the same decoded instruction list, which has to be sorted by offset for
// the search and the block ranges to hold.
bool EndsFlow(Form form) { return form == Form::kRet || form == Form::kRetf || form == Form::kJmpRel16; }
// Calls and conditional jumps are here but not in EndsFlow: their targets need labels, while the
// flow may also go on at the next instruction.
bool Jumps(Form form) {
  return form == Form::kJeRel8 || form == Form::kJneRel8 || form == Form::kJmpRel16 || form == Form::kCallRel16;
}

// The lib function that `mov ax, number` then `int` calls, or nullptr.
const engine::LibFunction* LibCall(const Instruction& mov, const Instruction& interrupt) {
  if (mov.form != Form::kMovAxI16) return nullptr;
  int vector = interrupt.form == Form::kInt60 ? 0x60 : interrupt.form == Form::kInt61 ? 0x61
             : interrupt.form == Form::kInt62 ? 0x62 : 0;
  if (vector == 0) return nullptr;
  int index = engine::FindLibFunction(static_cast<engine::LibInterrupt>(vector), static_cast<uint16_t>(mov.immediate));
  return index < 0 ? nullptr : &engine::LibCatalogue()[static_cast<size_t>(index)];
}

// What an event key stands for, as the engine asks it: a link's condition
// or a collect or math node's initial value, value or check.
std::string EventKeyMeaning(const JobTables& t, uint16_t key) {
  // A key is kind * 4000 + id * 12 + item. 8015 gives kind 2 with 15 left over, so id 1 and item
  // 3; for a collect or math node that item is the check.
  int kind = key / 4000, id = key % 4000 / 12, item = key % 4000 % 12;
  if (kind == kKindLink && item == 3) return "the condition of link " + std::to_string(id);
  if ((kind == static_cast<int>(NodeType::kCollect) || kind == static_cast<int>(NodeType::kMath)) && item >= 1 &&
      item <= 3) {
    static constexpr const char* kWhat[] = {"", "the initial value", "the value", "the check"};
    return std::string(kWhat[item]) + " of node " + t.NodeName(id);
  }
  return "";
}

}  // namespace

std::vector<CodeBlock> SplitCode(const JobView& job, uint16_t code_end, const std::map<uint16_t, std::string>& extra) {
  const JobTables& t = job.t;
  std::map<uint16_t, CodeBlock> starts;
  std::set<std::string> used;
  // A second `count` becomes `count_2`. The three fixed words have a meaning of their own in the
  // source, so a block called `event` becomes `event_2` even when it is the first.
  auto unique = [&used](std::string name) {
    std::string candidate = name;
    for (int n = 2; used.count(candidate) || candidate == "event" || candidate == "long_scratch" ||
                        candidate == "job_struct"; ++n) {
      candidate = name + "_" + std::to_string(n);
    }
    used.insert(candidate);
    return candidate;
  };
  for (const auto& [offset, name] : extra) {
    if (offset < code_end) starts[offset] = CodeBlock{offset, 0, unique(name), false, ""};
  }
  for (const ListedNode& node : t.nodes) {
    if (node.type != static_cast<int>(NodeType::kProgram)) continue;
    const ListedProperty* entry = t.FindProperty(node.type, node.id, 1);
    // The property's value is the code offset itself. When two program nodes share a procedure,
    // the block keeps the name of the first.
    if (entry == nullptr || entry->value < kProcedures || entry->value >= code_end || starts.count(entry->value)) continue;
    std::string name = node.name.empty() ? "proc_" + std::to_string(node.id) : Identifier(node.name);
    starts[entry->value] = CodeBlock{entry->value, 0, unique(name), false, "# the procedure of program node " + t.NodeName(node.id)};
  }
  uint16_t event = t.Word(t.struct_address + kStructEventProcedure);
  if (event >= kProcedures && event < code_end && !starts.count(event)) {
    starts[event] = CodeBlock{event, 0, "event", true, "# the event routine"};
  }
  // A routine that the code calls and that no instruction runs into is a
  // procedure of its own.
  const std::vector<Instruction>& list = t.code.instructions;
  for (size_t i = 1; i < list.size(); ++i) {
    if (list[i].form != Form::kCallRel16) continue;
    uint16_t target = list[i].target;
    // The search starts at the second instruction so that `at - 1` exists. A target inside a
    // decoded instruction does not match an offset and makes no block.
    auto at = std::lower_bound(list.begin() + 1, list.end(), target,
                               [](const Instruction& in, uint16_t offset) { return in.offset < offset; });
    if (target < kProcedures || target >= code_end || starts.count(target) || at == list.end() || at->offset != target ||
        !EndsFlow((at - 1)->form)) {
      continue;
    }
    starts[target] = CodeBlock{target, 0, unique("routine_" + Hex4(target).substr(2)), false, "# a routine that the code calls"};
  }
  // Without this block, code ahead of the first entry would be in no block and lost from the
  // source. AssemblySource knows it by the start of its comment and does not treat it as an entry,
  // so the two texts must agree.
  if (code_end > kProcedures && !starts.count(kProcedures)) {
    starts[kProcedures] = CodeBlock{kProcedures, 0, unique("code_" + Hex4(kProcedures).substr(2)), false,
                                    "# code before the first entry"};
  }
  std::vector<CodeBlock> blocks;
  for (auto& [offset, block] : starts) blocks.push_back(block);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i].end = i + 1 < blocks.size() ? blocks[i + 1].start : code_end;
  return blocks;
}

std::string AssemblySource(const JobView& job, const std::vector<CodeBlock>& blocks, const Symbolizer& symbol,
                           std::optional<uint16_t> job_struct) {
  const std::vector<Instruction>& list = job.t.code.instructions;
  std::map<uint16_t, const CodeBlock*> block_at;
  for (const CodeBlock& block : blocks) block_at[block.start] = &block;
  // Jump and call targets, and what each is called.
  std::set<uint16_t> targets;
  for (const Instruction& in : list) {
    if (Jumps(in.form)) targets.insert(in.target);
  }
  // An event block is written without a name, so a jump to its start needs an L label.
  auto label = [&](uint16_t target) {
    auto it = block_at.find(target);
    if (it != block_at.end() && !it->second->is_event) return it->second->name;
    return "L" + Hex4(target).substr(2);
  };
  // What the entries reach.
  std::set<uint16_t> reached;
  std::deque<uint16_t> todo;
  for (const CodeBlock& block : blocks) {
    if (!block.comment.starts_with("# code before")) todo.push_back(block.start);
  }
  todo.push_back(kEntryStub);
  std::map<uint16_t, size_t> index;
  for (size_t i = 0; i < list.size(); ++i) index[list[i].offset] = i;
  while (!todo.empty()) {
    uint16_t at = todo.front();
    todo.pop_front();
    auto it = index.find(at);
    // The insert fails on an offset already seen, which ends the walk and keeps loops in the code
    // from running forever. A target that is not the start of an instruction begins no walk.
    for (size_t i = it == index.end() ? list.size() : it->second; i < list.size() && reached.insert(list[i].offset).second;
         ++i) {
      if (Jumps(list[i].form)) todo.push_back(list[i].target);
      if (EndsFlow(list[i].form)) break;
    }
  }

  std::string out;
  for (const CodeBlock& block : blocks) {
    if (!block.comment.empty()) out += Printable(block.comment) + "\n";
    out += block.is_event ? "event asm {\n" : "proc " + block.name + " asm {\n";
    bool in_unreached = false;
    for (size_t i = index.count(block.start) ? index[block.start] : list.size(); i < list.size() && list[i].offset < block.end;
         ++i) {
      const Instruction& in = list[i];
      // The `proc` line already serves as the label of a named block's first instruction.
      bool named_start = in.offset == block.start && !block.is_event;
      if (targets.count(in.offset) && !named_start) out += label(in.offset) + ":\n";
      bool unreached = !reached.count(in.offset);
      if (unreached && !in_unreached) out += "  # not reached from any entry\n";
      in_unreached = unreached;
      // The pair is folded into one `lib` line only inside a block and when nothing jumps to the
      // interrupt, since its label would be swallowed with it.
      if (i + 1 < list.size() && list[i + 1].offset < block.end && !targets.count(list[i + 1].offset)) {
        if (const engine::LibFunction* function = LibCall(in, list[i + 1])) {
          out += "  lib " + std::string(function->name) + "\n";
          ++i;
          continue;
        }
      }
      std::string comment;
      terminal::OperandNames names;
      names.address = [&](uint16_t address) {
        AddressText shown = symbol(address);
        comment = shown.comment;
        return shown.text;
      };
      names.target = label;
      names.interrupt_as_number = true;
      std::string line = FormatInstruction(in, names);
      // The struct routine's load of the struct address is written by name instead of as a number,
      // when the caller passes that address.
      if (job_struct && block.start == job.t.struct_routine && in.form == Form::kMovAxI16 && in.immediate == *job_struct) {
        line = "mov ax, job_struct";
      }
      // The event routine compares its key, its parameter, with the keys it answers.
      if (in.form == Form::kCmpWordBpD8I16 && in.displacement == 4) {
        comment = EventKeyMeaning(job.t, static_cast<uint16_t>(in.immediate));
      }
      out += "  " + line + (comment.empty() ? "" : "  # " + Printable(comment)) + "\n";
    }
    out += "}\n\n";
  }
  return out;
}

}  // namespace jobgen::decompile
