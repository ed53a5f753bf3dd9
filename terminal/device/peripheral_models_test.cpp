/*
 * Checks the device's small state models directly, without a session or an engine: what each one
 * keeps, replaces or drops between calls. Each test builds its own model, so no state passes from
 * one test to another. Within a test the order of calls matters, since later expectations build on
 * what earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/device/clock_model.h"
#include "terminal/device/keypad_model.h"
#include "terminal/device/params_model.h"
#include "terminal/device/scanner_model.h"

namespace terminal {
namespace {

// The steps share one scanner, so each depends on those before it. "second" is refused while
// "first" is still unread; reading "first" empties the buffer, and so "third" is taken. Within a
// step the switch comes before the delivery and the delivery before the read.
TEST(ScannerModel, TakesAScanOnlyWhenOnAndEmpty) {
  // Each step: switch the scanner (or leave it), deliver a scan, read one.
  struct Step {
    int mode;  // -1: leave it
    const char* deliver;
    bool taken;
    const char* read;  // nullptr: nothing to read, or no read
    bool do_read;
  } steps[] = {
      {-1, "off", false, nullptr, true},   // the scanner starts off
      {1, "first", true, nullptr, false},  // on: taken
      {-1, "second", false, "first", true},  // the buffer holds one scan
      {-1, "third", true, nullptr, false},
      {0, nullptr, false, nullptr, true},  // switching off drops "third"
  };
  ScannerModel scanner;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.deliver ? step.deliver : "(none)");
    if (step.mode >= 0) scanner.SetScanner(static_cast<uint8_t>(step.mode));
    if (step.deliver) {
      EXPECT_EQ(scanner.Deliver({step.deliver}), step.taken);
    }
    if (!step.do_read) continue;
    std::optional<Scan> scan = scanner.ReadScan();
    if (step.read) {
      ASSERT_TRUE(scan);
      EXPECT_EQ(scan->data, step.read);
    } else {
      EXPECT_FALSE(scan);
    }
  }
}

// An overlong scan is still accepted: of kMaxScanLength + 5 characters the first kMaxScanLength
// remain, and the type and info values come through unchanged.
TEST(ScannerModel, ALongScanIsCut) {
  ScannerModel scanner;
  scanner.SetScanner(1);
  EXPECT_TRUE(scanner.Deliver({std::string(kMaxScanLength + 5, '7'), 3, 4}));
  std::optional<Scan> scan = scanner.ReadScan();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->data.size(), kMaxScanLength);
  EXPECT_EQ(scan->code_type, 3);
  EXPECT_EQ(scan->info, 4);
}

TEST(KeypadModel, KeysInOrderAndTheKeyTableAsFarAsItGoes) {
  KeypadModel keypad;
  for (uint8_t key : {'1', '2', '\r'}) keypad.Deliver(key);
  std::string read;
  while (keypad.has_key()) read.push_back(static_cast<char>(keypad.Take()));
  EXPECT_EQ(read, "12\r");

  std::vector<uint8_t> table(kKeyMapSize + 10, 0x41);
  keypad.SetKeyMap(table);  // the excess is ignored
  // Larger than the key table and filled with zeros, so that counting 0x41 shows how many bytes
  // were copied; the ten beyond the table must stay zero.
  std::vector<uint8_t> out(kKeyMapSize + 10, 0);
  keypad.GetKeyMap(out);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0x41), static_cast<long>(kKeyMapSize));
}

// A parameter never set reads as 0, yet the sound starts on, so the switch's initial state cannot
// be told from that default. Of the two levels set, 3 and then 5, the later one is read back.
TEST(ParamsModel, LastValueOfEachNumberAndTheSoundSwitch) {
  ParamsModel params;
  EXPECT_TRUE(params.sound_on());
  EXPECT_EQ(params.ReadParameter(kParamSoundLevel), 0);
  params.SetParameter(kParamSoundLevel, 3, 0);
  params.SetParameter(kParamSoundLevel, 5, 0);
  params.SetParameter(kParamSoundSwitch, 0, 0);
  EXPECT_EQ(params.ReadParameter(kParamSoundLevel), 5);
  EXPECT_FALSE(params.sound_on());
  params.SetParameter(kParamSoundSwitch, 1, 0);
  EXPECT_TRUE(params.sound_on());
  EXPECT_LE(params.SystemText().size(), kMaxSystemText);
}

// A clock given a time does not advance by itself; only SetStanding moves it, here across the end
// of a year. Without a time it follows the host, so the last check needs a host clock set to 2024
// or later.
TEST(ClockModel, AStandingTimeStands) {
  DateTime time{2025, 12, 31, 23, 59, 58};
  ClockModel clock(time);
  EXPECT_EQ(clock.Now(), time);
  DateTime later{2026, 1, 1, 0, 0, 1};
  clock.SetStanding(later);
  EXPECT_EQ(clock.Now(), later);
  EXPECT_GE(ClockModel().Now().year, 2024);  // host time
}

}  // namespace
}  // namespace terminal
