#include "terminal/device/code_checker.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "terminal/tables/form_decoder.h"
#include "terminal/services/dos_calls.h"

namespace terminal {
namespace {

using engine::Engine;
using engine::LibCall;
using engine::LibFunction;
using engine::LibInterrupt;

constexpr uint8_t kWritable = 1;  // job code may write the byte
constexpr uint8_t kStart = 2;     // an object starts at the byte
// At the start of a job variable that job code loads and stores as words:
// a word or long variable. Word variables in a row serve as a structure
// (the REGS of int86), which a lib function may fill as a whole.
constexpr uint8_t kWords = 4;
constexpr uint32_t kSegmentBase = uint32_t{engine::kDataSegment} << 4;

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// Pointer arguments that may be null, as the C library allows it
// (fflush(NULL) flushes every stream, strtok(NULL, ...) goes on).
struct NullAllowed {
  std::string_view function;
  int arg;
};
constexpr NullAllowed kNullAllowed[] = {
    {"fflush", 0}, {"free", 0}, {"realloc", 0}, {"strtok", 0}, {"tmpnam", 0},
};

bool MayBeNull(std::string_view function, int arg) {
  return std::any_of(std::begin(kNullAllowed), std::end(kNullAllowed),
                     [&](const NullAllowed& a) { return a.function == function && a.arg == arg; });
}

// Divisions and the argument that divides.
struct Division {
  std::string_view function;
  int divisor;
  bool is_float;
};
constexpr Division kDivisions[] = {
    {"LongDiv", 1, false}, {"ULongDiv", 1, false}, {"LongRem", 1, false},
    {"ULongRem", 1, false}, {"FloatDiv", 1, true},
};

// Calls that reach an interrupt by its number, their first argument.
constexpr std::string_view kInterruptCalls[] = {"CallInterrupt", "CallInterruptRegs", "int86"};

// Engine buffers whose addresses lib functions hand to job code, which may
// write them (each an object of its own).
struct HandedOut {
  uint16_t offset;
  uint16_t size;
};
constexpr HandedOut kHandedOut[] = {
    {engine::kInputBuffer, engine::kInputBufferSize},
    {engine::kEnteredData, engine::kInputBufferSize},
    {engine::kRecordBuffer, engine::kRecordBufferSize},
    {engine::kScratchBuffer, engine::kScratchBufferSize},
    {engine::kNodeNameBuffer, engine::kNodeNameBufferSize},
    {engine::kFloatResult, 4},
    {engine::kDoubleResult, 8},
    {engine::kServiceTexts, engine::kRunTimeData - engine::kServiceTexts},
};

bool IsHeapFunction(std::string_view name) {
  return name == "malloc" || name == "calloc" || name == "realloc" || name == "free";
}

}  // namespace

void CodeChecker::Mark(uint32_t offset, uint32_t count) {
  if (count == 0 || offset >= shadow_.size()) return;
  count = std::min<uint32_t>(count, static_cast<uint32_t>(shadow_.size()) - offset);
  std::fill_n(shadow_.begin() + offset, count, kWritable);
  shadow_[offset] |= kStart;
}

void CodeChecker::JobLoaded(Engine& engine) {
  engine_ = &engine;
  stepping_ = in_lib_ = stack_overrun_ = false;
  noted_.clear();
  shadow_.assign(kSegmentSize, 0);
  SegmentView ds = engine.ds();
  job_struct_ = engine.job_struct();
  event_procedure_ = ds.Word(static_cast<uint16_t>(job_struct_ + job_format::kStructEventProcedure));
  debug_ = nullptr;
  if (debug_files_ != nullptr) {
    SegmentView code(engine.memory(), engine.job_code_segment());
    for (const DebugInfo& info : *debug_files_) {
      std::vector<uint8_t> bytes(std::min<size_t>(info.code_size(), kSegmentSize));
      code.Read(0, bytes);
      if (info.Describes(bytes)) debug_ = &info;
    }
  }
  node_names_.clear();
  node_set_.clear();
  for (auto& [id, name] : engine::NamedNodes(engine)) {
    node_names_[id] = name;
    node_set_.insert(name);
  }
  MarkVariables(engine);
  for (const HandedOut& buffer : kHandedOut) Mark(buffer.offset, buffer.size);
  Mark(engine::kStackBottom, engine::kStackTop - engine::kStackBottom);
  SyncHeap(engine);

  Memory& memory = engine.memory();
  next_observer_ = memory.write_observer() == this ? nullptr : memory.write_observer();
  memory.SetWriteObserver(this);
  memory.ObserveWrites(kSegmentBase, kSegmentSize);
  // One instruction at a time: the interpreter without decoded blocks.
  engine.cpu().DecodeBlocks(false);
}

// The job data: the messages come first and the tables and the struct last
// (as jobgen lays them out); what lies between is the job's variables and
// the texts of its code. Each address that job code takes, and each word it
// stores that does not continue the one before, starts an object.
void CodeChecker::MarkVariables(Engine& engine) {
  SegmentView ds = engine.ds();
  const uint16_t base = engine::kJobDataBase, end = engine::kJobDataEnd;
  auto in_area = [&](uint16_t at) { return at >= base && at < end; };
  uint16_t first = base;
  for (int slot = 0; slot < job_format::kMessageCount; ++slot) {
    uint16_t text = ds.Word(static_cast<uint16_t>(job_struct_ + job_format::kStructMessages + 2 * slot));
    if (!in_area(text)) continue;
    long length = ds.TextLength(text, end - text);
    if (length >= 0) first = std::max<uint16_t>(first, static_cast<uint16_t>(text + length + 1));
  }
  uint16_t last = in_area(job_struct_) ? job_struct_ : end;
  for (uint16_t field : {job_format::kStructNodeTypeTable, job_format::kStructNodeList,
                         job_format::kStructLinkTable, job_format::kStructPropertyTable}) {
    uint16_t table = ds.Word(static_cast<uint16_t>(job_struct_ + field));
    if (in_area(table) && table >= first) last = std::min(last, table);
  }
  variables_first_ = first;
  variables_end_ = last;
  if (first >= last) return;
  std::fill(shadow_.begin() + first, shadow_.begin() + last, kWritable);
  shadow_[first] |= kStart;

  // The addresses in job code, from its first procedure to the first
  // bytes that are no instruction.
  std::set<uint16_t> taken, stored;
  SegmentView code(engine.memory(), engine.job_code_segment());
  uint32_t ip = job_format::kProcedures;
  while (ip + kMaxFormLength <= kSegmentSize) {
    uint8_t bytes[2] = {code.Byte(static_cast<uint16_t>(ip)), code.Byte(static_cast<uint16_t>(ip + 1))};
    Form form = kFormDecoder[bytes[0] | bytes[1] << 8];
    if (form == kInvalidForm) break;
    const FormInfo& info = GetForm(form);
    if (info.operands == Operands::kA16 || info.operands == Operands::kA16I16 ||
        info.operands == Operands::kA16I8) {
      uint16_t address = code.Word(static_cast<uint16_t>(ip + info.opcode_length));
      (form == Form::kLeaAxA16 || form == Form::kLeaBxA16 ? taken : stored).insert(address);
    }
    ip += static_cast<uint32_t>(InstructionLength(form));
  }
  auto starts = [&](uint16_t at) { return at >= first && at < last; };
  for (uint16_t at : taken) {
    if (starts(at)) shadow_[at] |= kStart;
  }
  for (uint16_t at : stored) {
    uint16_t before = static_cast<uint16_t>(at - 2);
    if (debug_ != nullptr && debug_->VariableAt(at) != nullptr) continue;  // the debug file says
    if (starts(at) && !stored.count(before) && !taken.count(before)) shadow_[at] |= kStart;
    if (starts(at) && (shadow_[at] & kStart)) shadow_[at] |= kWords;
  }
  // The debug file's variables, exactly: each an object, a word or long one
  // of the kind that may be filled in a row.
  if (debug_ != nullptr) {
    for (const DebugVariable& variable : debug_->variables()) {
      if (!starts(variable.address) || variable.size == 0) continue;
      for (uint32_t i = 1; i < variable.size && variable.address + i < last; ++i) {
        shadow_[variable.address + i] = kWritable;
      }
      shadow_[variable.address] = kWritable | kStart;
      if (variable.kind == DebugVariable::Kind::kWord || variable.kind == DebugVariable::Kind::kLong) {
        shadow_[variable.address] |= kWords;
      }
      if (variable.address + variable.size < last) shadow_[variable.address + variable.size] |= kStart;
    }
  }
}

// The heap is writable only in the blocks that the C run time handed out.
void CodeChecker::SyncHeap(Engine& engine) {
  std::fill(shadow_.begin() + engine::kHeapStart, shadow_.end(), 0);
  for (uint16_t block : engine.c_runtime().heap_blocks) Mark(block, engine.heap().BlockSize(block));
}

StopReason CodeChecker::Run(Engine& engine, uint16_t procedure, uint64_t steps) {
  Cpu& cpu = engine.cpu();
  if (&engine != engine_ || engine.job_struct() != job_struct_) return cpu.Run(steps);
  procedure_ = procedure;
  const Registers& regs = cpu.regs();
  for (uint64_t done = 0; steps == 0 || done < steps; ++done) {
    cs_ = regs.cs;
    ip_ = regs.ip;
    stepping_ = true;
    StopReason stop = cpu.Run(1);
    stepping_ = false;
    if (!stack_overrun_ && regs.ss == engine::kDataSegment &&
        (regs.sp < engine::kStackBottom || regs.sp > engine::kStackTop)) {
      stack_overrun_ = true;
      // The store of the push below the area, now and in a loop, says the same.
      noted_.clear();
      reported_.insert(Hex4(cs_) + ":" + Hex4(ip_) + " job code writes");
      Note("the stack runs past its area " + Hex4(engine::kStackBottom) + ".." + Hex4(engine::kStackTop - 1) +
               " (SP " + Hex4(regs.sp) + ")",
           cs_, ip_);
    }
    ReportNoted(engine);
    if (stop != StopReason::kStepLimit) return stop;
  }
  return StopReason::kStepLimit;
}

void CodeChecker::Written(uint32_t linear, uint32_t count) {
  CheckWrite(linear, count);
  if (next_observer_ != nullptr) next_observer_->Written(linear, count);
}

void CodeChecker::CheckWrite(uint32_t linear, uint32_t count) {
  if ((!stepping_ && !in_lib_) || linear < kSegmentBase || linear >= kSegmentBase + kSegmentSize) return;
  const uint16_t offset = static_cast<uint16_t>(linear - kSegmentBase);
  if (in_lib_) {
    lib_writes_.push_back({offset, count});
    return;
  }
  for (uint32_t i = 0; i < count && offset + i < kSegmentSize; ++i) {
    if ((shadow_[offset + i] & kWritable) == 0) {
      Note("job code writes " + std::to_string(count) + " bytes at " + Hex4(offset) + ", into " +
               Region(static_cast<uint16_t>(offset + i)),
           cs_, ip_, "job code writes");
      return;
    }
  }
}

void CodeChecker::LibCalled(Engine& engine, const LibCall& call) {
  if (&engine != engine_) return;
  in_lib_ = true;
  call_faulted_ = false;
  lib_writes_.clear();
  // The INT instruction of the call: two bytes before its return address.
  const engine::LibFrame& frame = engine.lib_frame();
  cs_ = frame.return_segment;
  ip_ = static_cast<uint16_t>(frame.return_offset - 2);
  CheckArguments(engine, call);
  if (!noted_.empty()) {
    call_faulted_ = true;
    ReportNoted(engine);
  }
}

void CodeChecker::CheckArguments(Engine& engine, const LibCall& call) {
  const LibFunction& function = call.function();
  const std::string name(function.name);
  SegmentView ds = engine.ds();
  int arg = 0;
  for (char form : function.args) {
    if (form == '.') break;
    const std::string which = " (argument " + std::to_string(arg + 1) + ")";
    if (form == 'F' && call.Word(arg) == 0 && !MayBeNull(name, arg)) {
      Note(name + " is given a null stream" + which, cs_, ip_);
    } else if (form == 'p' && call.Word(arg) == 0 && function.interrupt != LibInterrupt::kTerminal &&
               !MayBeNull(name, arg)) {
      Note(name + " is given a null pointer" + which, cs_, ip_);
    } else if (form == 'n') {
      uint16_t text = call.Word(arg);
      std::string node = text == 0 ? std::string() : ds.ReadText(text, engine::kLongestNodeName + 1);
      if (text == 0) {
        Note(name + " is given a null node name" + which, cs_, ip_);
      } else if (!node_set_.count(node)) {
        Note(name + " is given the unknown node name \"" + node + "\"" + which, cs_, ip_);
      }
    }
    ++arg;
  }
  for (const Division& division : kDivisions) {
    if (division.function != function.name) continue;
    bool zero = division.is_float ? call.Float(division.divisor) == 0.0f : call.Long(division.divisor) == 0;
    if (zero) Note(name + " divides by zero", cs_, ip_);
  }
  for (std::string_view interrupt_call : kInterruptCalls) {
    if (interrupt_call != function.name) continue;
    int16_t number = call.Int(0);
    if (number < 0 || number > 0xFF || !engine::InterruptServed(static_cast<uint8_t>(number))) {
      Note(name + " calls interrupt " + Hex4(static_cast<uint16_t>(number)).substr(2) + "h, which nothing serves",
           cs_, ip_);
    }
  }
}

void CodeChecker::LibReturned(Engine& engine, const LibCall& call) {
  if (&engine != engine_ || !in_lib_) return;
  in_lib_ = false;
  // The writes of the call as runs of adjacent bytes.
  std::sort(lib_writes_.begin(), lib_writes_.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
  std::vector<Range> runs;
  for (const Range& write : lib_writes_) {
    if (!runs.empty() && write.offset <= runs.back().offset + runs.back().count) {
      uint32_t end = std::max(runs.back().offset + runs.back().count, write.offset + write.count);
      runs.back().count = end - runs.back().offset;
    } else {
      runs.push_back(write);
    }
  }
  lib_writes_.clear();
  if (!call_faulted_) {
    for (const Range& run : runs) CheckDestination(call, run);
  }
  if (IsHeapFunction(call.function().name)) SyncHeap(engine);
  ReportNoted(engine);
}

// A run of bytes that the call wrote from one of its pointer arguments is
// written for job code: it must lie inside one object. Other runs are the
// engine's own (its streams, its texts).
void CodeChecker::CheckDestination(const LibCall& call, const Range& run) {
  const LibFunction& function = call.function();
  std::vector<uint16_t> pointers;
  int arg = 0;
  for (char form : function.args) {
    if (form == '.') break;
    if (form == 'p' || form == 'n') pointers.push_back(call.Word(arg));
    ++arg;
  }
  // The scanf family stores through the pointers among its variable arguments.
  if (function.name.find("scanf") != std::string_view::npos) {
    constexpr int kVarArgWords = 16;
    for (int i = 0; i < kVarArgWords; ++i) {
      pointers.push_back(call.WordAt(static_cast<uint16_t>(call.VarArgs() - call.ArgOffset(0) + 2 * i)));
    }
  }
  if (std::find(pointers.begin(), pointers.end(), run.offset) == pointers.end()) return;
  const std::string what = std::string(function.name) + " writes " + std::to_string(run.count) + " bytes at " +
                           Hex4(run.offset);
  if ((shadow_[run.offset] & kWritable) == 0) {
    Note(what + ", into " + Region(run.offset), cs_, ip_);
    return;
  }
  uint32_t start = run.offset;
  while (start > 0 && !(shadow_[start] & kStart)) --start;
  const bool words = (shadow_[start] & kWords) != 0;
  uint32_t end = run.offset + 1;
  while (end < kSegmentSize && (shadow_[end] & kWritable) &&
         (!(shadow_[end] & kStart) || (words && (shadow_[end] & kWords)))) {
    ++end;
  }
  if (end < run.offset + run.count) {
    Note(what + ", past the end of " + Object(static_cast<uint16_t>(start), static_cast<uint16_t>(end)), cs_, ip_);
  }
}

std::string CodeChecker::Region(uint16_t offset) const {
  if (offset < 0x10) return "the first bytes of the data segment";
  if (offset >= job_struct_ && offset < job_struct_ + job_format::kStructSize) return "the job struct";
  if (offset >= engine::kJobDataBase && offset < engine::kJobDataEnd) return "the job's messages and tables";
  if (offset >= engine::kHeapStart) return "the near heap outside the job's blocks";
  return "the engine's data at " + Hex4(offset);
}

std::string CodeChecker::Object(uint16_t start, uint16_t end) const {
  const std::string extent = Hex4(start) + ".." + Hex4(end - 1u) + " (" + std::to_string(end - start) + " bytes)";
  if (start >= variables_first_ && start < variables_end_) {
    const DebugVariable* variable = debug_ != nullptr ? debug_->VariableAt(start) : nullptr;
    if (variable != nullptr && variable->address == start) return "the job variable " + variable->name + " at " + extent;
    return "the job variable at " + extent;
  }
  if (start >= engine::kStackBottom && start < engine::kStackTop) return "the stack at " + extent;
  if (start >= engine::kHeapStart) return "the heap block at " + extent;
  return "the engine's buffer at " + extent;
}

void CodeChecker::Note(std::string what, uint16_t cs, uint16_t ip, std::string kind) {
  // Without a kind of its own, a fault is the same when it reads the same up
  // to its address.
  if (kind.empty()) kind = what.substr(0, what.find(" at "));
  noted_.push_back({std::move(what), std::move(kind), cs, ip});
}

void CodeChecker::ReportNoted(Engine& engine) {
  if (noted_.empty()) return;
  std::vector<Fault> faults = std::move(noted_);
  noted_.clear();
  const int node = engine.node_state().current_node;
  auto name = node_names_.find(node);
  const std::string where = "node " + (name != node_names_.end() ? name->second : std::string("(none)"));
  const std::string procedure =
      procedure_ == event_procedure_ ? "the event procedure" : "the procedure at " + Hex4(procedure_);
  for (const Fault& fault : faults) {
    // With a debug file: the procedure by its name and the source line.
    std::string in = procedure;
    if (debug_ != nullptr) {
      if (std::string described = debug_->Describe(fault.ip); !described.empty()) in = "in " + described;
    }
    // Once per fault and instruction: a loop that repeats it says it once.
    const std::string place = Hex4(fault.cs) + ":" + Hex4(fault.ip);
    if (!reported_.insert(place + " " + fault.kind).second) continue;
    ++faults_;
    report_("check-code: " + fault.what + "; " + where + ", " + place + ", " + in);
  }
}

}  // namespace terminal
