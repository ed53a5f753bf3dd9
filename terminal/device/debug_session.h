// What a debugger of job code holds across one pdt session: the engine that
// runs now, the breakpoints (flat code addresses, kept from one job to the
// next), node breakpoints, watches, and the controller that decides what
// happens when the processor stands still (pdt's gdb server, or the
// terminal UI's debug pane).
//
// The session's program runner tells it of each engine (Attach, Detach),
// the session of each wait for input (Waiting); it attaches itself to the
// engine's CPU (stops), memory (watched writes) and run (nodes and links).
// Without a controller the CPU runs on its fast paths.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/run_observer.h"
#include "terminal/firmware/cpu.h"
#include "terminal/firmware/memory.h"

namespace engine {
class Engine;
}

namespace terminal {

class DebugSession;

// Why the processor stands still.
struct DebugEvent {
  enum class Kind : uint8_t {
    kEntry,       // before the first instruction of a job's code
    kBreakpoint,  // at a breakpoint
    kStep,        // a single step done
    kInterrupt,   // the controller asked (gdb's Ctrl-C)
    kWatch,       // a watched variable was written; `address` is the watch's
    kNode,        // a node starts (a node breakpoint, or running to the next node)
    kInvalid,     // no job code form at CS:IP
  };
  Kind kind = Kind::kStep;
  uint32_t address = 0;
  int node = 0;
  // False when the stop comes while the engine runs (a wait for input, a
  // node start): the registers are those of the last job code run.
  bool in_job_code = true;
};

class DebugController {
 public:
  enum class Resume : uint8_t { kContinue, kStep, kDetach };
  virtual ~DebugController() = default;
  // The processor stands still. Returns how it goes on; may throw
  // SessionEnd to end the session.
  virtual Resume Stopped(DebugSession& session, const DebugEvent& event) = 0;
  // Asked every few thousand instructions and at each wait: whether to stop now.
  virtual bool InterruptWanted(DebugSession& session) = 0;
  // A new job's code is about to run: whether to stop before it.
  virtual bool StopAtEntry(DebugSession& session) = 0;
  // Whether job code always runs under the debugger (to be asked for
  // interrupts); otherwise only while breakpoints, watches or a step are
  // set, and on the CPU's fast paths else.
  virtual bool Attentive() const { return true; }
};

class DebugSession : private Cpu::Debugger, private Memory::WriteObserver, private engine::RunObserver {
 public:
  // Every few thousand instructions the controller is asked for an interrupt.
  static constexpr int kPollInstructions = 4096;

  DebugSession() = default;
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  void SetController(DebugController* controller) { controller_ = controller; }
  DebugController* controller() const { return controller_; }
  // The run observer that the engine would have had (pdt --coverage): told
  // of every node and link as well.
  void SetInnerObserver(engine::RunObserver* inner) { inner_ = inner; }
  engine::RunObserver* observer() { return this; }

  // An engine starts its program run / has ended it.
  void Attach(engine::Engine& engine);
  void Detach(engine::Engine& engine);
  // The running program waits for input.
  void Waiting();

  // The engine running now, or nullptr.
  engine::Engine* engine() const { return engine_; }
  // `length` bytes of the job's code as loaded (empty before the job is loaded).
  std::vector<uint8_t> JobCode(size_t length) const;

  // Breakpoints at code offsets of the job code segment, kept for later jobs.
  void SetBreakpoint(uint16_t code_offset);
  void ClearBreakpoint(uint16_t code_offset);
  const std::set<uint16_t>& breakpoints() const { return breakpoints_; }
  // Stops when node `id` starts; 0 clears. Run to the next node start.
  void SetNodeBreakpoint(int id) { node_breakpoint_ = id; }
  int node_breakpoint() const { return node_breakpoint_; }
  void RunToNextNode() { to_next_node_ = true; }
  // Stops before the next instruction of job code.
  void RequestStep();
  // Watches of data-segment bytes [address, address + length).
  bool AddWatch(uint16_t address, uint16_t length);
  bool RemoveWatch(uint16_t address, uint16_t length);
  // The last link taken and why (as far as the runner's state tells it:
  // "key '1'", "any key", "success", "failure", "condition", "text",
  // "default"), and the nodes, for the pane.
  int last_link() const { return last_link_; }
  const std::string& last_link_reason() const { return last_link_reason_; }
  const std::vector<engine::ObservedNode>& nodes() const { return nodes_; }
  const std::vector<engine::ObservedLink>& links() const { return links_; }

  // Ends all debugging: the CPU runs on its fast paths from here on.
  void DetachAll();

 private:
  // Cpu::Debugger
  void Stopped(Cpu& cpu, DebugStop why) override;
  void Executed(Cpu& cpu) override;
  // Memory::WriteObserver
  void Written(uint32_t linear, uint32_t count) override;
  // engine::RunObserver
  void JobStarted(std::string_view job, const std::vector<engine::ObservedNode>& nodes,
                  const std::vector<engine::ObservedLink>& links) override;
  void NodeRun(int id) override;
  void LinkTaken(int number) override;

  // Hands the stop to the controller and acts on its answer.
  void Stop(const DebugEvent& event);
  void ApplyBreakpoints();
  // Becomes the memory's write observer, keeping the one there.
  void InstallObserver();
  // Attaches the debugger to the CPU while it is wanted there.
  void UpdateCpu();
  uint32_t CodeLinear(uint16_t code_offset) const;
  uint32_t DataLinear(uint16_t offset) const;

  DebugController* controller_ = nullptr;
  engine::RunObserver* inner_ = nullptr;
  engine::Engine* engine_ = nullptr;
  Memory::WriteObserver* next_observer_ = nullptr;
  bool installed_ = false;   // this engine's memory was given this observer
  bool in_written_ = false;  // inside Written
  std::set<uint16_t> breakpoints_;
  struct Watch {
    uint16_t address, length;
  };
  std::vector<Watch> watches_;
  std::optional<uint32_t> watch_hit_;  // flat address of the watch written
  bool interrupt_ = false;            // the stop requested is the controller's
  bool stepping_ = false;             // the stop requested is a step's
  bool entry_ = false;                // the stop requested is a job's entry
  int node_breakpoint_ = 0;
  bool to_next_node_ = false;
  int polls_ = 0;
  int last_link_ = 0;
  bool link_just_taken_ = false;
  std::string last_link_reason_;
  std::vector<engine::ObservedNode> nodes_;
  std::vector<engine::ObservedLink> links_;
};

}  // namespace terminal
