// The job builder's internals, shared by job_builder.cpp (names, variables,
// code and the whole build), job_properties.cpp (the properties of nodes,
// links, goto keys, records and the job) and node_settings_checks.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/jobgen/asm_compiler.h"
#include "tools/jobgen/debug_record.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_data.h"
#include "tools/jobgen/job_file.h"
#include "tools/jobgen/job_source.h"
#include "tools/jobgen/name_suggestion.h"
#include "tools/jobgen/procedure_compiler.h"
#include "tools/jobgen/settings_fields.h"
#include "tools/jobgen/source_lexer.h"

namespace jobgen::build {

inline constexpr size_t kNodeNameLimit = 62;    // GetNodeIDByName's buffer holds the name, a TAB and NUL
inline constexpr size_t kRecordNameLimit = 61;  // longer names are never found in the record index
inline constexpr size_t kNodeNameBufferSize = 96;  // the run-job command is formatted there
inline constexpr size_t kInitialTextLimit = 128;
// "taskel.exe %s /sn:%s " holds 17 characters besides the two names, and a NUL.
inline constexpr size_t kRunJobCommandExtra = 18;
// The engine takes job names of up to 13 characters (a DOS file name).
inline constexpr size_t kJobNameLimit = 13;
static_assert(kJobNameLimit + kNodeNameLimit + kRunJobCommandExtra <= kNodeNameBufferSize);
inline constexpr uint8_t kRecordIndexFile = 0x08;
inline constexpr uint8_t kRecordIndexName = 0x09;
inline constexpr uint8_t kTableEnd = 0x01;

struct NodeInfo {
  uint8_t id;
  NodeType type;
  const NodeDecl* decl;
};

inline bool HasValue(NodeType type) { return type == NodeType::kCollect || type == NodeType::kMath; }

// Where a refusal about a settings field points: the field's line, else the
// settings block.
size_t FieldOffset(const NodeDecl& node, std::string_view field);

class JobBuilder {
 public:
  JobBuilder(const Lexer& lexer, const JobSource& job) : lexer_(lexer), job_(job) {}

  std::optional<BuiltJob> Build(std::string* err);
  // The first pass alone of a job with a layout block.
  std::optional<MeasuredData> Measure(std::string* err);

 private:
  // " (first on line N)": where the first of two definitions stands.
  std::string FirstOn(size_t offset) const { return " (first on line " + std::to_string(lexer_.LineOf(offset)) + ")"; }
  // The offset of the first declaration in `decls` that `same` accepts.
  template <typename Decl, typename Same>
  static size_t First(const std::vector<Decl>& decls, Same same) {
    for (const Decl& decl : decls) {
      if (same(decl)) return decl.offset;
    }
    return 0;
  }
  std::string SuggestRecord(const std::string& name) const {
    std::vector<std::string> known;
    for (const auto& [known_name, id] : records_) known.push_back(known_name);
    return SuggestName(name, known);
  }
  bool Fail(size_t offset, const std::string& message) {
    if (error_.empty()) error_ = lexer_.Error(offset, message);
    return false;
  }
  // image_builder.cpp: a job whose data is its `data` lines and whose code
  // is its assembly.
  std::optional<BuiltJob> BuildImage(std::string* err);
  // placed_builder.cpp: a job with a layout block, built twice: once to
  // measure its pieces, once with each where the layout puts it.
  std::optional<BuiltJob> BuildPlaced(std::string* err);
  bool PlanData(const std::vector<DataPiece>& pieces, DataPlan* plan);
  // The entry and event labels of a job with a layout block.
  bool PlacedEntries(const AsmCompiler& assembly, bool event_in_assembly);
  // The header and stub fields of the job block, and the `data` lines laid
  // over the built job data.
  bool ApplyFileLayout(JobFileSpec* spec);
  // Refuses a data_size or part to clear of the job block that --check would refuse.
  bool CheckDataRoom(size_t data_length);
  bool CheckNodes();
  bool CheckRecords();
  bool LayOutVariables();
  bool CompileCode();
  bool EventKeys(std::vector<uint16_t>* keys);
  bool NodeProperties(const NodeDecl& node);
  bool SettingsProperty(const NodeDecl& node, SettingsBytes* settings);
  // node_settings_checks.cpp
  bool CheckValueNode(const NodeDecl& node, const SettingsBytes& settings);
  bool CheckInitialData(const NodeDecl& node, uint16_t initial);
  bool CheckScreenPosition(const NodeDecl& node, std::string_view field, const SettingsBytes& settings, size_t at);
  bool ItemProperty(int type, int id, const ItemDecl& item);
  bool LinkProperties();
  bool RecordProperties();
  bool JobProperties();
  bool Property(int type, int id, int item, uint16_t value, size_t offset);
  bool CheckScreenText(const std::string& text, size_t offset);
  const NodeInfo* Node(const std::string& name, size_t offset);
  // Notes the routine just compiled, declared at `offset`, and its lines,
  // for the debug information; without an offset it has no source.
  void NoteRoutine(const std::string& name, std::optional<size_t> offset, const RoutineLayout& layout);

  const Lexer& lexer_;
  const JobSource& job_;
  std::optional<JobDataBuilder> data_;
  Assembler code_{kProcedures};
  CompileContext context_;
  std::map<std::string, NodeInfo> nodes_;
  std::map<std::string, uint8_t> records_;
  std::map<std::string, uint16_t> procedures_;
  std::map<std::string, uint16_t> texts_;  // literals placed once
  uint16_t event_entry_ = 0;
  uint16_t struct_routine_ = 0;  // with a layout block: the `entry` label
  // The first pass of a job with a layout block lays the data out in
  // jobgen's order and keeps where the tables went; the second has a plan.
  bool planning_ = false;
  std::vector<DataPiece> tables_;
  const DataPlan* plan_ = nullptr;
  DebugRecord debug_;
  std::string error_;
};

}  // namespace jobgen::build
