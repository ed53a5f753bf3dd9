#include "engine/files/upload_node.h"

#include <gtest/gtest.h>

#include "engine/files/node_values.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

constexpr uint8_t kUploadNode = 20;
constexpr uint8_t kOrderRecord = 4;  // "ORDER.txt", fields Barcode and EnterQty
constexpr uint8_t kAbort = 0x84;

class UploadNodeTest : public RecordJobTest {
 protected:
  // The standard job with upload node 20 of these five setting bytes.
  void LoadUpload(std::vector<uint8_t> settings) {
    FixtureJob job = StandardJob();
    job.data.AddNode(kUploadNode, jobgen::NodeType::kUpload, "Send");
    job.data.AddProperty(4, kUploadNode, 1, job.data.AddBytes(settings));
    Load(job);
  }
  void Run() { RunUploadNode(engine_, kUploadNode); }
  uint16_t Failed() { return engine_.node_state().upload_failed; }
  std::string Sent() {
    std::string all;
    for (const std::string& packet : serial_.packets) all += packet;
    return all;
  }

  TestSerial& serial_ = terminal_.serial;
};

TEST_F(UploadNodeTest, TheAbortKeyBetweenRecordsStopsBeforeTheNextOne) {
  LoadUpload({1, kOrderRecord, 0, 0xFF, 2});
  WriteFile("ORDER.txt", Lines({"r1", "r2", "r3", "r4", "r5"}));
  // Pressed while the second record goes out: one key is looked at before
  // each record, the first one is dropped.
  serial_.on_packet = [&](size_t n) {
    if (n == 2) terminal_.keys = {'x', kAbort};
  };
  terminal_.late_keys = {'k'};
  Run();
  EXPECT_EQ(serial_.packets, (std::vector<std::string>{"r1\n", "r2\n", "r3\n"}));
  EXPECT_EQ(terminal_.output, "Send data\nTotal 5\nR1R2R3\nAbort\nk");
  EXPECT_EQ(Failed(), 0);
  EXPECT_EQ(serial_.calls.back(), "set 4 2");
  EXPECT_EQ(File("ORDER.txt"), Lines({"r1", "r2", "r3", "r4", "r5"}));
}

TEST_F(UploadNodeTest, FailuresSetTheFlag) {
  struct Case {
    const char* what;
    bool ready;
    size_t fail_from_packet;
    std::vector<uint8_t> settings;
    std::vector<std::string> packets;
    int unready_from_poll = 0;  // the link is not ready from this poll on
  } cases[] = {
      {"link never ready", false, 0, {1, kOrderRecord, 0, 0xFF, 2}, {}},
      {"packet refused", true, 2, {1, kOrderRecord, 0, 0xFF, 2}, {"r1\n"}},
      {"end character refused", true, 3, {1, kOrderRecord, 0x1A, 0xFF, 2}, {"r1\n", "r2\n"}},
      {"current record, link never ready", false, 0, {2, kOrderRecord, 0, 0xFF, 0}, {}},
      // Not ready after the last record: the PC did not confirm it.
      {"link not ready after the last record", true, 0, {1, kOrderRecord, 0, 0xFF, 2}, {"r1\n", "r2\n"}, 3},
      {"current record, link not ready after it", true, 0, {2, kOrderRecord, 0, 0xFF, 2}, {",0\n"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadUpload(c.settings);
    WriteFile("ORDER.txt", Lines({"r1", "r2"}));
    serial_ = TestSerial();
    serial_.ready = c.ready;
    serial_.fail_from_packet = c.fail_from_packet;
    // The abort key comes while the engine waits for the link.
    serial_.on_ready_poll = [&](int polls) {
      if (polls == 3) terminal_.keys = {kAbort};
      if (c.unready_from_poll != 0 && polls >= c.unready_from_poll) serial_.ready = false;
    };
    terminal_.late_keys = {'k'};
    Run();
    EXPECT_EQ(serial_.packets, c.packets);
    EXPECT_EQ(Failed(), 1);
    EXPECT_NE(terminal_.output.find("\nAbort\n"), std::string::npos) << terminal_.output;
    EXPECT_EQ(serial_.calls.back(), "set 4 2");
  }
}

TEST_F(UploadNodeTest, PortPreparationAndSettings) {
  // Byte +3 0xFF leaves the line parameters; 0x57 hands over 0x51.
  for (uint8_t speed : {0xFF, 0x57}) {
    LoadUpload({1, kOrderRecord, 0, speed, 0});
    WriteFile("ORDER.txt", Lines({"r1"}));
    serial_ = TestSerial();
    terminal_.late_keys = {'k'};
    Run();
    std::vector<std::string> calls = {"prepare", "set 3 1", "set 2 0", "set 4 0", "set 4 2"};
    if (speed != 0xFF) calls.insert(calls.begin() + 1, "set 1 81");
    EXPECT_EQ(serial_.calls, calls);
    EXPECT_EQ(serial_.raw, "r1\r\n");
  }
}

TEST_F(UploadNodeTest, NothingToSendNeedsNoKey) {
  LoadUpload({0, kOrderRecord, 0, 0xFF, 2});
  WriteFile("ORDER.txt", Lines({"r1"}));
  Run();  // an empty key queue would end the test in a key wait
  EXPECT_EQ(terminal_.output, "Send data\n");
  EXPECT_EQ(serial_.calls, std::vector<std::string>{"prepare"});
  EXPECT_TRUE(serial_.packets.empty());
}

TEST_F(UploadNodeTest, TheCurrentRecordIsTheBuiltRecord) {
  LoadUpload({2, kOrderRecord, '#', 0xFF, 2});
  SetNodeValueFromText(engine_, kBarcode, "5012345678900");
  SetNodeValueFromText(engine_, kQuantity, "12");
  terminal_.late_keys = {'k'};
  Run();
  EXPECT_EQ(serial_.packets, (std::vector<std::string>{"5012345678900,12\n", "#"}));
  EXPECT_EQ(terminal_.output, "Send data\n\nDone\nk");
  EXPECT_EQ(Failed(), 0);
}

TEST_F(UploadNodeTest, ALineLongerThanTheReadLimitIsSentInTwoReads) {
  // Lines are read 1024 characters at a time: the rest of a longer line is
  // the next read, and the loop ends after as many reads as the file has
  // line feeds, so the last line stays unsent.
  std::string long_line(1100, 'x');
  LoadUpload({1, kOrderRecord, 0, 0xFF, 2});
  WriteFile("ORDER.txt", Lines({long_line, "last"}));
  terminal_.late_keys = {'k'};
  Run();
  EXPECT_EQ(Sent(), long_line + "\n");
  EXPECT_EQ(terminal_.output.substr(0, 24), "Send data\nTotal 2\nR1R2\nD");
}

}  // namespace
}  // namespace engine::testing
