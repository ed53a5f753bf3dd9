// Fixtures for the tests of the collect and math nodes: a job written in
// the job source language (built by jobgen), loaded into an engine on the
// simulated device; one node run with a script of keys and scans; and the
// screen, beeps, log and node values to look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/data_segment.h"
#include "engine/core/job_struct.h"
#include "engine/core/collect_settings.h"
#include "engine/files/node_values.h"
#include "terminal/device/script.h"
#include "testing/device_engine_test_support.h"
#include "terminal/services/display.h"
#include "tools/jobgen/job_builder.h"

namespace engine::testing {

class EntryNodeTest : public DeviceEngineTest {
 protected:
  // Builds `declarations` (nodes, links, records, procedures, an event
  // block) after a job block with the engine log on, and loads the job.
  void LoadSource(const std::string& declarations, const std::string& job_settings = "") {
    std::string error;
    std::string source = "job T { file \"T.EXE\" flags log " + job_settings + " }\n" + declarations;
    auto job = jobgen::BuildJobFromSource("t.job", source, &error);
    ASSERT_TRUE(job.has_value()) << error;
    dir_.WriteFile("T.EXE", std::string(job->bytes.begin(), job->bytes.end()));
    ASSERT_TRUE(engine_.LoadJob("T.EXE")) << Screen();
    engine_.node_state().step_counter = 1;  // as at the start of a job
  }

  // What one node run did.
  struct Outcome {
    bool ended = false;   // the program ended (an engine error)
    bool waited = false;  // the script ran out while the node waited for input
    int beeps = 0;
    size_t events_left = 0;
  };

  // Runs `run` with the events of `script` (pdt script lines) on a clean
  // screen and log.
  template <typename Run>
  Outcome RunWith(const std::string& script, Run run) {
    std::string error;
    auto events = terminal::ParseScript(script, &error);
    EXPECT_TRUE(events.has_value()) << error;
    Play(events.value_or(std::vector<terminal::ScriptEvent>{}));
    ClearScreen(engine_);
    SetCursorPos(engine_, 0, 0);
    dir_.WriteFile("taskel.log", "");
    Outcome outcome;
    try {
      run();
    } catch (const ProgramEnd&) {
      outcome.ended = true;
    } catch (const terminal::SessionEnd&) {
      outcome.waited = true;
    }
    outcome.beeps = player_->beeps;
    outcome.events_left = player_->events_left();
    return outcome;
  }

  uint8_t Id(const std::string& name) { return GetNodeIDByName(engine_, name); }
  std::string Value(const std::string& name) { return GetNodeValueText(engine_, Id(name)); }
  std::string Input() { return engine_.ds().ReadText(kInputBuffer, kInputBufferSize - 1); }
  std::string Entered() { return engine_.ds().ReadText(kEnteredData, kInputBufferSize - 1); }
  collect_settings::CollectSettingsView Settings(const std::string& name, int type = 2) {
    return {engine_.ds(), GetProperty(engine_, MakePropertyKey(type, Id(name), 2))};
  }

  // The engine log of the run, its CR LF line ends read as "\n".
  std::string Log() const { return dir_.ReadTextFile("taskel.log"); }
};

}  // namespace engine::testing
