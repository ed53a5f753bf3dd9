/*
 * Checks serial spec parsing, the raw and packet paths of a SerialModel, the settings it keeps and
 * traces, and how a Device paces repeated link polls. The model tests call the model directly and
 * compare whole files under root_: what the attachment wrote and what the trace holds. The link
 * test goes through device_ instead and reads the waits list of frontend_ to see which poll
 * waited.
 */
#include "terminal/device/serial_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/device_test_support.h"

namespace terminal::testing {
namespace {

// The brackets of an IPv6 host are not kept: tcp:[::1]:7000 gives host ::1 and port 7000, joined
// below as ::1:7000. Port 0, port 70000, a missing port and an empty path are refused.
TEST(SerialSpecTest, ParsesTheThreeAttachments) {
  struct Case {
    const char* text;
    bool ok;
    SerialSpec::Kind kind;
    std::string where;  // path, or host:port
  } cases[] = {
      {"none", true, SerialSpec::Kind::kNone, ""},
      {"file:out/serial.txt", true, SerialSpec::Kind::kFile, "out/serial.txt"},
      {"tcp:127.0.0.1:7000", true, SerialSpec::Kind::kTcp, "127.0.0.1:7000"},
      {"tcp:[::1]:7000", true, SerialSpec::Kind::kTcp, "::1:7000"},
      {"tcp:localhost:0", false, {}, ""},
      {"tcp:127.0.0.1:70000", false, {}, ""},
      {"tcp:127.0.0.1", false, {}, ""},
      {"file:", false, {}, ""},
      {"usb", false, {}, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<SerialSpec> spec = ParseSerialSpec(c.text, &error);
    ASSERT_EQ(spec.has_value(), c.ok) << c.text;
    if (!spec) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(spec->kind, c.kind) << c.text;
    std::string where = spec->kind == SerialSpec::Kind::kTcp ? spec->host + ":" + std::to_string(spec->port) : spec->path;
    EXPECT_EQ(where, c.where) << c.text;
  }
}

class SerialModelTest : public ::testing::Test, public DeviceFixture {
 protected:
  std::string Attach(bool link_up) {
    std::string path = (root_ / "line.txt").string();
    SerialSpec spec{SerialSpec::Kind::kFile, path};
    std::string error;
    model_.Attach(MakeSerialAttachment(spec, nullptr, &error), link_up);
    EXPECT_EQ(error, "");
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declaration order matters: the trace needs the path, and the model keeps a reference to the
  // trace, so it comes last and is destroyed first.
  std::filesystem::path trace_path_ = root_ / "trace.txt";
  Trace trace_file_{trace_path_};
  SerialModel model_{trace_file_, nullptr, false};
};

TEST_F(SerialModelTest, FileTakesRawBytesAndOnePacketPerLine) {
  std::string path = Attach(true);
  EXPECT_TRUE(model_.LinkReady());
  for (char ch : std::string("A\r\n")) model_.PutByte(static_cast<uint8_t>(ch));
  EXPECT_TRUE(model_.SendPacket("pkt one\n", true));
  EXPECT_TRUE(model_.SendPacket("\x1A", true));
  model_.Idle();
  // Raw bytes go out as given, while each packet gains a newline of its own, even one that already
  // ends in a newline, hence the empty line after "pkt one".
  EXPECT_EQ(Read(path), "A\r\npkt one\n\n\x1A\n");
  // The script's link down makes the line not ready and refuses packets.
  model_.SetLinkUp(false);
  EXPECT_FALSE(model_.LinkReady());
  EXPECT_FALSE(model_.SendPacket("lost", true));
  EXPECT_EQ(Read(path), "A\r\npkt one\n\n\x1A\n");
}

TEST_F(SerialModelTest, NothingAttachedIsReadyOnlyWhenTheScriptSaysSo) {
  EXPECT_FALSE(model_.LinkReady());
  model_.SetLinkUp(true);
  EXPECT_TRUE(model_.LinkReady());
  EXPECT_TRUE(model_.SendPacket("nowhere", true));
}

TEST_F(SerialModelTest, SettingsAreKeptAndTraced) {
  EXPECT_EQ(model_.SetPortSetting(kPortLineParams, 0x51), 0);
  // The switch values are inverted: 1 turns a switch off and 0 turns it on, as the expected trace
  // shows.
  EXPECT_EQ(model_.SetPortSetting(kPortSwitch2, 1), 0);
  EXPECT_EQ(model_.SetPortSetting(kPortSwitch1, 0), 0);
  EXPECT_EQ(model_.SetPortSetting(kPortMode, 0), 0);
  EXPECT_EQ(model_.SetPortSetting(kPortOption6, 7), 0);
  EXPECT_EQ(model_.SetPortSetting(9, 1), 1);  // no such setting
  model_.SetLine(2, true);
  model_.Prepare();
  model_.Reset();
  EXPECT_EQ(model_.line_params(), 0x51);
  EXPECT_EQ(model_.mode(), 0);
  EXPECT_EQ(model_.PortOption6(), 7);
  EXPECT_TRUE(model_.GetLine(2));
  EXPECT_FALSE(model_.GetLine(1));
  // The refused setting 9 and the getters leave no trace line.
  EXPECT_EQ(Read(trace_path_.string()),
            "serial params 0x51\nserial switch 2 off\nserial switch 1 on\nserial mode 0\nserial option6 7\n"
            "serial line 2 on\nserial prepare\nserial reset\n");
}

class DeviceLinkTest : public ::testing::Test, public DeviceFixture {};

TEST_F(DeviceLinkTest, ASecondLinkPollWaitsForTheNextEvent) {
  frontend_.keys = {'k'};
  // The first poll answers without waiting; a second straight after it waits once, with kind
  // kPoll.
  EXPECT_FALSE(device_.LinkReady());
  EXPECT_TRUE(frontend_.waits.empty());
  EXPECT_FALSE(device_.LinkReady());  // polled again without other work
  EXPECT_EQ(frontend_.waits, std::vector<WaitKind>{WaitKind::kPoll});
  device_.SetLink(true);
  EXPECT_FALSE(device_.link_ready());  // shown as last polled
  device_.Version();                   // other work between the polls
  EXPECT_TRUE(device_.LinkReady());
  EXPECT_TRUE(device_.link_ready());
}

}  // namespace
}  // namespace terminal::testing
