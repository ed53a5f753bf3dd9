// An image job: the job data as `data` lines from the data base on, without
// a gap, and the job code as assembly, the entry stub calling the label
// that the job block's `entry` names. Nothing is laid out or compiled: the
// file holds what the source says, which is how a job file of any layout
// comes back from its decompiled source.
#include <algorithm>

#include "tools/jobgen/job_builder_internal.h"

namespace jobgen::build {

std::optional<BuiltJob> JobBuilder::BuildImage(std::string* err) {
  auto fail = [&]() -> std::optional<BuiltJob> {
    *err = error_;
    return std::nullopt;
  };
  const JobSource& job = job_;
  auto refuse = [&](size_t offset, const char* what) {
    Fail(offset, std::string("an image job holds only asm procedures and data lines, not ") + what);
    return fail();
  };
  if (!job.variables.empty()) return refuse(job.variables.front().offset, "variables");
  if (!job.nodes.empty()) return refuse(job.nodes.front().offset, "nodes");
  if (!job.links.empty()) return refuse(job.links.front().offset, "links");
  if (!job.gotos.empty()) return refuse(job.gotos.front().offset, "goto keys");
  if (!job.records.empty()) return refuse(job.records.front().offset, "records");
  if (!job.messages.empty()) return refuse(job.messages.front().offset, "messages");
  if (!job.properties.empty()) return refuse(job.properties.front().value.offset, "properties");
  if (!job.events.empty()) return refuse(job.events.front().offset, "an event block");
  for (const ProcedureDecl& procedure : job.procedures) {
    if (!procedure.assembly) return refuse(procedure.offset, "procedures in the procedure language");
  }
  if (job.layout.entry.empty()) {
    Fail(job.offset, "an image job names the label of its struct routine: entry LABEL");
    return fail();
  }

  // The data: the lines in address order, from the data base on, each
  // where the one before it ends.
  std::vector<const DataDecl*> lines;
  for (const DataDecl& data : job.data) lines.push_back(&data);
  std::stable_sort(lines.begin(), lines.end(), [](const DataDecl* a, const DataDecl* b) { return a->address < b->address; });
  JobFileSpec spec;
  uint32_t next = kJobDataBase;
  for (const DataDecl* data : lines) {
    if (!data->piece.empty()) {
      Fail(data->offset, "an image job's data lines give addresses, not pieces");
      return fail();
    }
    if (data->address != next) {
      Fail(data->offset, data->address < next ? "the data overlaps the line before it"
                                              : "the data leaves a gap after the line before it");
      return fail();
    }
    spec.data.insert(spec.data.end(), data->bytes.begin(), data->bytes.end());
    next += static_cast<uint32_t>(data->bytes.size());
  }
  if (spec.data.size() > kJobDataAreaSize) {
    Fail(job.offset, "the job data of " + std::to_string(spec.data.size()) +
                         " bytes is larger than the job data area of 10240 bytes");
    return fail();
  }

  context_.add_text = [this](const std::string&) -> uint16_t {
    Fail(job_.offset, "an image job places no texts: give the address");
    return 0;
  };
  AsmCompiler assembly(code_, context_);
  for (const ProcedureDecl& procedure : job.procedures) {
    if (!procedure.is_event) {
      if (auto error = assembly.Bind(procedure.name, procedure.offset)) return Fail(error->offset, error->message), fail();
    }
    if (auto error = assembly.Assemble(procedure.lines)) return Fail(error->offset, error->message), fail();
  }
  if (auto error = assembly.CheckLabels()) return Fail(error->offset, error->message), fail();
  std::optional<uint16_t> entry = assembly.BoundAt(job.layout.entry);
  if (!entry) {
    Fail(job.layout.entry_offset, "unknown label '" + job.layout.entry + "'");
    return fail();
  }
  if (!error_.empty()) return fail();
  std::string message;
  std::optional<std::vector<uint8_t>> code = code_.Finish(&message);
  if (!code) {
    Fail(job.offset, message);
    return fail();
  }
  BuiltJob built;
  built.file_name = job.file_name.empty() ? job.name + ".EXE" : job.file_name;
  spec.file_name = built.file_name;
  spec.procedures = std::move(*code);
  spec.struct_routine = *entry;
  if (!ApplyFileLayout(&spec)) return fail();
  std::optional<std::vector<uint8_t>> file = WriteJobFile(spec, &message);
  if (!file) {
    Fail(job.offset, message);
    return fail();
  }
  built.bytes = std::move(*file);
  return built;
}

}  // namespace jobgen::build
