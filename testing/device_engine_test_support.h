// An engine on the simulated device, for tests of the display services that
// look at the screen model: a temporary disk, a loaded fixture job (for the
// geometry bytes) and keys from a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/device/device.h"
#include "terminal/device/program_runner.h"
#include "terminal/device/screen_dump.h"
#include "terminal/device/script_player.h"
#include "testing/test_jobs.h"
#include "testing/test_terminal.h"

namespace engine::testing {

// A script player that counts the beeps it hears.
class BeepCountingPlayer : public terminal::ScriptPlayer {
 public:
  using ScriptPlayer::ScriptPlayer;
  void Beeped(int, int) override { ++beeps; }
  int beeps = 0;
};

class DeviceEngineTest : public ::testing::Test {
 protected:
  // Loads a job with the application jobs' geometry (20 by 8 and 16 by 4).
  void LoadJob(uint8_t flags = 0) {
    FixtureJob job;
    job.data.AddNode(1, jobgen::NodeType::kMenu, "MainMenu");
    job.data.Struct().flags = flags;
    dir_.WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
  }
  // Every cell of the current geometry holds `ch`, the cursor at (0, 0).
  void FillScreen(char ch) {
    terminal::Screen& screen = device_.screen();
    for (int row = 0; row < screen.rows(); ++row) {
      for (int column = 0; column < screen.columns(); ++column) {
        screen.SetCursor({row, column});
        screen.Put(static_cast<uint8_t>(ch));
      }
    }
    screen.SetCursor({0, 0});
  }
  // Plays `events` to the engine from now on.
  void Play(std::vector<terminal::ScriptEvent> events) {
    player_ = std::make_unique<BeepCountingPlayer>(std::move(events));
    device_.SetFrontend(player_.get());
  }
  // Keys for the next run: the characters of `keys`, each one key.
  void Keys(const std::string& keys) {
    std::vector<terminal::ScriptEvent> events;
    for (char key : keys) events.push_back({terminal::ScriptEvent::Kind::kKey, static_cast<uint8_t>(key)});
    Play(std::move(events));
  }
  std::string Row(int row) { return terminal::RowText(device_.screen(), row); }
  // The screen's rows without trailing blanks, the empty rows at the end
  // left out, joined by line feeds.
  std::string Screen() {
    std::vector<std::string> rows;
    for (int row = 0; row < device_.screen().rows(); ++row) {
      std::string line = Row(row);
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) text += (i == 0 ? "" : "\n") + rows[i];
    return text;
  }
  terminal::CursorPos Cursor() { return device_.screen().cursor(); }

  TempDir dir_;
  terminal::HostDisk disk_{dir_.path()};
  terminal::Trace trace_;
  terminal::ProgramRunner runner_{disk_, trace_};
  terminal::Device device_{{}, disk_, trace_, runner_};
  terminal::Firmware firmware_ = device_.firmware();
  Engine engine_{firmware_};
  std::unique_ptr<BeepCountingPlayer> player_;
};

}  // namespace engine::testing
