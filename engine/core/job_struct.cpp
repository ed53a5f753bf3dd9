/*
 * Looks up what a loaded job says about itself: struct fields, properties, node types and names,
 * and message texts. The struct's address comes from LoadJob, and the struct holds 16-bit data
 * segment addresses of further tables, where 0 means that there is none. While no struct is known,
 * its fields read as 0, so lookups find nothing. Job code reaches two of these lookups, and the
 * trace output, through the lib functions bound at the end.
 */
#include "engine/core/job_struct.h"

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"

namespace engine {
namespace {

// The node name table: entries "name TAB id 0x01", ended by a zero byte.
std::string NodeNameTable(Engine& engine) {
  uint16_t table = GetProperty(engine, MakePropertyKey(kKindTables, 0, 1));
  if (table == 0) return {};
  // The limit keeps a table that lacks its zero byte from being read on past the job data.
  return engine.ds().ReadText(table, kJobDataEnd > table ? kJobDataEnd - table : 0);
}

uint16_t StructWord(Engine& engine, uint16_t field) {
  return engine.job_struct() == 0 ? 0 : engine.ds().Word(static_cast<uint16_t>(engine.job_struct() + field));
}

}  // namespace

uint8_t JobStructByte(Engine& engine, uint16_t field) {
  return engine.job_struct() == 0 ? 0 : engine.ds().Byte(static_cast<uint16_t>(engine.job_struct() + field));
}

// Scans four-byte entries, key then value. The first match wins, so where two triples share a key
// (12/0/132 and 12/11/0 both give 48132) the earlier entry answers. A result of 0 can mean a
// missing key or a stored 0.
uint16_t GetProperty(Engine& engine, uint16_t key) {
  uint16_t table = StructWord(engine, kStructPropertyTable);
  if (table == 0) return 0;
  terminal::SegmentView ds = engine.ds();
  // The table ends at key 0; a table without its end stops at the segment's end.
  for (uint32_t at = table; at + 4 <= terminal::kSegmentSize; at += 4) {
    uint16_t entry = ds.Word(static_cast<uint16_t>(at));
    if (entry == 0) return 0;
    if (entry == key) return ds.Word(static_cast<uint16_t>(at + 2));
  }
  return 0;
}

NodeType GetNodeTypeByID(Engine& engine, int id) {
  // An id out of range is logged but still looked up, so one call can log twice.
  if (id < 1 || id > StructWord(engine, kStructNodeCount)) {
    engine.WriteLog("GetNodeTypeByID, illegal node ID: %d\n", {id});
  }
  uint16_t table = StructWord(engine, kStructNodeTypeTable);
  terminal::SegmentView ds = engine.ds();
  // Entries are an id byte and a type byte, ended by id 0. The 32-bit counter can reach the
  // segment's end, where a 16-bit one would wrap to 0.
  for (uint32_t at = table; table != 0 && at + 2 <= terminal::kSegmentSize; at += 2) {
    uint8_t entry = ds.Byte(static_cast<uint16_t>(at));
    if (entry == 0) break;
    if (entry == id) return static_cast<NodeType>(ds.Byte(static_cast<uint16_t>(at + 1)));
  }
  engine.WriteLog("GetNodeTypeByID, node type not found, node ID: %d\n", {id});
  return NodeType::kNone;
}

uint8_t GetNodeIDByName(Engine& engine, std::string_view name) {
  // The name and its TAB fit the 64-byte search buffer: 62 characters.
  if (name.size() <= kLongestNodeName) {
    std::string table = NodeNameTable(engine);
    std::string pattern = std::string(name) + '\t';
    size_t at = table.find(pattern);
    if (at != std::string::npos && at + pattern.size() < table.size()) {
      return static_cast<uint8_t>(table[at + pattern.size()]);
    }
  }
  engine.WriteLog("GetNodeIDByName, node name not found: '%s'\n", {name});
  return 0;
}

uint16_t GetNodeNameByID(Engine& engine, int id) {
  terminal::SegmentView ds = engine.ds();
  // Emptied first, so that the early returns below leave an empty name. The buffer is shared: the
  // next call overwrites it.
  ds.SetByte(kNodeNameBuffer, 0);
  if (id < 1 || id > StructWord(engine, kStructNodeCount)) {
    engine.WriteLog("GetNodeNameByID, illegal node ID: %d\n", {id});
    return kNodeNameBuffer;
  }
  // The table holds one-byte ids; 257 would be cut to 1 and find another node's name.
  if (id > 0xFF) return kNodeNameBuffer;
  std::string table = NodeNameTable(engine);
  const char mark[] = {'\t', static_cast<char>(id), '\x01'};
  size_t tab = table.find(std::string_view(mark, 3));
  if (tab == std::string::npos) return kNodeNameBuffer;
  // With "MainMenu" TAB 1 0x01 "Collect" TAB 14 0x01 and id 14, the TAB is at 18. The search back
  // stops at the end byte at 10, not at the id byte 1 at 9, so the name starts at 11.
  size_t previous_end = table.rfind('\x01', tab);
  size_t start = previous_end == std::string::npos ? 0 : previous_end + 1;
  std::string_view name = std::string_view(table).substr(start, tab - start);
  ds.WriteText(kNodeNameBuffer, name.substr(0, kNodeNameBufferSize - 1));
  return kNodeNameBuffer;
}

std::vector<std::pair<int, std::string>> NamedNodes(Engine& engine) {
  // Entries "name TAB id 0x01"; the id byte itself may be 0x01.
  std::vector<std::pair<int, std::string>> nodes;
  std::string table = NodeNameTable(engine);
  for (size_t start = 0; start < table.size();) {
    size_t tab = table.find('\t', start);
    // The end byte is checked at its fixed place after the TAB, so an id of 1 is not taken for it.
    // A malformed entry ends the list and keeps those before it.
    if (tab == std::string::npos || tab + 2 >= table.size() || table[tab + 2] != '\x01') break;
    nodes.emplace_back(static_cast<uint8_t>(table[tab + 1]), table.substr(start, tab - start));
    start = tab + 3;
  }
  return nodes;
}

std::string NodeName(Engine& engine, int id) {
  // Returns a copy, which outlasts the next use of the shared buffer.
  return engine.ds().ReadText(GetNodeNameByID(engine, id), kNodeNameBufferSize);
}

uint16_t CallJobEvent(Engine& engine, uint16_t key) {
  return static_cast<uint16_t>(engine.CallJobProcedure(StructWord(engine, kStructEventProcedure), {key}));
}

std::string JobMessage(Engine& engine, int slot) {
  if (slot < 0 || slot >= kMessageCount) return {};
  // Slot 22 lies at 202 + 44 = 246, the last word before the property table's at 248.
  uint16_t text = StructWord(engine, static_cast<uint16_t>(kStructMessages + 2 * slot));
  return text == 0 ? std::string() : engine.ds().ReadText(text);
}

namespace {

// The words of a job's variadic call and the texts they address.
class JobFormatArgs : public FormatArgs {
 public:
  JobFormatArgs(Engine& engine, uint16_t words) : engine_(engine), next_(words) {}
  uint16_t NextWord() override {
    uint16_t word = engine_.ds().Word(next_);
    next_ = static_cast<uint16_t>(next_ + 2);
    return word;
  }
  std::string Text(uint16_t word) override { return engine_.ds().ReadText(word); }

 private:
  Engine& engine_;
  uint16_t next_;
};

int16_t LibGetNodeIDByName(Engine& engine, uint16_t name) {
  return GetNodeIDByName(engine, engine.ds().ReadText(name, 64));
}

void LibTrace(Engine& engine, LibCall& call) {
  if (!engine.config().trace) return;
  JobFormatArgs args(engine, call.VarArgs());
  std::string line;
  FormatText(line, 256, engine.ds().ReadText(call.Pointer(0), 256), args);
  engine.config().trace(line);
}

}  // namespace

void BindCoreLibFunctions(LibBindings& bindings) {
  bindings.Bind<GetProperty>("GetProperty");
  bindings.Bind<LibGetNodeIDByName>("GetNodeIDByName");
  // Bound with the raw LibCall because its arguments vary with the format text.
  bindings.Bind("Trace", LibTrace);
}

}  // namespace engine
