// Fixture jobs for the node runner's tests: menus, keyed links with their
// key bytes and texts, goto keys, and a run of the engine that records the
// trace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {

struct RunnerJob : FixtureJob {
  // A menu node with its text (item 1) and settings (item 2: screen flags,
  // last key, and the three bytes the job files carry).
  void AddMenu(uint8_t id, const std::string& name, const std::string& text, uint8_t flags = 0) {
    data.AddNode(id, jobgen::NodeType::kMenu, name);
    data.AddProperty(1, id, 1, data.AddText(text));
    const uint8_t settings[] = {flags, 0, 2, 0, 0};
    data.AddProperty(1, id, 2, data.AddBytes(settings));
  }
  // A link; `key` and `text` make it a keyed link (flag 0x08 is added).
  void AddLink(uint8_t number, uint8_t from, uint8_t to, uint8_t flags, std::optional<uint8_t> key = std::nullopt,
               std::optional<std::string> text = std::nullopt, uint8_t record_id = 0, uint8_t flags2 = 0) {
    if (key || text) flags |= 0x08;
    data.AddLink({number, from, to, record_id, flags, flags2});
    if (key) {
      const uint8_t byte[] = {*key};
      data.AddProperty(jobgen::kKindLink, number, 1, data.AddBytes(byte));
    }
    if (text) data.AddProperty(jobgen::kKindLink, number, 2, data.AddText(*text));
  }
  // A run-job node starting `job` at `start`.
  void AddRunJob(uint8_t id, const std::string& name, const std::string& job, const std::string& start) {
    data.AddNode(id, jobgen::NodeType::kRunJob, name);
    data.AddProperty(8, id, 1, data.AddText(job));
    data.AddProperty(8, id, 2, data.AddText(start));
  }
  // A program node whose procedure only returns.
  void AddProgram(uint8_t id, const std::string& name) {
    data.AddNode(id, jobgen::NodeType::kProgram, name);
    data.AddProperty(6, id, 1, code.Here());
    code.Ret();
  }
  void AddGoto(uint8_t key, uint8_t target) {
    const uint8_t bytes[] = {key, target};
    data.AddProperty(jobgen::kKindGotoKeys, 0, key, data.AddBytes(bytes));
  }
};

// A terminal whose keys reach the keyboard only when the engine waits for
// one, as on the device: at a blocking read or at the idle call of an input
// loop. A poll between other work sees only the keys typed ahead.
class WaitingTerminal : public TestTerminal {
 public:
  size_t typed_ahead = 0;

  bool KeyReady() override { return typed_ahead > 0; }
  uint8_t ReadKey(bool echo) override {
    if (typed_ahead > 0) --typed_ahead;
    return TestTerminal::ReadKey(echo);
  }
  void IdleCall() override {
    if (typed_ahead == 0 && !keys.empty()) typed_ahead = 1;
    TestTerminal::IdleCall();
  }
};

// A terminal with the fixture job on its disk and the trace of each run.
class RunnerTest : public ::testing::Test {
 protected:
  // The status of a run that was left waiting for input.
  static constexpr int kWaiting = -1;

  // Writes the job and runs it; returns the exit status or kWaiting.
  int RunJobFile(RunnerJob& job, std::vector<std::string> extra_args = {}) {
    terminal_.dir().WriteFile(job.file_name, job.Build());
    std::vector<std::string> args = {job.file_name};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    EngineConfig config;
    config.trace = [this](std::string_view line) { traces_.emplace_back(line); };
    traces_.clear();
    try {
      return terminal_.RunEngine(args, config);
    } catch (const OutOfKeys&) {
      return kWaiting;
    }
  }
  // The "run link" lines of the trace, joined.
  std::string LinksTaken() const {
    std::string links;
    for (const std::string& line : traces_) {
      if (line.starts_with("run link")) links += line;
    }
    return links;
  }
  std::string Log() const { return terminal_.dir().ReadTextFile("taskel.log"); }

  WaitingTerminal terminal_;
  std::vector<std::string> traces_;
};

}  // namespace engine::testing
