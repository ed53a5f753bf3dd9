/*
 * Runs the serial functions by their bound names against a test port that records raw bytes,
 * packets, end-of-text flags and set-up calls. Data is placed in the engine's segment first, then
 * sent, and the records are compared. The cases cover both sending paths, the abort key, a refused
 * packet, the port settings and the same services reached by interrupt. Records add up within a
 * test unless it clears them.
 */
#include "terminal/services/serial.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"
#include "terminal/services/keyboard.h"

namespace engine::testing {
namespace {

constexpr uint16_t kData = 0x5400;

class SerialServices : public ::testing::Test {
 protected:
  // Writes byte by byte so that the data may hold zero bytes, then adds the closing zero that a
  // length of -1 relies on.
  void Data(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) ds_.SetByte(static_cast<uint16_t>(kData + i), static_cast<uint8_t>(bytes[i]));
    ds_.SetByte(static_cast<uint16_t>(kData + bytes.size()), 0);
  }
  // Arguments travel as 16-bit words: -1 becomes 0xFFFF, which SendData reads as -1 again.
  int Send(int length, int mode) {
    return static_cast<int>(CallLib(engine_, "SendData", {kData, static_cast<uint16_t>(length), static_cast<uint16_t>(mode)}) & 0xFFFF);
  }

  TestTerminal terminal_;
  // A reference, so the tests see what the engine did to the terminal's own port. It must come
  // after `terminal_`, as the firmware and the engine must come after what they are built from.
  TestSerial& serial_ = terminal_.serial;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
  terminal::SegmentView ds_ = engine_.ds();
};

TEST_F(SerialServices, RawPathPutsCarriageReturnBeforeLineFeed) {
  Data("A\nB");
  EXPECT_EQ(Send(-1, 0), 0);
  EXPECT_EQ(serial_.raw, "A\r\nB");
  // The raw path stops at the first zero byte whatever the length says.
  Data(std::string("CD\0EF", 5));
  // Length 5 is given, but only C and D go out; they are added to the text of the first send.
  EXPECT_EQ(Send(5, 1), 0);
  EXPECT_EQ(serial_.raw, "A\r\nBCD");
  EXPECT_TRUE(serial_.packets.empty());
}

TEST_F(SerialServices, PacketPathSplitsAtOneHundredTwentyBytes) {
  // Each text's last packet says that it ends the text, whatever its length.
  struct Case {
    std::string data;
    std::vector<std::string> packets;
    // One flag for each expected packet; only the last is true.
    std::vector<bool> ends;
  } cases[] = {
      {std::string(300, 'x'), {std::string(120, 'x'), std::string(120, 'x'), std::string(60, 'x')}, {false, false, true}},
      {std::string(240, 'y'), {std::string(120, 'y'), std::string(120, 'y')}, {false, true}},
      // A zero at 119 makes the first packet 121 bytes long.
      {std::string(119, 'a') + std::string(1, '\0') + "bc",
       {std::string(119, 'a') + "\x5C\x80", "bc"}, {false, true}},
      {std::string("\0z", 2), {"\x5C\x80z"}, {true}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    serial_.packets.clear();
    serial_.packet_ends.clear();
    Data(c.data);
    // The length is passed outright, because -1 would stop at a zero inside the data: "\0z" would
    // count as 0 bytes instead of 2.
    EXPECT_EQ(Send(static_cast<int>(c.data.size()), 2), 0);
    EXPECT_EQ(serial_.packets, c.packets) << c.data.size();
    EXPECT_EQ(serial_.packet_ends, c.ends) << c.data.size();
    EXPECT_TRUE(serial_.raw.empty());
  }
  // SendText is the packet path; -1 takes the text's length.
  serial_.packets.clear();
  // Cleared once for both sends below, so the final pair of flags is one from SendText and one
  // from SendPacket.
  serial_.packet_ends.clear();
  Data("R1\n");
  EXPECT_EQ(CallLib(engine_, "SendText", {kData, 0xFFFF}) & 0xFFFF, 0u);
  EXPECT_EQ(serial_.packets, std::vector<std::string>{"R1\n"});
  // A packet handed over by itself is a whole text.
  Data(std::string(121, 'p'));
  // 121 bytes leave with a single flag: SendPacket does not split at 120 as SendData does.
  EXPECT_EQ(CallLib(engine_, "SendPacket", {kData}) & 0xFFFF, 0u);
  EXPECT_EQ(serial_.packet_ends, (std::vector<bool>{true, true}));
}

TEST_F(SerialServices, AbortKeyEndsTheWaitForTheLink) {
  serial_.ready = false;
  // Other keys are dropped; the abort key ends the wait in either mode.
  terminal_.keys = {'x', 0x84, '1', 0x84, 'y'};
  Data("hello");
  EXPECT_EQ(Send(-1, 2), 1);
  EXPECT_EQ(Send(-1, 0), 1);
  // The first send drops x and stops at the first 0x84; the second drops 1 and stops at the next.
  // The y was never read.
  EXPECT_EQ(terminal_.keys, std::deque<uint8_t>{'y'});
  EXPECT_TRUE(serial_.packets.empty());
  EXPECT_TRUE(serial_.raw.empty());
}

TEST_F(SerialServices, RefusedPacketEndsTheSend) {
  // The first 120 bytes are accepted and the second packet is refused, so SendData returns 1 and
  // the last 10 bytes are never tried.
  serial_.fail_from_packet = 2;
  Data(std::string(250, 'q'));
  EXPECT_EQ(Send(250, 2), 1);
  EXPECT_EQ(serial_.packets, std::vector<std::string>{std::string(120, 'q')});
}

TEST_F(SerialServices, PortSetUpCalls) {
  CallLib(engine_, "PrepareComPort", {1});
  CallLib(engine_, "PrepareComPort", {0});
  // Speed code bits 7-4, format bits 3-2, bit 1 from the fourth argument, bit 0 from the third.
  CallLib(engine_, "SetComParams", {0x57, 0x0F, 1, 0});
  CallLib(engine_, "SetComParams", {0xA0, 0, 0, 1});
  CallLib(engine_, "SetComSwitch", {2, 0});
  CallLib(engine_, "SetComSwitch", {1, 1});
  CallLib(engine_, "SetComMode", {0});
  // The test port answers 0 to the setting, which the binding turns into 1.
  EXPECT_EQ(CallLib(engine_, "SetComOption6", {3}) & 0xFFFF, 1u);
  EXPECT_EQ(CallLib(engine_, "GetComOption6", {}) & 0xFFFF, 3u);
  CallLib(engine_, "SetComLine1", {5});
  CallLib(engine_, "SetComLine2", {0});
  EXPECT_EQ(serial_.calls, (std::vector<std::string>{"prepare", "reset", "set 1 93", "set 1 162", "set 3 1",
                                                     "set 2 0", "set 4 0", "set 6 3", "line 1 1", "line 2 0"}));
  EXPECT_EQ(CallLib(engine_, "GetComLine1", {}) & 0xFFFF, 1u);  // DH 0, xor 1
}

TEST_F(SerialServices, LinkStateAndSingleItems) {
  EXPECT_EQ(CallLib(engine_, "IsLinkReady", {}) & 0xFFFF, 1u);
  serial_.ready = false;
  EXPECT_EQ(CallLib(engine_, "IsLinkReady", {}) & 0xFFFF, 0u);
  EXPECT_EQ(CallLib(engine_, "ComGetByte", {}) & 0xFFFF, 0u);
  // Only the low byte is sent: 0x141 goes out as 0x41, the letter A.
  CallLib(engine_, "ComPutByte", {0x141});
  Data("x\ny");
  CallLib(engine_, "ComPutString", {kData});
  EXPECT_EQ(serial_.raw, "Ax\r\ny");
  Data("pkt");
  EXPECT_EQ(CallLib(engine_, "SendPacket", {kData}) & 0xFFFF, 0u);
  serial_.fail_from_packet = 1;
  EXPECT_EQ(CallLib(engine_, "SendPacket", {kData}) & 0xFFFF, 1u);
  // Just the first call's packet is recorded; the refused one leaves no trace.
  EXPECT_EQ(serial_.packets, std::vector<std::string>{"pkt"});
  // ReceivePacket empties the buffer when nothing came.
  serial_.inbound.push_back("from pc");
  EXPECT_EQ(CallLib(engine_, "ReceivePacket", {kData}) & 0xFFFF, 7u);
  EXPECT_EQ(ds_.ReadText(kData), "from pc");
  EXPECT_EQ(CallLib(engine_, "ReceivePacket", {kData}) & 0xFFFF, 0u);
  EXPECT_EQ(ds_.ReadText(kData), "");
}

// Sends, sets up and receives through interrupt numbers instead of names, and expects the same
// records in the test port.
TEST_F(SerialServices, InterruptsReachTheSameServices) {
  // AX, BX, CX, DX words for CallInterruptRegs.
  auto call = [&](int number, uint16_t ax, uint16_t bx, uint16_t dx) {
    // Each register has its own word in the segment, which gives the value going in and takes the
    // result, so AX is read back from 0x5500.
    ds_.SetWord(0x5500, ax);
    ds_.SetWord(0x5502, bx);
    ds_.SetWord(0x5504, 0);
    ds_.SetWord(0x5506, dx);
    uint32_t carry = CallLib(engine_, "CallInterruptRegs", {static_cast<uint16_t>(number), 0x5500, 0x5502, 0x5504, 0x5506});
    EXPECT_EQ(carry & 0xFFFF, 0u) << number << " " << ax;
    return ds_.Word(0x5500);
  };
  Data("via int");
  EXPECT_EQ(call(0x21, 0x5D00, 0, kData) & 0xFF, 0);
  EXPECT_EQ(call(0x21, 0x5E00, 0, 0) & 0xFF, 0);
  call(0x21, 0x1C02, 0x0400, 0);
  call(0x21, 0x1A01, 0x0400, 0);
  // AL holds the byte to send, 0x41, which is the A found in the raw record at the end.
  call(0x33, 0x0241, 0, 0);
  EXPECT_EQ(call(0x33, 0x0100, 0, 0) >> 8, 1);  // AH non-zero: nothing received
  EXPECT_EQ(serial_.packets, std::vector<std::string>{"via int"});
  EXPECT_EQ(serial_.calls, (std::vector<std::string>{"set 4 2", "prepare"}));
  EXPECT_EQ(serial_.raw, "A");
}

}  // namespace
}  // namespace engine::testing
