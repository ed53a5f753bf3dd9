/*
 * Turns a parsed job source into the bytes of a job file and the debug record that goes with it.
 * BuildJobFromSource parses the text and hands the declarations to a JobBuilder, whose Build
 * checks nodes and records, places variables, compiles the code, adds the properties and writes
 * the file. The order matters: the earlier steps fill nodes_, records_ and context_, which later
 * ones look names up in, and compiling still adds texts to data_, so the data is finished only
 * afterwards. A step that fails records its error through Fail, which keeps the first one, and
 * returns false up to Build. A job with a layout block comes through Build in a measuring pass,
 * which stops once the data is laid out, and again with a plan.
 */
#include "tools/jobgen/job_builder.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/jobgen/job_builder_internal.h"
#include "tools/jobgen/job_file.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace build {

// A null result means that the error is already recorded, so callers just return false. The
// pointer goes into a std::map and stays valid while more nodes are added.
const NodeInfo* JobBuilder::Node(const std::string& name, size_t offset) {
  auto it = nodes_.find(name);
  if (it != nodes_.end()) return &it->second;
  std::vector<std::string> known;
  for (const auto& [known_name, info] : nodes_) known.push_back(known_name);
  Fail(offset, "unknown node '" + name + "'" + SuggestName(name, known));
  return nullptr;
}

// Ties the data builder's refusal, which knows no source position, to the declaration at `offset`.
bool JobBuilder::Property(int type, int id, int item, uint16_t value, size_t offset) {
  std::string message;
  if (!data_->AddProperty(type, id, item, value, &message)) return Fail(offset, "colliding property keys: " + message);
  return true;
}

// Fills nodes_ in source order, so it has to run before anything calls Node(). Ids and names must
// both be unique, since the one goes into property keys and the other is how the source refers to
// a node.
bool JobBuilder::CheckNodes() {
  std::set<int> ids;
  for (const NodeDecl& node : job_.nodes) {
    if (!ids.insert(node.id).second) {
      return Fail(node.offset, "duplicate node id " + std::to_string(node.id) +
                                   FirstOn(First(job_.nodes, [&](const NodeDecl& n) { return n.id == node.id; })));
    }
    if (nodes_.count(node.name)) {
      return Fail(node.offset, "duplicate node name '" + node.name + "'" + FirstOn(nodes_[node.name].decl->offset));
    }
    nodes_[node.name] = NodeInfo{static_cast<uint8_t>(node.id), node.type, &node};
    // A name in the table as it stands is the file's, not the author's.
    if (node.table_name) {
      // A node with its own table name skips the length and name-ending checks below, but later
      // nodes are still compared with that name.
      for (char c : *node.table_name) {
        if (c == 0 || c == '\t') return Fail(node.table_name_offset, "a node's name holds no NUL or TAB: the name table ends there");
      }
      continue;
    }
    if (node.name.size() > kNodeNameLimit) {
      return Fail(node.offset, "node name '" + node.name + "' is longer than 62 characters");
    }
    // The name lookup searches the table text for the name and a TAB, so a
    // name that ends an earlier one would find the earlier node.
    for (const NodeDecl& other : job_.nodes) {
      // Only earlier nodes count, because the lookup stops at the first match. "BOX" after "INBOX"
      // is refused: the last 3 of the 5 characters match, so the search for BOX and a TAB would
      // stop inside INBOX. With BOX declared first, the lookup meets the right entry first and
      // both names stand.
      if (&other == &node) break;
      const std::string& earlier = other.table_name.value_or(other.name);
      if (earlier.size() > node.name.size() &&
          earlier.compare(earlier.size() - node.name.size(), node.name.size(), node.name) == 0) {
        return Fail(node.offset, "node name '" + node.name + "' ends the earlier node name '" + earlier +
                                     "', so a lookup by name would find that node");
      }
    }
  }
  if (nodes_.empty()) return Fail(job_.offset, "a job needs at least one node");
  return true;
}

// Runs after CheckNodes, because the fields of a record are resolved through nodes_.
bool JobBuilder::CheckRecords() {
  std::set<int> ids;
  for (const RecordDecl& record : job_.records) {
    if (!ids.insert(record.id).second) {
      return Fail(record.offset, "duplicate record id " + std::to_string(record.id) +
                                     FirstOn(First(job_.records, [&](const RecordDecl& r) { return r.id == record.id; })));
    }
    if (records_.count(record.name)) {
      return Fail(record.offset, "duplicate record name '" + record.name + "'" +
                                     FirstOn(First(job_.records, [&](const RecordDecl& r) { return r.name == record.name; })));
    }
    if (record.name.size() > kRecordNameLimit || record.file.size() > kRecordNameLimit) {
      return Fail(record.offset, "record and file names have at most 61 characters");
    }
    // The bytes 0x08, 0x09 and NUL have a meaning of their own in the record index, so a file name
    // that held one would break up its entry.
    for (char c : record.file) {
      if (c == kRecordIndexFile || c == kRecordIndexName || c == 0) {
        return Fail(record.offset, "the file name holds a character that the record index uses");
      }
    }
    for (size_t i = 0; i < record.fields.size(); ++i) {
      const NodeInfo* field = Node(record.fields[i], record.field_offsets[i]);
      if (field == nullptr) return false;
      // A record field stands for a node's value, and only collect and math nodes have one.
      if (!HasValue(field->type)) {
        return Fail(record.field_offsets[i], "field '" + record.fields[i] + "' is not a collect or math node");
      }
    }
    records_[record.name] = static_cast<uint8_t>(record.id);
  }
  return true;
}

// Places each variable in the job data and enters its address in context_, from which the
// compilers take it, so it has to come before CompileCode.
bool JobBuilder::LayOutVariables() {
  for (const VariableDecl& var : job_.variables) {
    if (context_.variables.count(var.name)) {
      return Fail(var.offset, "duplicate variable '" + var.name + "'" +
                                  FirstOn(First(job_.variables, [&](const VariableDecl& v) { return v.name == var.name; })));
    }
    // The bytes start as zeros: a variable without an initial value is all zero, and a shorter
    // initial text is followed by its NUL without further work.
    std::vector<uint8_t> bytes(static_cast<size_t>(var.size));
    if (var.initial_text) {
      // The comparison is >= to keep a byte for the NUL: 8 bytes take a text of up to 7
      // characters.
      if (var.initial_text->size() >= bytes.size()) {
        return Fail(var.offset, "initial text of '" + var.name + "' does not fit its " + std::to_string(var.size) +
                                    " bytes with the NUL");
      }
      std::copy(var.initial_text->begin(), var.initial_text->end(), bytes.begin());
    }
    // The low byte goes first, so 0x1234 in a two-byte variable is stored as 34 12.
    if (var.initial_number) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(*var.initial_number >> (8 * i));
    }
    uint16_t address = data_->AddBytes(bytes, VariableTag(var.name));
    context_.variables[var.name] = VariableInfo{address, var.type};
    debug_.variables.push_back({var.name, lexer_.LineOf(var.offset), address,
                                var.type == VariableDecl::Type::kWord   ? DebugVariable::Type::kWord
                                : var.type == VariableDecl::Type::kLong ? DebugVariable::Type::kLong
                                                                        : DebugVariable::Type::kText,
                                var.size});
  }
  // A job with a layout block has the four bytes only where it places them.
  if (!job_.placement || job_.placement->Places(kLongScratchTag)) {
    context_.long_scratch = data_->AddZeros(4, std::string(kLongScratchTag));
  } else {
    context_.long_scratch = std::nullopt;
  }
  return true;
}

// Gives one key for each event entry, in the order of job_.events, so that the compiler can pair
// keys and entries by position. After a failure `keys` may hold only the first few.
bool JobBuilder::EventKeys(std::vector<uint16_t>* keys) {
  std::map<uint16_t, size_t> seen;
  for (const EventEntry& entry : job_.events) {
    uint16_t key = 0;
    using enum EventEntry::KeyKind;
    if (entry.key_kind == kNumber) {
      key = static_cast<uint16_t>(entry.number);
    } else if (entry.key_kind == kLink) {
      auto link = std::find_if(job_.links.begin(), job_.links.end(),
                               [&entry](const LinkDecl& l) { return l.number == entry.number; });
      if (link == job_.links.end()) return Fail(entry.key_offset, "unknown link " + std::to_string(entry.number));
      // Bit 0x10 of the flags marks a link with a condition; without it there is nothing for an
      // event to answer.
      if ((link->flags & 0x10) == 0) {
        return Fail(entry.key_offset, "link " + std::to_string(entry.number) + " has no condition to answer");
      }
      key = MakePropertyKey(kKindLink, static_cast<int>(entry.number), 3);
    } else {
      const NodeInfo* node = Node(entry.node, entry.key_offset);
      if (node == nullptr) return false;
      if (!HasValue(node->type)) return Fail(entry.key_offset, "node '" + entry.node + "' is not a collect or math node");
      // The item number tells apart the three events of one node: 1 for its initial value, 2 for
      // its value, 3 for its check.
      int item = entry.key_kind == kInitial ? 1 : entry.key_kind == kValue ? 2 : 3;
      key = MakePropertyKey(static_cast<int>(node->type), node->id, item);
    }
    // The computed keys are compared, not the spellings, since a plain number can equal the key
    // that a link or node entry works out to.
    if (seen.count(key)) return Fail(entry.key_offset, "event key " + std::to_string(key) + " is answered twice");
    seen[key] = entry.offset;
    keys->push_back(key);
  }
  return true;
}

// Adds a routine to the debug record, then its line rows, then one sub-routine for each event
// entry it holds. It has to be called right after the routine is compiled, as the layout passed in
// is that of the compiler's latest routine.
void JobBuilder::NoteRoutine(const std::string& name, std::optional<size_t> offset, const RoutineLayout& layout) {
  // Taken before the push, so it is this routine's own index; the event entries below carry it as
  // their parent, where the routine itself has -1.
  int index = static_cast<int>(debug_.routines.size());
  debug_.routines.push_back(
      {name, offset ? lexer_.LineOf(*offset) : 0, layout.entry, layout.end, layout.framed, layout.epilogue, -1});
  // The event procedure of a job without an event block has no source.
  if (!offset) return;
  for (const RoutineLayout::Mark& mark : layout.marks) {
    DebugLine line{mark.code, lexer_.LineOf(mark.source)};
    // Code that two marks share is the later one's; a line that goes on
    // needs no new row, but the code after the prologue starts one, so
    // that gdb's break at the routine stops there.
    if (!debug_.lines.empty() && debug_.lines.back().code == line.code) debug_.lines.pop_back();
    bool after_prologue = line.code == layout.entry + 3;
    if (!debug_.lines.empty() && debug_.lines.back().line == line.line && !after_prologue) continue;
    debug_.lines.push_back(line);
  }
  // Each routine with a source moves the end on, so the last one noted closes the final row.
  debug_.lines_end = layout.end;
  // Entry ranges and event entries are matched by position. The names follow the kind of key: link
  // 4 becomes on_link_4, and the value of node QTY becomes on_value_QTY.
  for (size_t i = 0; i < layout.entries.size() && i < job_.events.size(); ++i) {
    const EventEntry& entry = job_.events[i];
    using enum EventEntry::KeyKind;
    std::string key = entry.key_kind == kNumber    ? std::to_string(entry.number)
                      : entry.key_kind == kLink    ? "link_" + std::to_string(entry.number)
                      : entry.key_kind == kInitial ? "initial_" + entry.node
                      : entry.key_kind == kValue   ? "value_" + entry.node
                                                   : "check_" + entry.node;
    debug_.routines.push_back({"on_" + key, lexer_.LineOf(entry.offset), layout.entries[i].first,
                               layout.entries[i].second, false, 0, index});
  }
}

// Compiles the procedures in source order into the one code_ buffer, whichever language each is
// in, and then makes the event routine if the source supplies none.
bool JobBuilder::CompileCode() {
  context_.add_text = [this](const std::string& text) {
    // A literal used several times is stored once and its address shared. The texts go into data_
    // during compilation, which is why Build finishes the data only after this method.
    auto it = texts_.find(text);
    if (it != texts_.end()) return it->second;
    uint16_t address = data_->AddText(text, TextTag(text));
    texts_[text] = address;
    return address;
  };
  ProcedureCompiler compiler(code_, context_);
  AsmCompiler assembly(code_, context_);
  bool event_in_assembly = false;
  for (const ProcedureDecl& procedure : job_.procedures) {
    if (procedure.is_event) {
      event_in_assembly = true;
      // Read before assembling, while the position is still that of the routine's first
      // instruction.
      event_entry_ = code_.Here();
      if (auto error = assembly.Assemble(procedure.lines)) return Fail(error->offset, error->message);
      NoteRoutine("event", procedure.offset, assembly.layout());
      continue;
    }
    if (procedures_.count(procedure.name)) {
      return Fail(procedure.offset,
                  "duplicate procedure '" + procedure.name + "'" +
                      FirstOn(First(job_.procedures, [&](const ProcedureDecl& p) { return p.name == procedure.name; })));
    }
    // A procedure's name is also the label of its first instruction.
    if (auto error = assembly.Bind(procedure.name, procedure.offset)) return Fail(error->offset, error->message);
    uint16_t entry = code_.Here();
    if (procedure.assembly) {
      if (auto error = assembly.Assemble(procedure.lines)) return Fail(error->offset, error->message);
    } else if (auto error = compiler.CompileProcedure(procedure, &entry)) {
      return Fail(error->offset, error->message);
    }
    procedures_[procedure.name] = entry;
    NoteRoutine(procedure.name, procedure.offset, procedure.assembly ? assembly.layout() : compiler.layout());
  }
  // Waits until all procedures are assembled, since a body may refer to a label that a later
  // procedure binds.
  if (auto error = assembly.CheckLabels()) return Fail(error->offset, error->message);
  if (job_.placement && !PlacedEntries(assembly, event_in_assembly)) return false;
  // An event routine written in assembly or named by the job block replaces the generated one.
  // Otherwise one is compiled even when the job has no event block, with an empty key list.
  if (event_in_assembly || (job_.placement && (job_.layout.event_number || !job_.layout.event_label.empty()))) return true;
  std::vector<uint16_t> keys;
  if (!EventKeys(&keys)) return false;
  if (auto error = compiler.CompileEvent(job_.events, keys, &event_entry_, job_.event_offset, job_.event_end_offset)) {
    return Fail(error->offset, error->message);
  }
  NoteRoutine("event", job_.has_event ? std::optional<size_t>(job_.event_offset) : std::nullopt, compiler.layout());
  return true;
}

// Needs the labels of all procedures bound, so CompileCode calls it after CheckLabels. The `entry`
// label takes the place of the struct routine that Build would otherwise emit.
bool JobBuilder::PlacedEntries(const AsmCompiler& assembly, bool event_in_assembly) {
  const FileLayout& layout = job_.layout;
  if (layout.entry.empty()) {
    return Fail(job_.placement->offset, "a job with a layout block names the label of its struct routine: entry LABEL");
  }
  std::optional<uint16_t> entry = assembly.BoundAt(layout.entry);
  if (!entry) return Fail(layout.entry_offset, "unknown label '" + layout.entry + "'");
  struct_routine_ = *entry;
  if (event_in_assembly && (layout.event_number || !layout.event_label.empty())) {
    return Fail(layout.event_routine_offset, "the job has an event routine already");
  }
  if (layout.event_number) event_entry_ = *layout.event_number;
  if (!layout.event_label.empty()) {
    std::optional<uint16_t> event = assembly.BoundAt(layout.event_label);
    if (!event) return Fail(layout.event_routine_offset, "unknown label '" + layout.event_label + "'");
    event_entry_ = *event;
  }
  return true;
}

// Needs spec->data filled in beforehand: the `data` lines overwrite bytes in place and never
// lengthen it. Where two lines cover the same byte, the later one in the source wins.
bool JobBuilder::ApplyFileLayout(JobFileSpec* spec) {
  const FileLayout& layout = job_.layout;
  spec->data_size = layout.data_size;
  spec->clear_start = layout.clear_start;
  spec->clear_length = layout.clear_length;
  spec->command = layout.command;
  spec->stack = layout.stack;
  spec->extra_paragraphs = layout.extra_paragraphs;
  spec->pages = layout.pages;
  spec->last_page_bytes = layout.last_page_bytes;
  // The `data` lines of an image job already make up its whole data, so there is nothing to lay
  // over it.
  if (layout.image) return CheckDataRoom(spec->data.size());
  for (const DataDecl& data : job_.data) {
    // For an address below the data base this subtraction wraps around, so the range test below
    // looks at data.address before it uses `at`.
    size_t at = size_t{data.address} - kJobDataBase;
    if (!data.piece.empty()) {
      // Bytes in a piece of the layout block, where the plan put it.
      if (!job_.placement) return Fail(data.offset, "data in a piece needs a layout block");
      if (plan_ == nullptr) continue;  // measuring
      auto piece = plan_->pieces.find(data.piece);
      if (piece == plan_->pieces.end()) return Fail(data.offset, "the job data holds no " + data.piece);
      // Here the address counts from the start of the piece. In a piece of 8 bytes, 2 bytes at
      // address 6 just fit, and 3 bytes are refused.
      if (size_t{data.address} + data.bytes.size() > piece->second.size) {
        return Fail(data.offset, "the data runs past the " + std::to_string(piece->second.size) + " bytes of " + data.piece);
      }
      // A piece placed 200 bytes after the data base and a line at address 10 give offset 210 in
      // the data.
      at = size_t{piece->second.address} - kJobDataBase + data.address;
    } else if (data.address < kJobDataBase || at + data.bytes.size() > spec->data.size()) {
      return Fail(data.offset, "the data does not lie inside the job data, which ends at " +
                                   std::to_string(kJobDataBase + spec->data.size()));
    }
    std::copy(data.bytes.begin(), data.bytes.end(), spec->data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return CheckDataRoom(spec->data.size());
}

// The room the data needs and the part the engine clears lie in the job
// data area, and the room holds the data, as --check requires.
bool JobBuilder::CheckDataRoom(size_t data_length) {
  const FileLayout& layout = job_.layout;
  // Both ends are allowed: data_size may equal the data length or the whole area. Left out, it is
  // not checked.
  if (layout.data_size && (*layout.data_size < data_length || *layout.data_size > kJobDataAreaSize)) {
    return Fail(job_.offset, "data_size " + std::to_string(*layout.data_size) + " is not between the data length " +
                                 std::to_string(data_length) + " and the job data area's 10240 bytes");
  }
  // Without a clear_start, the cleared part is counted from the end of the data. For 9000 bytes of
  // data a clear_length of 1240 ends exactly at 10240 and passes, while 1241 is refused.
  if (layout.clear_start.value_or(data_length) + size_t{layout.clear_length.value_or(0)} > kJobDataAreaSize) {
    return Fail(job_.offset, "clear_start and clear_length leave the job data area of 10240 bytes");
  }
  return true;
}

// Runs one pass. Nothing here empties nodes_, records_ or code_, so a pass has to begin with them
// empty; otherwise CheckNodes would take its own earlier entries for duplicate names.
std::optional<BuiltJob> JobBuilder::Build(std::string* err) {
  auto fail = [&]() -> std::optional<BuiltJob> {
    *err = error_;
    return std::nullopt;
  };
  std::array<std::string, kMessageCount> messages;
  // Every slot starts with its default text, so a source gives only the messages it changes.
  for (int slot = 0; slot < kMessageCount; ++slot) messages[slot] = std::string(DefaultMessages()[slot]);
  std::set<int> slots;
  for (const MessageDecl& message : job_.messages) {
    if (!slots.insert(message.slot).second) {
      Fail(message.offset, "message " + std::to_string(message.slot) + " given twice");
      return fail();
    }
    messages[message.slot] = message.text;
  }
  if (job_.layout.image) return BuildImage(err);
  // Both tests on the pass are needed: the measuring pass and the planned pass must go on below,
  // or BuildPlaced would be entered again from within.
  if (job_.placement && !planning_ && plan_ == nullptr) return BuildPlaced(err);
  data_.emplace(messages, plan_);
  if (job_.placement) {
    // The first pass only measures: any address will do.
    context_.struct_address = plan_ ? plan_->pieces.at("struct").address : 0;
    // While measuring, every piece answers with address 0, even one that will turn out not to
    // exist. With a plan, an unknown tag gives no address.
    context_.piece_address = [this](const std::string& tag) -> std::optional<uint16_t> {
      if (plan_ == nullptr) return 0;
      auto it = plan_->pieces.find(tag);
      if (it == plan_->pieces.end()) return std::nullopt;
      return it->second.address;
    };
  }
  // The struct fields from the source go in first; the start node and the event procedure are
  // written over them further down.
  data_->Struct() = job_.fields;
  BuiltJob built;
  built.file_name = job_.file_name.empty() ? job_.name + ".EXE" : job_.file_name;
  if (!CheckNodes() || !CheckRecords() || !LayOutVariables() || !CompileCode()) return fail();
  for (const NodeDecl& node : job_.nodes) {
    std::string message;
    // The node table gets the name as the file has it, if the source gives one, while the rest of
    // the source goes on using node.name.
    if (!data_->AddNode(static_cast<uint8_t>(node.id), node.type, node.table_name.value_or(node.name), &message)) {
      Fail(node.offset, message);
      return fail();
    }
    if (!NodeProperties(node)) return fail();
  }
  if (!LinkProperties() || !RecordProperties() || !JobProperties()) return fail();
  JobStructFields& fields = data_->Struct();
  if (!job_.start_node.empty()) {
    const NodeInfo* start = Node(job_.start_node, job_.start_offset);
    if (start == nullptr) return fail();
    fields.start_node = start->id;
  }
  fields.event_procedure = event_entry_;
  std::string message;
  // Comes after all code and properties, since both still add to the data, and before the struct
  // routine, which needs the struct's final address.
  std::optional<JobData> data = data_->Finish(&message);
  if (!data) {
    Fail(job_.placement ? job_.placement->offset : job_.offset, message);
    return fail();
  }
  if (data->bytes.size() > kJobDataAreaSize) {
    Fail(job_.offset, "the job data of " + std::to_string(data->bytes.size()) +
                          " bytes is larger than the job data area of 10240 bytes");
    return fail();
  }
  // The measuring pass ends here: it keeps where the tables went and returns a job that has a file
  // name but no bytes.
  if (planning_) {
    tables_ = data->tables;
    return built;
  }
  JobFileSpec spec;
  spec.file_name = built.file_name;
  // The generated routine is appended to code_, so this has to come before code_.Finish.
  spec.struct_routine = job_.placement ? struct_routine_ : EmitStructRoutine(code_, data->struct_address);
  std::optional<std::vector<uint8_t>> code = code_.Finish(&message);
  std::optional<std::vector<uint8_t>> file;
  if (code) {
    spec.procedures = std::move(*code);
    spec.data = std::move(data->bytes);
    if (!ApplyFileLayout(&spec)) return fail();
    file = WriteJobFile(spec, &message);
  }
  // Catches both failures: if the code could not be finished, `file` was never set, and `message`
  // comes from whichever call failed.
  if (!file) {
    Fail(job_.offset, message);
    return fail();
  }
  built.bytes = std::move(*file);
  debug_.source_path = lexer_.file_name();
  debug_.job_file_name = built.file_name;
  debug_.struct_address = data->struct_address;
  // Moves the debug record out, so the builder is spent after a successful build.
  built.debug = std::move(debug_);
  return built;
}

}  // namespace build

// Returns nothing on failure, with the reason in *err. The builder keeps references to the lexer
// and the job, so both have to outlive it.
std::optional<BuiltJob> BuildJobFromSource(const std::string& path, const std::string& text, std::string* err) {
  std::string ignored;
  // The parser and the builder write through the pointer without a test of their own here, so a
  // caller's null is pointed at a local string.
  if (err == nullptr) err = &ignored;
  Lexer lexer(path, text);
  JobSource job;
  Parser parser(lexer);
  if (!parser.Parse(&job, err)) return std::nullopt;
  build::JobBuilder builder(lexer, job);
  return builder.Build(err);
}

}  // namespace jobgen
