// pdt-receiver seen from the wire: frames written by hand on a TCP
// connection to 127.0.0.1, its answers read back, its file checked. A
// repetition is stored once, an out-of-order or damaged frame is refused,
// half a record never reaches the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "terminal/link/packet_protocol.h"
#include "testing/receiver_test_support.h"
#include "testing/receiver_wire_support.h"

namespace terminal::testing {
namespace {

using link::Frame;
using link::FrameType;

class ReceiverWire : public ::testing::Test {
 protected:
  ReceiverWire() : dir_(std::filesystem::temp_directory_path() / ("receiver-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ReceiverWire() override {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  void Connect() { client_ = std::make_unique<WireClient>(receiver_.port()); }
  void SendBytes(const std::string& bytes) { ASSERT_TRUE(client_->SendBytes(bytes)); }
  void Send(FrameType type, uint16_t sequence, const std::string& payload = "") {
    SendBytes(link::EncodeFrame({type, sequence, payload}));
  }
  std::string Answer() { return client_->Answer(); }
  std::string File() {
    std::ifstream in(dir_ / "out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  ReceiverProcess receiver_;
  std::unique_ptr<WireClient> client_;
};

TEST_F(ReceiverWire, RepetitionsAreAnsweredAgainAndStoredOnce) {
  ASSERT_TRUE(receiver_.Start(dir_ / "out.txt"));
  Connect();
  Send(FrameType::kHello, 0, "pdt-link 1");
  EXPECT_EQ(Answer(), "W 1");
  Send(FrameType::kData, 1, "one\n");
  EXPECT_EQ(Answer(), "A 1");
  Send(FrameType::kData, 1, "one\n");  // the terminal missed the answer
  EXPECT_EQ(Answer(), "A 1");
  Send(FrameType::kData, 3, "three\n");
  EXPECT_EQ(Answer(), "N 3 Q");
  // A damaged frame is named by its number and may come again.
  std::string damaged = link::EncodeFrame({FrameType::kData, 2, "two\n"});
  damaged[8] ^= 0x20;
  SendBytes(damaged);
  EXPECT_EQ(Answer(), "N 2 C");
  Send(FrameType::kData, 2, "two\n");
  EXPECT_EQ(Answer(), "A 2");
  // Pieces of a long record: held, acknowledged, written whole at the end.
  Send(FrameType::kData, 3, std::string(120, 'x'));
  EXPECT_EQ(Answer(), "A 3");
  EXPECT_EQ(File(), "one\ntwo\n");
  Send(FrameType::kData, 4, "y\n");
  EXPECT_EQ(Answer(), "A 4");
  EXPECT_EQ(File(), "one\ntwo\n" + std::string(120, 'x') + "y\n");
}

TEST_F(ReceiverWire, HalfARecordNeverReachesTheFile) {
  ASSERT_TRUE(receiver_.Start(dir_ / "out.txt"));
  Connect();
  Send(FrameType::kHello, 0, "pdt-link 1");
  EXPECT_EQ(Answer(), "W 1");
  Send(FrameType::kPlain, 0, "A1\r\nB");  // plain bytes, the second line cut off
  Send(FrameType::kData, 1, std::string(120, 'p'));
  EXPECT_EQ(Answer(), "A 1");
  client_->Close();
  std::string printed = receiver_.Stop();
  EXPECT_EQ(File(), "A1\r\n");
  EXPECT_NE(printed.find("incomplete record"), std::string::npos) << printed;
}

TEST_F(ReceiverWire, AForeignStreamIsClosedAndCtrlCEndsCleanly) {
  ASSERT_TRUE(receiver_.Start(dir_ / "out.txt", {"--fail-after", "0"}));
  Connect();
  Send(FrameType::kHello, 0, "pdt-link 1");
  EXPECT_EQ(Answer(), "W 0");  // cannot store: not ready
  Send(FrameType::kData, 1, "x\n");
  EXPECT_EQ(Answer(), "N 1 S");
  SendBytes("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Answer(), "closed");
  int status = -1;
  std::string printed = receiver_.Stop(&status, SIGINT);
  EXPECT_EQ(status, 0);
  EXPECT_NE(printed.find("received 0 records"), std::string::npos) << printed;
  EXPECT_EQ(File(), "");
}

TEST(ReceiverOptions, OnlyLoopbackUnlessAllowed) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::string receiver = std::string(build != nullptr ? build : "BUILD") + "/bin/pdt-receiver";
  std::string out = (std::filesystem::temp_directory_path() / "receiver-options.txt").string();
  std::string command = receiver + " --listen 0.0.0.0:0 --out " + out + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  for (int ch; (ch = std::fgetc(pipe)) != EOF;) text.push_back(static_cast<char>(ch));
  int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("not a loopback address"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace terminal::testing
