/*
 * Checks the scanner functions by their bound names, as a job would call them. Scans are queued in
 * the test terminal, and results are read back from the data segment or from what the terminal
 * recorded.
 */
#include "terminal/services/scanner.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

// The members depend on each other in declaration order: the firmware comes from the terminal, the
// engine from the firmware, the segment view from the engine.
class ScannerServices : public ::testing::Test {
 protected:
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
  terminal::SegmentView ds_ = engine_.ds();
};

TEST_F(ScannerServices, ReadScanWithoutAScan) {
  ds_.SetWord(0x5500, 0x77);
  ds_.SetWord(0x5502, 0x88);
  ds_.WriteText(0x5400, "old");
  EXPECT_EQ(CallLib(engine_, "ReadScan", {0x5400, 0x5500, 0x5502}) & 0xFFFF, 0u);
  EXPECT_EQ(ds_.Word(0x5500), 0);
  // The attribute word keeps its old 0x88, because ReadScan stores it only along with a scan.
  EXPECT_EQ(ds_.Word(0x5502), 0x88);
  EXPECT_EQ(ds_.ReadText(0x5400), "");
}

TEST_F(ScannerServices, ReadScanTakesTheDataAndItsAttributes) {
  CallLib(engine_, "SetScanner", {2});
  EXPECT_EQ(CallLib(engine_, "GetScannerState", {}) & 0xFFFF, 2u);
  terminal_.scans.push_back({"5012345678900", 3, 9});
  EXPECT_EQ(CallLib(engine_, "ReadScan", {0x5400, kLastCodeType, kLastCodeInfo}) & 0xFFFF, 13u);
  EXPECT_EQ(ds_.ReadText(0x5400), "5012345678900");
  EXPECT_EQ(CallLib(engine_, "GetLastCodeType", {}) & 0xFFFF, 3u);
  EXPECT_EQ(CallLib(engine_, "GetLastCodeInfo", {}) & 0xFFFF, 9u);
  // Null out pointers are passed over.
  terminal_.scans.push_back({"7", 1, 1});
  EXPECT_EQ(CallLib(engine_, "ReadScan", {0x5400, 0, 0}) & 0xFFFF, 1u);
  // Still 3 from the first scan: the second call passed no offsets, so the fixed words were not
  // touched.
  EXPECT_EQ(CallLib(engine_, "GetLastCodeType", {}) & 0xFFFF, 3u);
}

TEST_F(ScannerServices, AScanIsCutAtTheSegmentEnd) {
  CallLib(engine_, "SetScanner", {1});
  terminal_.scans.push_back({std::string(40, '9'), 1, 0});
  // From 0xFFF0 there are 16 bytes left, so 15 of the 40 digits fit before the zero byte at
  // 0xFFFF.
  EXPECT_EQ(CallLib(engine_, "ReadScan", {0xFFF0, 0, 0}) & 0xFFFF, 15u);
  EXPECT_EQ(ds_.Byte(0xFFFF), 0);
}

TEST_F(ScannerServices, SymbologiesTriggerAndSwitch) {
  CallLib(engine_, "ResetSymbologies", {});
  CallLib(engine_, "SetSymbology", {7, 1});
  CallLib(engine_, "TriggerScanner", {});
  CallLib(engine_, "SetScanner", {0});
  EXPECT_EQ(terminal_.symbologies, (std::vector<std::array<uint8_t, 3>>{{0, 2, 0}, {7, 1, 1}}));
  EXPECT_EQ(terminal_.triggers, 1);
  EXPECT_TRUE(terminal_.params.count(terminal::kParamScannerTrigger));
  EXPECT_EQ(CallLib(engine_, "GetScannerState", {}) & 0xFFFF, 0u);
}

}  // namespace
}  // namespace engine::testing
