// The serial port and transfer services: the raw path byte by byte, the
// packet path of zero-terminated texts, the port set-up calls and the sender
// that the upload node uses for every text it sends.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Data bytes in one packet; a zero byte travels as 0x5C 0x80.
inline constexpr int kPacketData = 120;

// The received byte, or 0 when none has arrived (a received zero as well).
int ComGetByte(Engine& engine);
void ComPutByte(Engine& engine, uint8_t byte);
// Each byte of the zero-terminated text at `text`, a CR before every LF.
void ComPutString(Engine& engine, uint16_t text);
// 1 when the transfer service can take a packet.
int IsLinkReady(Engine& engine);
// The received packet's text into `buffer` (emptied when none came);
// returns its length.
int ReceivePacket(Engine& engine, uint16_t buffer);
// Hands the zero-terminated text at `text` to the transfer service; 0 when sent.
int SendPacket(Engine& engine, uint16_t text);
// Flag non-zero: terminal parameter 4 (the port prepared for a transfer);
// flag 0: the serial service's reset.
void PrepareComPort(Engine& engine, int flag);
// 0 as soon as the link is ready, 0x84 when the abort key comes first;
// other keys are dropped. No time-out.
int WaitLinkReady(Engine& engine);
// Sends `length` bytes from `data` (-1: up to its zero byte). Mode 2: in
// packets of at most 120 data bytes built in the scratch buffer, each after
// a wait for the link; any other mode: the raw path after one wait, up to
// the first zero byte. 0 sent, 1 failed or aborted by the operator.
int SendData(Engine& engine, uint16_t data, int length, int mode);
// Line parameters: bits 7-4 of `speed`, bits 3-2 of `format`, bit 1 set
// when `bit1` is non-zero, bit 0 when `bit0` is.
void SetComParams(Engine& engine, int speed, int format, int bit0, int bit1);
// Switch 1 or 2 on (flag non-zero) or off.
void SetComSwitch(Engine& engine, int number, int flag);
void SetComMode(Engine& engine, int mode);

}  // namespace engine
