/*
 * Sets the terminal up from the loaded job's settings and then walks the node graph. RunJob
 * alternates RunNode, which hands the node to the routine for its type, with SelectLink, which
 * names the next node or 0 for the end. The position, the step counter and the last link live in
 * the engine's node state, where the node routines and the lib functions bound at the end read
 * them. The job must be loaded first, since its struct and properties are read from the data
 * segment.
 */
#include "engine/runner/node_runner.h"

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/lib_bindings.h"
#include "engine/core/link_table.h"
#include "engine/entry/collect_node.h"
#include "engine/entry/math_node.h"
#include "engine/files/edit_node.h"
#include "engine/files/erase_node.h"
#include "engine/files/upload_node.h"
#include "engine/runner/runner_bindings.h"
#include "terminal/services/alarm.h"
#include "terminal/services/display.h"
#include "terminal/services/font.h"
#include "terminal/services/scanner.h"

namespace engine {
namespace {

// In the job struct's font byte this leaves the current font; in the beeper byte it switches the
// sound off.
constexpr uint8_t kNoSetting = 0xFF;

// The job's own key table replaces the terminal's when setting 11/0/3 asks.
void ApplyKeyTable(Engine& engine) {
  // The property gives the address of the switch, not its value, so a missing property and a
  // stored 0 both keep the terminal's own table.
  uint16_t switch_byte = GetProperty(engine, MakePropertyKey(kKindSettings, 0, 3));
  if (switch_byte == 0 || engine.ds().Byte(switch_byte) == 0) return;
  uint16_t table = GetProperty(engine, MakePropertyKey(kKindSettings, 0, 1));
  if (table == 0) return;
  std::vector<uint8_t> bytes(terminal::kKeyMapSize);
  engine.ds().Read(table, bytes);
  engine.firmware().keypad.SetKeyMap(bytes);
}

// A start node name from the command line wins; if it is absent or unknown (id 0), the job
// struct's start node is used.
int StartNode(Engine& engine) {
  int node = 0;
  const std::string& name = engine.startup().start_node_name;
  if (!name.empty()) node = GetNodeIDByName(engine, name);
  if (node == 0) node = engine.ds().Word(static_cast<uint16_t>(engine.job_struct() + kStructStartNode));
  return node;
}

// What a menu does to the screen when a link leaves it, and the key that
// left it, kept in its settings for GetMenuLastKey.
void LeaveMenu(Engine& engine, int menu) {
  if (GetNodeTypeByID(engine, menu) != NodeType::kMenu) return;
  uint16_t settings = GetProperty(engine, MakePropertyKey(static_cast<int>(NodeType::kMenu), menu, 2));
  if (settings == 0) return;
  terminal::SegmentView ds = engine.ds();
  // Byte 0 of the settings holds the flags and byte 1 the key. It is stored before the flags are
  // tested, so a menu that keeps its screen records its key too.
  ds.SetByte(static_cast<uint16_t>(settings + 1), ds.Byte(kInputBuffer));
  uint8_t flags = ds.Byte(settings);
  if ((flags & kMenuKeepScreen) == 0) {
    ClearScreen(engine);
    SetCursorPos(engine, 0, 0);
  }
  // ShowMenuText moved to page 0 for this menu; page 1 is the one RunJob selected for the job. The
  // clear above runs before this switch, while the menu's page is still active.
  if (flags & kMenuOnPage0) SetActivePage(engine, 1);
}

}  // namespace

void RunJob(Engine& engine) {
  engine.Trace("initial portable\n");
  SetActivePage(engine, 1);
  uint8_t font = JobStructByte(engine, kStructFont);
  if (font != kNoSetting) SetFont(engine, font);
  uint8_t beeper = JobStructByte(engine, kStructBeeper);
  if (beeper == kNoSetting) {
    SetSoundSwitch(engine, 0);
  } else {
    SetSoundSwitch(engine, 1);
    SetSoundLevel(engine, beeper);
  }
  ApplyKeyTable(engine);
  SetScanner(engine, 0);
  engine.WriteLog("run job...\n");

  NodeState& state = engine.node_state();
  state.current_node = 0;
  // Makes the first node's log line start with "1.".
  state.step_counter = 1;
  state.current_node = static_cast<uint16_t>(StartNode(engine));
  if (engine.Tracing()) engine.Trace("start node: [%s]\n", {NodeName(engine, state.current_node)});
  if (RunObserver* observer = engine.config().observer) {
    // These lists are built just for an observer; a run without one skips the work.
    std::vector<ObservedNode> nodes;
    for (auto& [id, name] : NamedNodes(engine)) nodes.push_back({id, std::move(name)});
    std::vector<ObservedLink> links;
    for (const LinkRecord& link : AllLinks(engine)) {
      // A link without a key is reported with key -1, which no byte value can equal.
      std::optional<uint8_t> key = LinkKey(engine, link);
      uint16_t text = GetProperty(engine, MakePropertyKey(kKindLink, link.number, 2));
      links.push_back({link.number, link.from, link.to, link.flags, key ? int{*key} : -1,
                       text == 0 ? std::string() : engine.ds().ReadText(text, kInputBufferSize)});
    }
    observer->JobStarted(engine.startup().job_name, nodes, links);
  }

  for (;;) {
    engine.Watch();
    RunNode(engine, state.current_node);
    int next = SelectLink(engine, state.current_node);
    // Returning before LeaveMenu means that a menu which ends the job neither clears its screen
    // here nor updates its kept key.
    if (next == 0) return;
    state.previous_node = state.current_node;
    state.current_node = static_cast<uint16_t>(next);
    // Comes after the link choice because the key that made the choice is read from the input
    // buffer.
    LeaveMenu(engine, state.previous_node);
  }
}

void RunNode(Engine& engine, int id) {
  if (RunObserver* observer = engine.config().observer) observer->NodeRun(id);
  // A value left by an earlier node must not carry over into this one.
  engine.node_state().pending_key = 0;
  NodeType type = GetNodeTypeByID(engine, id);
  // Collect, math and program nodes start with the scanner mode they find; before the other types
  // it is set to 0.
  if (type != NodeType::kCollect && type != NodeType::kMath && type != NodeType::kProgram) SetScanner(engine, 0);
  switch (type) {
    case NodeType::kMenu:
      RunMenuNode(engine, id);
      break;
    case NodeType::kProgram:
      RunProgramNode(engine, id);
      break;
    case NodeType::kRunJob:
      RunRunJobNode(engine, id);
      break;
    case NodeType::kCollect:
      RunCollectNode(engine, id);
      break;
    case NodeType::kMath:
      RunMathNode(engine, id);
      break;
    case NodeType::kErase:
      RunEraseNode(engine, id);
      break;
    case NodeType::kEdit:
      RunEditNode(engine, id);
      break;
    case NodeType::kUpload:
      RunUploadNode(engine, id);
      break;
    case NodeType::kNone:
      // A node id without a type runs nothing; its links lead on.
      break;
    default:
      // A type that this engine has no routine for ends the program rather
      // than pass over the node unseen.
      engine.ReportError("node " + NodeName(engine, id) + " of type " + std::to_string(static_cast<int>(type)) +
                             " has no routine",
                         true);
      break;
  }
}

namespace {

int16_t LibGetPreviousNodeID(Engine& engine) { return engine.node_state().previous_node; }
int16_t LibGetLastLinkNumber(Engine& engine) { return engine.node_state().last_link_number; }
int16_t LibGetMenuLastKey(Engine& engine, uint16_t name) {
  // `name` is a data-segment address; the read is bounded by the size of the node name buffer.
  return GetMenuLastKey(engine, engine.ds().ReadText(name, kNodeNameBufferSize));
}

}  // namespace

// A handler whose signature does not match its catalogue row aborts while the table is being
// built.
void BindRunnerLibFunctions(LibBindings& bindings) {
  bindings.Bind<LibGetPreviousNodeID>("GetPreviousNodeID");
  bindings.Bind<LibGetLastLinkNumber>("GetLastLinkNumber");
  bindings.Bind<LibGetMenuLastKey>("GetMenuLastKey");
}

}  // namespace engine
