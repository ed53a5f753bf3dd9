// Fixtures for the tests of the erase and edit nodes: a job holding such
// nodes, loaded into an engine on the simulated device, keys from a script,
// and the screen, the beeps, the log and the disk to look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/job_struct.h"
#include "terminal/services/display.h"
#include "terminal/device/script.h"
#include "testing/device_engine_test_support.h"

namespace engine::testing {

class FileNodeTest : public DeviceEngineTest {
 protected:
  // Node ids of the fixture job.
  static constexpr uint8_t kEraseAllNode = 1;
  static constexpr uint8_t kEraseLastNode = 2;
  static constexpr uint8_t kEraseOtherNode = 3;  // mode 3
  static constexpr uint8_t kEditFirstNode = 4;   // "Order.txt", first record 0
  static constexpr uint8_t kEditLastNode = 5;    // first record 0xFFFF
  static constexpr uint8_t kEditBareNode = 6;    // no settings

  void SetUp() override {
    FixtureJob job;
    job.data.Struct().flags = kJobFlagLog;
    AddErase(job, kEraseAllNode, "EraseAll", 1);
    AddErase(job, kEraseLastNode, "EraseLast", 2);
    AddErase(job, kEraseOtherNode, "EraseOther", 3);
    AddEdit(job, kEditFirstNode, "Browse", ',', 0);
    AddEdit(job, kEditLastNode, "BrowseLast", ',', 0xFFFF);
    job.data.AddNode(kEditBareNode, jobgen::NodeType::kEdit, "BrowseBare");
    job.data.AddProperty(7, kEditBareNode, 1, job.data.AddText("Order.txt"));
    dir_.WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
    dir_.WriteFile("taskel.log", "");
    Keys("");
  }

  static void AddErase(FixtureJob& job, uint8_t id, const std::string& name, uint8_t mode) {
    job.data.AddNode(id, jobgen::NodeType::kErase, name);
    const uint8_t mode_byte[] = {mode};
    job.data.AddProperty(5, id, 1, job.data.AddBytes(mode_byte));
    job.data.AddProperty(5, id, 2, job.data.AddText("Order.txt"));
  }
  static void AddEdit(FixtureJob& job, uint8_t id, const std::string& name, uint8_t separator, uint16_t first) {
    job.data.AddNode(id, jobgen::NodeType::kEdit, name);
    job.data.AddProperty(7, id, 1, job.data.AddText("Order.txt"));
    const uint8_t settings[] = {separator, 0, static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)};
    job.data.AddProperty(7, id, 2, job.data.AddBytes(settings));
  }

  // Events for the next run in the script format of pdt (keys and scans).
  void Script(const std::string& script) {
    std::string error;
    std::optional<std::vector<terminal::ScriptEvent>> events = terminal::ParseScript(script, &error);
    ASSERT_TRUE(events.has_value()) << error;
    Play(std::move(*events));
  }
  int Beeps() const { return player_->beeps; }
  size_t KeysLeft() const { return player_->events_left(); }

  // A clean screen with the cursor at the top left.
  void Blank() {
    ClearScreen(engine_);
    SetCursorPos(engine_, 0, 0);
  }
  std::string Log() const { return dir_.ReadTextFile("taskel.log"); }
  void ClearLog() const { dir_.WriteFile("taskel.log", ""); }
  std::string File(const std::string& name) const { return dir_.ReadFile(name); }
  void WriteFile(const std::string& name, const std::string& bytes) const { dir_.WriteFile(name, bytes); }
};

}  // namespace engine::testing
