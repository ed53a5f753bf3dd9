// pdt-receiver seen from the wire: version 2's record pieces and transfers,
// the versions meeting, and the limits that keep a hostile or broken client
// from growing its memory, holding every descriptor or storing what the
// protocol does not allow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/receiver_test_support.h"
#include "testing/receiver_wire_support.h"
#include "tools/pdt_receiver/transfer_log.h"

namespace terminal::testing {
namespace {

using link::FrameType;

constexpr uint64_t kTransfer = 0x00C0FFEE12345678;

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest()
      : dir_(std::filesystem::temp_directory_path() / ("receiver-test-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ReceiverTest() override {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  bool Start(std::vector<std::string> options = {}) { return receiver_.Start(dir_ / "out.txt", std::move(options)); }
  std::unique_ptr<WireClient> Client() { return std::make_unique<WireClient>(receiver_.port()); }
  std::string File() {
    std::ifstream in(dir_ / "out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  ReceiverProcess receiver_;
};

TEST_F(ReceiverTest, PiecesMakeOneRecordByTheirEndMarkWhateverTheirLength) {
  ASSERT_TRUE(Start());
  auto client = Client();
  ASSERT_TRUE(client->Hello(kTransfer));
  EXPECT_EQ(client->Answer(), "W 1 2 0");
  const std::string x(120, 'x'), y(120, 'y'), z(120, 'z');
  client->Piece(1, 1, false, x);
  EXPECT_EQ(client->Answer(), "A 1");
  client->Piece(2, 1, true, y);  // full, without a line feed, and the last
  EXPECT_EQ(client->Answer(), "A 2");
  client->Piece(3, 2, true, z);
  EXPECT_EQ(client->Answer(), "A 3");
  // A full piece that ends in a line feed but not its record is held.
  client->Piece(4, 3, false, std::string(119, 'l') + "\n");
  EXPECT_EQ(client->Answer(), "A 4");
  EXPECT_EQ(File(), x + y + "\n" + z + "\n");
  client->Piece(5, 3, true, "end");
  EXPECT_EQ(client->Answer(), "A 5");
  EXPECT_EQ(File(), x + y + "\n" + z + "\n" + std::string(119, 'l') + "\nend\n");
  // A piece of another record while one is held is out of order.
  client->Piece(6, 4, false, x);
  EXPECT_EQ(client->Answer(), "A 6");
  client->Piece(7, 5, true, "five");
  EXPECT_EQ(client->Answer(), "N 7 Q");
}

TEST_F(ReceiverTest, ARecordOfTheSameTransferIsNotStoredTwice) {
  ASSERT_TRUE(Start());
  auto first = Client();
  first->Hello(kTransfer);
  EXPECT_EQ(first->Answer(), "W 1 2 0");
  first->Piece(1, 1, true, "one\n");
  EXPECT_EQ(first->Answer(), "A 1");
  first->Piece(2, 2, true, "two\n");
  EXPECT_EQ(first->Answer(), "A 2");
  first->Piece(3, 3, false, std::string(120, 'p'));  // its connection ends before the record
  EXPECT_EQ(first->Answer(), "A 3");
  first->Close();
  // The terminal missed the answer to record 2 and connects again in the
  // same transfer: the welcome names the last record stored.
  auto second = Client();
  second->Hello(kTransfer);
  EXPECT_EQ(second->Answer(), "W 1 2 2");
  second->Piece(1, 2, true, "two\n");
  EXPECT_EQ(second->Answer(), "A 1");
  second->Piece(2, 3, false, std::string(120, 'p'));
  EXPECT_EQ(second->Answer(), "A 2");
  second->Piece(3, 3, true, "three\n");
  EXPECT_EQ(second->Answer(), "A 3");
  // Numbers count in each transfer of their own.
  auto other = Client();
  other->Hello(kTransfer + 1);
  EXPECT_EQ(other->Answer(), "W 1 2 0");
  other->Piece(1, 1, true, "one\n");
  EXPECT_EQ(other->Answer(), "A 1");
  std::string printed = receiver_.Stop();
  EXPECT_EQ(File(), "one\ntwo\n" + std::string(120, 'p') + "three\none\n");
  EXPECT_NE(printed.find("record 2 of transfer 00c0ffee12345678 from 127.0.0.1:"), std::string::npos) << printed;
  EXPECT_NE(printed.find("1 repeats not stored again"), std::string::npos) << printed;
  EXPECT_NE(printed.find("dropped an incomplete record of 120 bytes"), std::string::npos) << printed;
}

TEST_F(ReceiverTest, TheLowerVersionIsSpoken) {
  const struct Case {
    std::vector<std::string> options;
    std::string hello;
    const char* welcome;
  } cases[] = {
      {{}, "pdt-link 1", "W 1"},
      {{}, "pdt-link 2 00c0ffee12345678", "W 1 2 0"},
      {{}, "pdt-link 3 00c0ffee12345678 more", "W 1 2 0"},
      {{"--protocol", "1"}, "pdt-link 2 00c0ffee12345678", "W 1"},
      {{"--fail-after", "0"}, "pdt-link 2 00c0ffee12345678", "W 0 2 0"},
      {{}, "pdt-link 2", "closed"},
      {{}, "pdt-link 2 00C0FFEE12345678", "closed"},
      {{}, "pdt-link 1 extra", "closed"},
      {{}, "hello", "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hello);
    ReceiverProcess receiver;
    ASSERT_TRUE(receiver.Start(dir_ / "out.txt", c.options));
    WireClient client(receiver.port());
    client.Send(FrameType::kHello, 0, c.hello);
    EXPECT_EQ(client.Answer(), c.welcome);
  }
}

// Each breach closes its connection with a line that says why, stores
// nothing of it, and leaves the receiver serving the next terminal.
TEST_F(ReceiverTest, WhatTheProtocolDoesNotAllowIsRefused) {
  using Steps = std::vector<link::Frame>;
  auto hello1 = link::Frame{FrameType::kHello, 0, "pdt-link 1"};
  auto hello2 = link::Frame{FrameType::kHello, 0, link::EncodeHello({2, kTransfer})};
  auto piece = [](uint16_t sequence, bool ends, const std::string& text) {
    return link::Frame{FrameType::kRecord, sequence, link::EncodePiece(1, ends, text)};
  };
  Steps endless_packets = {hello1}, endless_pieces = {hello2};
  for (uint16_t i = 1; i <= 9; ++i) {
    endless_packets.push_back({FrameType::kData, i, std::string(120, 'x')});
    endless_pieces.push_back(piece(i, false, std::string(120, 'x')));
  }
  const struct Case {
    const char* what;
    Steps steps;
    const char* last_answer;  // before the connection closes
    const char* why;
  } cases[] = {
      {"data before the hello", {{FrameType::kData, 1, "early\n"}}, "", "data before the hello"},
      {"raw bytes before the hello", {{FrameType::kPlain, 0, "early\r\n"}}, "", "data before the hello"},
      {"a version 1 packet of 4096 bytes", {hello1, {FrameType::kData, 1, std::string(4096, 'x')}}, "W 1",
       "a packet of 4096 bytes, more than the 121 the protocol allows"},
      {"a record piece of 200 text bytes", {hello2, piece(1, true, std::string(200, 'x'))}, "W 1 2 0",
       "a record piece of 205 bytes, outside the protocol's 5 to 126"},
      {"a data frame on a version 2 connection", {hello2, {FrameType::kData, 1, "x\n"}}, "W 1 2 0",
       "a version 1 data frame on a version 2 connection"},
      {"an endless record in packets", endless_packets, "N 9 S", "a record longer than 1000 bytes (--max-record)"},
      {"an endless record in pieces", endless_pieces, "N 9 S", "a record longer than 1000 bytes (--max-record)"},
      {"an endless raw line", {hello1, {FrameType::kPlain, 0, std::string(4096, 'x')}}, "W 1",
       "a raw-path line longer than 1000 bytes (--max-record)"},
      {"a long raw line with its line feed", {hello1, {FrameType::kPlain, 0, std::string(1500, 'x') + "\r\n"}}, "W 1",
       "a raw-path line longer than 1000 bytes (--max-record)"},
      {"a second hello", {hello1, hello1}, "W 1", "a second hello"},
      {"an end frame with a payload", {hello1, {FrameType::kEnd, 1, "x"}}, "W 1", "an end frame with a payload"},
  };
  ASSERT_TRUE(Start({"--max-record", "1000"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WireClient client(receiver_.port());
    for (const link::Frame& frame : c.steps) client.SendBytes(link::EncodeFrame(frame));
    std::string last, answer;
    while ((answer = client.Answer()) != "closed" && answer != "none") last = answer;
    EXPECT_EQ(answer, "closed");
    EXPECT_EQ(last, c.last_answer);
  }
  WireClient after(receiver_.port());
  after.Send(FrameType::kHello, 0, "pdt-link 1");
  EXPECT_EQ(after.Answer(), "W 1");
  after.Send(FrameType::kData, 1, "after\n");
  EXPECT_EQ(after.Answer(), "A 1");
  std::string printed = receiver_.Stop();
  EXPECT_EQ(File(), "after\n");
  for (const Case& c : cases) EXPECT_NE(printed.find(std::string(": ") + c.why + "\n"), std::string::npos) << c.why;
}

TEST_F(ReceiverTest, ConnectionsBeyondTheLimitWaitForOneToEnd) {
  ASSERT_TRUE(Start({"--max-connections", "2"}));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(Client());
    clients.back()->Send(FrameType::kHello, 0, "pdt-link 1");
  }
  EXPECT_EQ(clients[0]->Answer(), "W 1");
  EXPECT_EQ(clients[1]->Answer(), "W 1");
  EXPECT_EQ(clients[2]->Answer(300), "none");
  clients[0]->Close();
  EXPECT_EQ(clients[2]->Answer(), "W 1");
  std::string printed = receiver_.Stop();
  EXPECT_NE(printed.find("2 connections open (--max-connections): new ones wait until one ends"), std::string::npos)
      << printed;
}

// The receiver's processor time in clock ticks, from /proc.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(ReceiverTest, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  // Standard streams, the output, the socket, the signals: room for a few
  // connections only.
  receiver_.LimitDescriptors(12);
  ASSERT_TRUE(Start());
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(Client());
    clients.back()->Send(FrameType::kHello, 0, "pdt-link 1");
  }
  size_t served = 0;
  while (served < clients.size() && clients[served]->Answer(1000) == "W 1") ++served;
  ASSERT_GT(served, 0u);
  ASSERT_LT(served, clients.size());
  // While connections wait for a descriptor the receiver takes next to no
  // processor time (a loop on the listening socket takes all of it).
  long before = CpuTicks(receiver_.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long used = CpuTicks(receiver_.pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << used << " ticks in one second";
  // Descriptors come free: the waiting connections are served.
  for (size_t i = 0; i < served; ++i) clients[i]->Close();
  for (size_t i = served; i < clients.size() && i < 2 * served; ++i) EXPECT_EQ(clients[i]->Answer(), "W 1") << i;
  std::string printed = receiver_.Stop();
  EXPECT_NE(printed.find("cannot accept a connection: Too many open files; trying again every 500 ms"),
            std::string::npos)
      << printed;
}

TEST(TransferLog, RemembersTheLastRecordOfTheNewestTransfers) {
  receiver::TransferLog log(2);
  log.Begin(1);
  log.Stored(1, 5);
  log.Stored(1, 3);  // a lower number never lowers it
  EXPECT_EQ(log.LastStored(1), 5u);
  log.Begin(2);
  log.Begin(1);  // known: not new again
  log.Stored(3, 7);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(log.LastStored(1), 0u);  // the oldest is forgotten
  EXPECT_EQ(log.LastStored(2), 0u);
  EXPECT_EQ(log.LastStored(3), 7u);
}

}  // namespace
}  // namespace terminal::testing
