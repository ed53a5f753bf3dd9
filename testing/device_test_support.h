// A device on a temporary disk for device tests, with a frontend that
// counts the waits and hands over queued keys.
#pragma once

#include <deque>
#include <filesystem>
#include <random>
#include <string>

#include "terminal/device/device.h"
#include "terminal/device/program_runner.h"
#include "terminal/device/screen_dump.h"

namespace terminal::testing {

// Runs a device on a scratch directory without a user: each wait is recorded and answered with the
// next queued key, and beeps are kept for the test to compare. Tests fill `keys` before the device
// waits, then read the screen rows and the records.
class CountingFrontend : public Frontend {
 public:
  void Wait(Device& device, WaitKind kind) override {
    waits.push_back(kind);
    // The wait is already recorded when this throws, so one queued key and two waits leave two
    // entries in `waits`.
    if (keys.empty()) throw SessionEnd{124};
    device.DeliverKey(keys.front());
    keys.pop_front();
  }
  void Beeped(int tone, int length) override { beeps.emplace_back(tone, length); }

  std::deque<uint8_t> keys;
  std::vector<WaitKind> waits;
  std::vector<std::pair<int, int>> beeps;
};

class DeviceFixture {
 public:
  DeviceFixture()
      : root_(std::filesystem::temp_directory_path() / ("pdt-test-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(root_);
    device_.SetFrontend(&frontend_);
  }
  ~DeviceFixture() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void Print(std::string_view text) {
    for (char ch : text) device_.Write(static_cast<uint8_t>(ch));
  }
  std::string Row(int row) const { return RowText(device_.screen(), row); }

  // Members initialize in this order: the disk needs the path, and the device needs the disk,
  // trace and runner.
  std::filesystem::path root_;
  HostDisk disk_{root_};
  Trace trace_;
  ProgramRunner runner_{disk_, trace_};
  Device device_{{}, disk_, trace_, runner_};
  CountingFrontend frontend_;
};

}  // namespace terminal::testing
