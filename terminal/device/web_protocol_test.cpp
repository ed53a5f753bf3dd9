/*
 * Checks both directions of the page's messages. A table of raw texts goes through
 * ParsePageMessage and must come out as the expected key, the expected scan or a refusal with a
 * reason. The other test parses a ScreenMessage back into JSON and looks for the cursor's dots at
 * their exact place in the hexadecimal text.
 */
#include "terminal/device/web_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/device_test_support.h"

namespace terminal {
namespace {

TEST(WebProtocol, PageMessagesAreKeysAndScansOrRefused) {
  // The pad codes are decimal because JSON has no hexadecimal: 134 is 0x86, the same device key
  // that F1 gives.
  struct Case {
    const char* message;
    std::optional<uint8_t> key;   // a key, or
    const char* scan;             // a scan, or neither: refused
  };
  const Case cases[] = {
      {R"({"key":"Escape"})", 0x84, nullptr},
      {R"({"key":"F1"})", 0x86, nullptr},
      {R"({"key":"F4"})", 0x89, nullptr},
      {R"({"key":"ArrowLeft"})", 0x11, nullptr},
      {R"({"key":"ArrowUp"})", 0x13, nullptr},
      {R"({"key":"F5"})", 0x1B, nullptr},
      {R"({"key":"Enter"})", 0x0D, nullptr},
      {R"({"key":"x"})", 'x', nullptr},
      {R"({"key":" "})", ' ', nullptr},
      {R"({"key":"Shift"})", std::nullopt, nullptr},
      {R"({"key":"\u00e9"})", std::nullopt, nullptr},
      {R"({"key":"xy"})", std::nullopt, nullptr},
      {R"({"pad":134})", 0x86, nullptr},
      {R"({"pad":132})", 0x84, nullptr},
      {R"({"pad":128})", 0x80, nullptr},
      {R"({"pad":48})", '0', nullptr},
      {R"({"pad":65})", std::nullopt, nullptr},   // no A on the keypad
      {R"({"pad":390})", std::nullopt, nullptr},  // 0x86 + 256
      {R"({"pad":-122})", std::nullopt, nullptr},
      {R"({"pad":"134"})", std::nullopt, nullptr},
      {R"({"scan":"5012345678900"})", std::nullopt, "5012345678900"},
      {R"({"scan":""})", std::nullopt, nullptr},
      {R"({"scan":"50\u0001"})", std::nullopt, nullptr},
      {R"({"scan":"\u00e9"})", std::nullopt, nullptr},
      {R"({"key":"x","pad":48})", std::nullopt, nullptr},
      {R"(["key","x"])", std::nullopt, nullptr},
      {R"({"quit":true})", std::nullopt, nullptr},
      {"key x", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    // Names the failing message in the output, as the checks below are shared by the whole table.
    SCOPED_TRACE(c.message);
    std::string error;
    std::optional<ScriptEvent> event = ParsePageMessage(c.message, &error);
    if (c.key) {
      ASSERT_TRUE(event) << error;
      EXPECT_EQ(event->kind, ScriptEvent::Kind::kKey);
      EXPECT_EQ(event->key, *c.key);
    } else if (c.scan != nullptr) {
      ASSERT_TRUE(event) << error;
      EXPECT_EQ(event->kind, ScriptEvent::Kind::kScan);
      EXPECT_EQ(event->data, c.scan);
    } else {
      EXPECT_FALSE(event);
      // A refusal has to leave a reason as well as return nothing.
      EXPECT_FALSE(error.empty());
    }
  }
}

// The dots go eight to a byte from the high bit, row after row, as the
// page unpacks them: the cursor's dot row under cell 0,0 is dots 840 to
// 845 of the 120 by 64 dots.
TEST(WebProtocol, ScreenMessagePacksTheDotsRowByRow) {
  testing::DeviceFixture fixture;
  Screen& screen = fixture.device_.screen();
  // The cursor is the one thing drawn on the otherwise blank screen, so any other lit dot would be
  // a packing error.
  screen.SetCursor({0, 0});
  screen.ShowCursor(true);
  nlohmann::json message = nlohmann::json::parse(ScreenMessage(fixture.device_));
  EXPECT_EQ(message["width"], 120);
  EXPECT_EQ(message["height"], 64);
  std::string dots = message["dots"];
  ASSERT_EQ(dots.size(), 120u * 64u / 4u);
  // Dot 840 starts byte 105, which is digits 210 and 211. Six dots on and two off make 11111100,
  // or fc; the substring also takes in the dark byte on either side.
  EXPECT_EQ(dots.substr(208, 6), "00fc00");
  // Together these two show that no dot outside that byte is on.
  EXPECT_EQ(dots.find_first_not_of('0'), 210u);
  EXPECT_EQ(dots.find_last_not_of('0'), 211u);
  EXPECT_EQ(message["rows"].size(), 8u);
  EXPECT_EQ(message["cursor"], nlohmann::json({0, 0}));
}

}  // namespace
}  // namespace terminal
