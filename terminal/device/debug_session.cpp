#include "terminal/device/debug_session.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/link_table.h"
#include "terminal/firmware/debug_address_map.h"

namespace terminal {
namespace {

// Why the runner took link `number`, as its state tells it right after:
// the input buffer's first byte holds the selecting key (0 for a link
// chosen by the node's result, a condition, a text or by default, 0xFF for
// an any-key link), and the link's flags say which of those it can be.
std::string LinkReason(engine::Engine& engine, int number) {
  uint8_t key = engine.ds().Byte(engine::kInputBuffer);
  if (key == 0xFF) return "any key";
  if (key != 0) {
    char text[16];
    std::snprintf(text, sizeof text, key >= 0x20 && key < 0x7F ? "key '%c'" : "key 0x%02X", key);
    return text;
  }
  for (const engine::LinkRecord& link : engine::AllLinks(engine)) {
    if (link.number != number) continue;
    const engine::NodeState& state = engine.node_state();
    bool failed = state.result_code != 0 || state.upload_failed != 0;
    if ((link.flags & engine::kLinkSuccess) && !failed) return "success";
    if ((link.flags & engine::kLinkFailure) && failed) return "failure";
    if (link.flags & engine::kLinkCondition) return "condition";
    if (link.flags & engine::kLinkKeyed) return "text";
    if (link.flags & engine::kLinkDefault) return "default";
  }
  return "";
}

}  // namespace

void DebugSession::Attach(engine::Engine& engine) {
  engine_ = &engine;
  nodes_.clear();
  links_.clear();
  last_link_ = 0;
  last_link_reason_.clear();
  if (controller_ == nullptr) return;
  UpdateCpu();
  InstallObserver();
  if (controller_->StopAtEntry(*this)) {
    entry_ = true;
    engine.cpu().AttachDebugger(this);
    engine.cpu().RequestStop();
  }
}

void DebugSession::InstallObserver() {
  // The memory has one write observer; one set later (pdt --check-code sets
  // its own once the job is loaded) passes the writes on to this one, and
  // one there before is told every write after the watches have looked.
  if (engine_ == nullptr || engine_->memory().write_observer() == this) return;
  if (engine_->memory().write_observer() != nullptr && next_observer_ == nullptr && installed_) return;
  next_observer_ = engine_->memory().write_observer();
  engine_->memory().SetWriteObserver(this);
  installed_ = true;
}

void DebugSession::UpdateCpu() {
  if (engine_ == nullptr) return;
  bool wanted = controller_ != nullptr && (controller_->Attentive() || !breakpoints_.empty() || !watches_.empty() ||
                                           stepping_ || entry_);
  engine_->cpu().AttachDebugger(wanted ? this : nullptr);
}

void DebugSession::RequestStep() {
  if (engine_ == nullptr || controller_ == nullptr) return;
  stepping_ = true;
  UpdateCpu();
  engine_->cpu().RequestStop();
}

void DebugSession::Detach(engine::Engine& engine) {
  if (engine_ != &engine) return;
  engine.cpu().AttachDebugger(nullptr);
  if (engine.memory().write_observer() == this) engine.memory().SetWriteObserver(next_observer_);
  next_observer_ = nullptr;
  installed_ = false;
  engine_ = nullptr;
}

void DebugSession::DetachAll() {
  controller_ = nullptr;
  breakpoints_.clear();
  watches_.clear();
  node_breakpoint_ = 0;
  to_next_node_ = false;
  if (engine_ == nullptr) return;
  engine_->cpu().AttachDebugger(nullptr);
  engine_->cpu().ClearBreakpoints();
  if (engine_->memory().write_observer() == this) engine_->memory().SetWriteObserver(next_observer_);
  next_observer_ = nullptr;
}

std::vector<uint8_t> DebugSession::JobCode(size_t length) const {
  if (engine_ == nullptr || engine_->job_code_segment() == 0) return {};
  std::vector<uint8_t> code(std::min<size_t>(length, kSegmentSize));
  engine_->memory().Read(engine_->job_code_segment(), 0, code);
  return code;
}

uint32_t DebugSession::CodeLinear(uint16_t code_offset) const {
  uint16_t segment = engine_->job_code_segment() != 0 ? engine_->job_code_segment() : engine_->cpu().regs().cs;
  return Memory::Linear(segment, code_offset);
}

uint32_t DebugSession::DataLinear(uint16_t offset) const { return Memory::Linear(engine_->cpu().regs().ds, offset); }

void DebugSession::ApplyBreakpoints() {
  if (engine_ == nullptr) return;
  Cpu& cpu = engine_->cpu();
  cpu.ClearBreakpoints();
  // The code segment is known once the job is loaded; before, the entry
  // stop comes first and applies them again.
  if (engine_->job_code_segment() == 0) return;
  for (uint16_t offset : breakpoints_) cpu.SetBreakpoint(CodeLinear(offset));
  UpdateCpu();
}

void DebugSession::SetBreakpoint(uint16_t code_offset) {
  breakpoints_.insert(code_offset);
  ApplyBreakpoints();
}

void DebugSession::ClearBreakpoint(uint16_t code_offset) {
  breakpoints_.erase(code_offset);
  ApplyBreakpoints();
}

bool DebugSession::AddWatch(uint16_t address, uint16_t length) {
  if (length == 0 || uint32_t{address} + length > kSegmentSize) return false;
  watches_.push_back({address, length});
  InstallObserver();
  if (engine_ != nullptr) engine_->memory().ObserveWrites(DataLinear(address), length);
  UpdateCpu();
  return true;
}

bool DebugSession::RemoveWatch(uint16_t address, uint16_t length) {
  auto it = std::find_if(watches_.begin(), watches_.end(),
                         [&](const Watch& w) { return w.address == address && w.length == length; });
  if (it == watches_.end()) return false;
  watches_.erase(it);
  // The marks stay while another watch may share their granules; a write
  // there is then told and found to be no watch's.
  if (engine_ != nullptr && watches_.empty() && next_observer_ == nullptr) {
    engine_->memory().UnobserveWrites(DataLinear(address), length);
  }
  UpdateCpu();
  return true;
}

void DebugSession::Written(uint32_t linear, uint32_t count) {
  // Observers that pass writes on to each other must not go round.
  if (in_written_) return;
  in_written_ = true;
  if (next_observer_ != nullptr) next_observer_->Written(linear, count);
  in_written_ = false;
  if (engine_ == nullptr) return;
  for (const Watch& watch : watches_) {
    uint32_t first = DataLinear(watch.address);
    if (linear < first + watch.length && first < linear + count) {
      watch_hit_ = kDebugDataBase + watch.address;
      engine_->cpu().RequestStop();
      return;
    }
  }
}

void DebugSession::Stop(const DebugEvent& event) {
  if (controller_ == nullptr) return;
  if (event.kind == DebugEvent::Kind::kEntry) {
    ApplyBreakpoints();
    // Watches set for an earlier job watch the same offsets in this one.
    if (engine_ != nullptr) {
      for (const Watch& watch : watches_) engine_->memory().ObserveWrites(DataLinear(watch.address), watch.length);
    }
  }
  DebugController::Resume resume = controller_->Stopped(*this, event);
  if (resume == DebugController::Resume::kDetach) {
    DetachAll();
  } else if (resume == DebugController::Resume::kStep) {
    RequestStep();
  } else {
    UpdateCpu();
  }
}

void DebugSession::Stopped(Cpu& cpu, DebugStop why) {
  DebugEvent event;
  if (why == DebugStop::kBreakpoint) {
    event.kind = DebugEvent::Kind::kBreakpoint;
  } else if (why == DebugStop::kInvalidInstruction) {
    event.kind = DebugEvent::Kind::kInvalid;
  } else if (entry_) {
    event.kind = DebugEvent::Kind::kEntry;
  } else if (watch_hit_) {
    event.kind = DebugEvent::Kind::kWatch;
    event.address = *watch_hit_;
  } else if (interrupt_) {
    event.kind = DebugEvent::Kind::kInterrupt;
  } else {
    event.kind = DebugEvent::Kind::kStep;
  }
  (void)cpu;
  entry_ = interrupt_ = stepping_ = false;  // UpdateCpu after the stop sees them
  watch_hit_.reset();
  Stop(event);
}

void DebugSession::Executed(Cpu& cpu) {
  if (++polls_ < kPollInstructions) return;
  polls_ = 0;
  if (controller_ != nullptr && !cpu.stop_requested() && controller_->InterruptWanted(*this)) {
    interrupt_ = true;
    cpu.RequestStop();
  }
}

void DebugSession::Waiting() {
  if (controller_ == nullptr || engine_ == nullptr || !controller_->InterruptWanted(*this)) return;
  DebugEvent event;
  event.kind = DebugEvent::Kind::kInterrupt;
  event.in_job_code = false;
  Stop(event);
}

void DebugSession::JobStarted(std::string_view job, const std::vector<engine::ObservedNode>& nodes,
                              const std::vector<engine::ObservedLink>& links) {
  nodes_ = nodes;
  links_ = links;
  if (inner_ != nullptr) inner_->JobStarted(job, nodes, links);
}

void DebugSession::NodeRun(int id) {
  if (inner_ != nullptr) inner_->NodeRun(id);
  if (link_just_taken_ && engine_ != nullptr) {
    link_just_taken_ = false;
    last_link_reason_ = LinkReason(*engine_, last_link_);
  }
  if (controller_ == nullptr || (!to_next_node_ && id != node_breakpoint_)) return;
  to_next_node_ = false;
  DebugEvent event;
  event.kind = DebugEvent::Kind::kNode;
  event.node = id;
  event.in_job_code = false;
  Stop(event);
}

void DebugSession::LinkTaken(int number) {
  last_link_ = number;
  link_just_taken_ = true;
  if (inner_ != nullptr) inner_->LinkTaken(number);
}

}  // namespace terminal
