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
int16_t ComGetByte(Engine& engine);
void ComPutByte(Engine& engine, int16_t byte);
// Each byte of the zero-terminated text at `text`, a CR before every LF.
void ComPutString(Engine& engine, uint16_t text);
// 1 when the transfer service can take a packet.
int16_t IsLinkReady(Engine& engine);
// The received packet's text into `buffer` (emptied when none came);
// returns its length.
int16_t ReceivePacket(Engine& engine, uint16_t buffer);
// Hands the zero-terminated text at `text` to the transfer service; 0 when sent.
int16_t SendPacket(Engine& engine, uint16_t text);
// Flag non-zero: terminal parameter 4 (the port prepared for a transfer);
// flag 0: the serial service's reset.
void PrepareComPort(Engine& engine, int16_t flag);
// 0 as soon as the link is ready, 0x84 when the abort key comes first;
// other keys are dropped. No time-out.
int16_t WaitLinkReady(Engine& engine);
// Sends `length` bytes from `data` (-1: up to its zero byte; any other
// negative length sends nothing). Mode 2: in
// packets of at most 120 data bytes built in the scratch buffer, each after
// a wait for the link; any other mode: the raw path after one wait, up to
// the first zero byte. 0 sent, 1 failed or aborted by the operator.
int16_t SendData(Engine& engine, uint16_t data, int16_t length, int16_t mode);
// Line parameters: bits 7-4 of `speed`, bits 3-2 of `format`, bit 1 set
// when `bit1` is non-zero, bit 0 when `bit0` is.
void SetComParams(Engine& engine, int16_t speed, int16_t format, int16_t bit0, int16_t bit1);
// Switch 1 or 2 on (flag non-zero) or off.
void SetComSwitch(Engine& engine, int16_t number, int16_t flag);
void SetComMode(Engine& engine, int16_t mode);

}  // namespace engine
