/*
 * Carries job data over the serial port in two ways: raw bytes through the port, and
 * zero-terminated texts through the packet link. SendData picks the way by its mode. Its packet
 * path builds each piece in the scratch buffer of the data segment and sends it with SendPiece,
 * which SendPacket uses too. Both ways wait in WaitLinkReady first, where the operator can give up
 * with the abort key. The set-up calls turn job arguments into port settings, some of them with
 * the sense reversed.
 */
#include "terminal/services/serial.h"

#include <string>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "engine/core/link_table.h"  // kAbortKey
#include "terminal/services/keyboard.h"
#include "terminal/services/service_bindings.h"

namespace engine {
namespace {

// The zero byte inside a packet.
constexpr uint8_t kEscape = 0x5C, kEscapedZero = 0x80;
// Serial service lines 1 and 2 (INT 33h 05h and 06h, AL).
constexpr uint8_t kLine1 = 1, kLine2 = 2;

terminal::SerialPort& Port(Engine& engine) { return engine.firmware().serial; }
terminal::PacketLink& Link(Engine& engine) { return engine.firmware().link; }

}  // namespace

int16_t ComGetByte(Engine& engine) { return Port(engine).GetByte().value_or(0); }

void ComPutByte(Engine& engine, int16_t byte) { Port(engine).PutByte(static_cast<uint8_t>(byte)); }

void ComPutString(Engine& engine, uint16_t text) {
  terminal::SegmentView ds = engine.ds();
  // Up to the zero byte, at most to the segment's end; the bytes go to the
  // port as one text, in the order that byte-by-byte puts would send them.
  std::string data = ds.ReadText(text, terminal::kSegmentSize - text);
  // Collected first so that the port gets one block; the 8 spare bytes leave room for a few added
  // CRs without growing the string.
  std::string bytes;
  bytes.reserve(data.size() + 8);
  for (char ch : data) {
    if (ch == '\n') bytes.push_back('\r');
    bytes.push_back(ch);
  }
  Port(engine).PutBytes(bytes);
}

int16_t IsLinkReady(Engine& engine) { return Link(engine).LinkReady() ? 1 : 0; }

int16_t ReceivePacket(Engine& engine, uint16_t buffer) {
  std::optional<std::string> packet = Link(engine).ReceivePacket();
  std::string text = packet ? packet->substr(0, terminal::kMaxPacketText) : std::string();
  // One byte is kept for the closing zero: a buffer at 0xFFF0 takes 15 characters at most. The
  // length returned is the one after this cut.
  if (!terminal::SegmentView::Fits(buffer, text.size() + 1)) text.resize(terminal::kSegmentSize - buffer - 1u);
  engine.ds().WriteText(buffer, text);
  return static_cast<int16_t>(text.size());
}

namespace {

// Turns the link's true for success into 0. `ends_text` tells the link whether more pieces of the
// same text follow.
int16_t SendPiece(Engine& engine, uint16_t text, bool ends_text) {
  return Link(engine).SendPacket(engine.ds().ReadText(text, terminal::kMaxPacketText), ends_text) ? 0 : 1;
}

}  // namespace

int16_t SendPacket(Engine& engine, uint16_t text) { return SendPiece(engine, text, true); }

void PrepareComPort(Engine& engine, int16_t flag) {
  if (flag != 0) {
    Port(engine).Prepare();
  } else {
    Port(engine).Reset();
  }
}

// The link is tested before the keyboard, so a ready link returns at once and leaves waiting keys
// in place. GetKey is called only after KeyPressed has reported a key.
int16_t WaitLinkReady(Engine& engine) {
  for (;;) {
    if (IsLinkReady(engine)) return 0;
    if (KeyPressed(engine) && engine.GetKey() == kAbortKey) return kAbortKey;
  }
}

int16_t SendData(Engine& engine, uint16_t data, int16_t length, int16_t mode) {
  terminal::SegmentView ds = engine.ds();
  // A text of up to 32767 bytes: the length word is signed.
  int32_t size = length == -1 ? static_cast<int32_t>(ds.TextLength(data)) : length;
  // The raw path does not use `size`: ComPutString finds the end by itself at the first zero byte.
  if (mode != terminal::kPacketMode) {
    if (WaitLinkReady(engine) != 0) return 1;
    ComPutString(engine, data);
    return 0;
  }
  uint32_t position = 0;
  // With a size of 0 or less no packet is built and the link is not waited for. A size of 240
  // gives exactly two packets, since the second already reaches the end.
  while (static_cast<int32_t>(position) < size) {
    // An abort here does not take back the packets already sent.
    if (WaitLinkReady(engine) != 0) return 1;
    uint16_t out = kScratchBuffer;
    // The room is checked before each data byte, not after, so a zero byte that comes when 119
    // bytes are in place still gets both its escape bytes and the packet holds 121.
    while (static_cast<int32_t>(position) < size && out - kScratchBuffer < kPacketData) {
      uint8_t byte = ds.Byte(static_cast<uint16_t>(data + position++));
      // SendPiece reads the packet as a zero-terminated text, so a plain zero in the data would
      // end it early.
      if (byte == 0) {
        ds.SetByte(out++, kEscape);
        ds.SetByte(out++, kEscapedZero);
      } else {
        ds.SetByte(out++, byte);
      }
    }
    // Cuts off what a longer packet before it left in the buffer. Of 300 bytes the third packet
    // has 60; without this zero it would carry 60 old ones as well.
    ds.SetByte(out, 0);
    // The last packet ends the text: the PC takes the text as one record.
    if (SendPiece(engine, kScratchBuffer, static_cast<int32_t>(position) >= size) != 0) return 1;
  }
  return 0;
}

// The masks drop stray bits: speed 0x57, format 0x0F and only `bit0` set give 0x50 + 0x0C + 1 =
// 0x5D.
void SetComParams(Engine& engine, int16_t speed, int16_t format, int16_t bit0, int16_t bit1) {
  auto params = static_cast<uint8_t>((speed & 0xF0) | (format & 0x0C) | (bit1 != 0 ? 2 : 0) | (bit0 != 0 ? 1 : 0));
  Port(engine).SetPortSetting(terminal::kPortLineParams, params);
}

// Switches 1 and 2 are port settings 2 and 3, and the value is reversed: 0 is written for on, 1
// for off.
void SetComSwitch(Engine& engine, int16_t number, int16_t flag) {
  Port(engine).SetPortSetting(static_cast<uint8_t>(number + 1), flag == 0 ? 1 : 0);
}

void SetComMode(Engine& engine, int16_t mode) {
  Port(engine).SetPortSetting(terminal::kPortMode, static_cast<uint8_t>(mode));
}

namespace {

int16_t LibSendText(Engine& engine, uint16_t data, int16_t length) {
  return SendData(engine, data, length, terminal::kPacketMode);
}
// The port's answer goes back with its lowest bit flipped, so 0 becomes 1.
int16_t LibSetComOption6(Engine& engine, int16_t value) {
  return static_cast<int16_t>(Port(engine).SetPortSetting(terminal::kPortOption6, static_cast<uint8_t>(value)) ^ 1);
}
int16_t LibGetComOption6(Engine& engine) { return Port(engine).PortOption6(); }
void LibSetComLine1(Engine& engine, int16_t flag) { Port(engine).SetLine(kLine1, flag != 0); }
void LibSetComLine2(Engine& engine, int16_t flag) { Port(engine).SetLine(kLine2, flag != 0); }
// DH xor 1.
int16_t LibGetComLine1(Engine& engine) { return Port(engine).GetLine(kLine1) ? 0 : 1; }
// Reading is reversed but setting is not: a true from GetLine reaches the job as 0.
int16_t LibGetComLine2(Engine& engine) { return Port(engine).GetLine(kLine2) ? 0 : 1; }

}  // namespace

void BindSerialLibFunctions(LibBindings& bindings) {
  bindings.Bind<ComGetByte>("ComGetByte");
  bindings.Bind<ComPutByte>("ComPutByte");
  bindings.Bind<ComPutString>("ComPutString");
  bindings.Bind<IsLinkReady>("IsLinkReady");
  bindings.Bind<ReceivePacket>("ReceivePacket");
  bindings.Bind<SendPacket>("SendPacket");
  bindings.Bind<LibSendText>("SendText");
  bindings.Bind<PrepareComPort>("PrepareComPort");
  bindings.Bind<SendData>("SendData");
  bindings.Bind<SetComParams>("SetComParams");
  bindings.Bind<SetComSwitch>("SetComSwitch");
  bindings.Bind<SetComMode>("SetComMode");
  bindings.Bind<LibSetComOption6>("SetComOption6");
  bindings.Bind<LibGetComOption6>("GetComOption6");
  bindings.Bind<LibSetComLine2>("SetComLine2");
  bindings.Bind<LibGetComLine1>("GetComLine1");
  bindings.Bind<LibSetComLine1>("SetComLine1");
  bindings.Bind<LibGetComLine2>("GetComLine2");
}

}  // namespace engine
