/*
 * Calls the program, interrupt and system text functions by their lib names on a test terminal,
 * whose state the tests set before a call and read after it. Register values pass through four
 * data-segment words from 0x5400: Call fills them and hands over their addresses, and Reg reads
 * what came back.
 */
#include "terminal/services/system_services.h"

#include <gtest/gtest.h>

#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

class SystemServices : public ::testing::Test {
 protected:
  // Registers in four data-segment words; returns the carry result.
  int Call(int number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    ds_.SetWord(0x5400, ax);
    ds_.SetWord(0x5402, bx);
    ds_.SetWord(0x5404, cx);
    ds_.SetWord(0x5406, dx);
    return static_cast<int>(
        CallLib(engine_, "CallInterruptRegs", {static_cast<uint16_t>(number), 0x5400, 0x5402, 0x5404, 0x5406}) &
        0xFFFF);
  }
  // 0 is AX, 1 BX, 2 CX and 3 DX, so Reg(3) reads 0x5406. The next Call overwrites all four.
  uint16_t Reg(int i) { return ds_.Word(static_cast<uint16_t>(0x5400 + 2 * i)); }

  // Each member is built from the one above it, so this order must stay.
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  Engine engine_{firmware_};
  terminal::SegmentView ds_ = engine_.ds();
};

TEST_F(SystemServices, FirmwareInterruptsInRegisterForm) {
  terminal_.cursor = {3, 7};
  EXPECT_EQ(Call(0x10, 0x0300), 0);
  EXPECT_EQ(Reg(3), 0x0307);

  EXPECT_EQ(Call(0x21, 0x2A00), 0);
  EXPECT_EQ(Reg(2), 2024);
  // Month 3 in DH, day 7 in DL. Call cleared DX first, so this is not the cursor value from above.
  EXPECT_EQ(Reg(3), 0x0307);

  terminal_.version = {2, 0x0860};
  EXPECT_EQ(Call(0x21, 0x3001), 0);
  EXPECT_EQ(Reg(0) & 0xFF, 2);
  EXPECT_EQ(Reg(1), 0x0860);

  EXPECT_EQ(Call(0x3F, 0x0004, 0x0002), 0);
  EXPECT_EQ(terminal_.beeps, (std::vector<std::pair<int, int>>{{4, 2}}));
}

TEST_F(SystemServices, Int21IsTheSameForCallInterruptAndIntdos) {
  // The disk functions answer through CallInterrupt as through intdos.
  terminal_.dir().WriteFile("Order.txt", "12,3\r\n");
  ds_.WriteText(0x5500, "ORDER.TXT");
  EXPECT_EQ(Call(0x21, 0x3D00, 0, 0, 0x5500), 0);
  uint16_t handle = Reg(0);
  // DOS keeps handles 0 to 4 for the standard devices.
  EXPECT_GE(handle, 5);
  EXPECT_EQ(Call(0x21, 0x4202, handle, 0, 0), 0);  // seek to the end
  EXPECT_EQ(Reg(0), 6);
  EXPECT_EQ(Call(0x21, 0x3E00, handle), 0);
  EXPECT_EQ(Call(0x21, 0x3E00, handle), 1);  // closed already

  // And the firmware's console functions through intdos.
  terminal_.keys = {'k'};
  EXPECT_EQ(CallLib(engine_, "bdos", {0x06, 0x00FF, 0}) & 0xFF, 'k');
  EXPECT_EQ(CallLib(engine_, "bdos", {0x06, 0x00FF, 0}) & 0xFF, 0);  // nothing waits
}

TEST_F(SystemServices, WhatTheFirmwareDoesNotOfferComesBackWithCarry) {
  EXPECT_EQ(Call(0x21, 0xEE00), 1);
  EXPECT_EQ(Reg(0), 1);  // invalid function
  EXPECT_EQ(Call(0x62, 0x1101), 1);
  EXPECT_EQ(Call(0x13, 0x0000), 1);
}

TEST_F(SystemServices, NullPointersGiveZeroAndAreNotWritten) {
  terminal_.cursor = {1, 2};
  ds_.SetWord(0x5400, 0x0300);
  EXPECT_EQ(CallLib(engine_, "CallInterruptRegs", {0x10, 0x5400, 0, 0, 0}) & 0xFFFF, 0u);
  // A write of DX through its null pointer would leave 0x0102 here.
  EXPECT_EQ(ds_.Word(0), 0);
}

TEST_F(SystemServices, CallInterruptWritesBackIntoItsArguments) {
  terminal_.cursor = {5, 9};
  EXPECT_EQ(CallLib(engine_, "CallInterrupt", {0x10, 0x0300, 0, 0, 0}) & 0xFFFF, 0u);
  // The words came back on the job's stack, just below the stack pointer.
  terminal::Registers& regs = engine_.cpu().regs();
  // The last argument, DX, lies highest on the stack: row 5 and column 9.
  EXPECT_EQ(ds_.Word(static_cast<uint16_t>(regs.sp - 2)), 0x0509);
}

TEST_F(SystemServices, RunProgramAndSystemText) {
  ds_.WriteText(0x5400, "taskel.exe HL_HHT.EXE");
  EXPECT_EQ(CallLib(engine_, "RunProgram", {0x5400}) & 0xFFFF, 1u);
  EXPECT_EQ(terminal_.commands_now, (std::vector<std::string>{"taskel.exe HL_HHT.EXE"}));

  // Longer than the text that replaces it, so the comparison also proves the new terminator.
  ds_.WriteText(0x5500, "previous text");
  EXPECT_EQ(CallLib(engine_, "GetSystemText", {0x5500}) & 0xFFFF, 0x5500u);
  EXPECT_EQ(ds_.ReadText(0x5500), "TEST 1.0");
  EXPECT_EQ(CallLib(engine_, "GetSystemText", {0}) & 0xFFFF, kScratchBuffer);
}

}  // namespace
}  // namespace engine::testing
