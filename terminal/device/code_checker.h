// The checker of job code (pdt --check-code): finds the faults that job
// code makes silently on the terminal and reports each one once, naming the
// node, CS:IP and the procedure.
//
// It keeps one shadow byte per byte of the engine's data segment saying
// whether job code may write there (the job's variables, the stack, the
// blocks that malloc handed out) and where each of those objects starts.
// Job code's own stores are checked as they are made; what lib functions
// write for job code is checked at the destination range that the call
// gave. Lib calls are also checked by their arguments: a null stream or
// pointer, an unknown node name, a division by zero, an interrupt that
// nothing serves. Job code runs one instruction at a time under the check,
// so that each fault has its instruction; the engine runs as usual
// without a checker.
//
// The job's variables are told apart by the addresses that job code takes
// (lea) and the words it loads and stores directly, and exactly by the
// job's debug file (jobgen --debug-info) when one describes the job, which
// also names the procedure and source line of each fault; the messages,
// tables and struct of the job data are no variables.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/code_check.h"
#include "terminal/device/debug_info.h"
#include "terminal/firmware/memory.h"

namespace terminal {

class CodeChecker final : public engine::CodeCheck, private Memory::WriteObserver {
 public:
  // `report` receives each fault's line once, at a point where it may
  // throw to end the session.
  explicit CodeChecker(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

  int faults() const { return faults_; }
  // Debug files of jobs (pdt --debug-info); `files` must outlive the checker.
  void SetDebugFiles(const std::vector<DebugInfo>* files) { debug_files_ = files; }

  void JobLoaded(engine::Engine& engine) override;
  StopReason Run(engine::Engine& engine, uint16_t procedure, uint64_t steps) override;
  void LibCalled(engine::Engine& engine, const engine::LibCall& call) override;
  void LibReturned(engine::Engine& engine, const engine::LibCall& call) override;

 private:
  struct Fault {
    std::string what;
    std::string kind;  // what makes it the same fault again at its instruction
    uint16_t cs = 0, ip = 0;
  };
  struct Range {
    uint16_t offset;
    uint32_t count;
  };

  void Written(uint32_t linear, uint32_t count) override;
  void CheckWrite(uint32_t linear, uint32_t count);

  void MarkVariables(engine::Engine& engine);
  void SyncHeap(engine::Engine& engine);
  void Mark(uint32_t offset, uint32_t count);
  void CheckArguments(engine::Engine& engine, const engine::LibCall& call);
  void CheckDestination(const engine::LibCall& call, const Range& run);
  // Where a byte that job code may not write lies, and the object whose
  // start `offset` is in.
  std::string Region(uint16_t offset) const;
  std::string Object(uint16_t start, uint16_t end) const;
  void Note(std::string what, uint16_t cs, uint16_t ip, std::string kind = {});
  // Reports what was noted: the point where the report may end the session.
  void ReportNoted(engine::Engine& engine);

  std::function<void(const std::string&)> report_;
  const std::vector<DebugInfo>* debug_files_ = nullptr;
  const DebugInfo* debug_ = nullptr;  // the one that describes the loaded job
  engine::Engine* engine_ = nullptr;  // the engine of the loaded job, while it runs
  std::vector<uint8_t> shadow_;       // per data-segment byte: kWritable, kStart
  uint16_t job_struct_ = 0;
  uint16_t event_procedure_ = 0;
  uint16_t variables_first_ = 0, variables_end_ = 0;
  std::map<int, std::string> node_names_;
  std::set<std::string> node_set_;

  // The write observer that was there before (a debugger's watches), told
  // every write after the check.
  Memory::WriteObserver* next_observer_ = nullptr;
  bool stepping_ = false;  // job code runs one step
  bool in_lib_ = false;    // a lib function's handler runs for job code
  uint16_t procedure_ = 0;
  uint16_t cs_ = 0, ip_ = 0;  // the instruction that runs
  bool call_faulted_ = false;
  bool stack_overrun_ = false;  // reported once per job run
  std::vector<Range> lib_writes_;
  std::vector<Fault> noted_;
  std::set<std::string> reported_;
  int faults_ = 0;
};

}  // namespace terminal
