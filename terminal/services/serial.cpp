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

int ComGetByte(Engine& engine) { return Port(engine).GetByte().value_or(0); }

void ComPutByte(Engine& engine, uint8_t byte) { Port(engine).PutByte(byte); }

void ComPutString(Engine& engine, uint16_t text) {
  terminal::SegmentView ds = engine.ds();
  // Up to the zero byte, at most to the segment's end; the bytes go to the
  // port as one text, in the order that byte-by-byte puts would send them.
  std::string bytes;
  for (uint32_t at = text; at < terminal::kSegmentSize; ++at) {
    uint8_t byte = ds.Byte(static_cast<uint16_t>(at));
    if (byte == 0) break;
    if (byte == '\n') bytes.push_back('\r');
    bytes.push_back(static_cast<char>(byte));
  }
  Port(engine).PutBytes(bytes);
}

int IsLinkReady(Engine& engine) { return Link(engine).LinkReady() ? 1 : 0; }

int ReceivePacket(Engine& engine, uint16_t buffer) {
  std::optional<std::string> packet = Link(engine).ReceivePacket();
  std::string text = packet ? packet->substr(0, terminal::kMaxPacketText) : std::string();
  if (!terminal::SegmentView::Fits(buffer, text.size() + 1)) text.resize(terminal::kSegmentSize - buffer - 1u);
  engine.ds().WriteText(buffer, text);
  return static_cast<int>(text.size());
}

int SendPacket(Engine& engine, uint16_t text) {
  return Link(engine).SendPacket(engine.ds().ReadText(text, terminal::kMaxPacketText)) ? 0 : 1;
}

void PrepareComPort(Engine& engine, int flag) {
  if (flag != 0) {
    Port(engine).Prepare();
  } else {
    Port(engine).Reset();
  }
}

int WaitLinkReady(Engine& engine) {
  for (;;) {
    if (IsLinkReady(engine)) return 0;
    if (KeyPressed(engine) && engine.GetKey() == kAbortKey) return kAbortKey;
  }
}

int SendData(Engine& engine, uint16_t data, int length, int mode) {
  terminal::SegmentView ds = engine.ds();
  if (length == -1) length = static_cast<int>(ds.TextLength(data));
  if (mode != terminal::kPacketMode) {
    if (WaitLinkReady(engine) != 0) return 1;
    ComPutString(engine, data);
    return 0;
  }
  uint32_t position = 0;
  while (position < static_cast<uint32_t>(std::max(length, 0))) {
    if (WaitLinkReady(engine) != 0) return 1;
    uint16_t out = kScratchBuffer;
    while (position < static_cast<uint32_t>(length) && out - kScratchBuffer < kPacketData) {
      uint8_t byte = ds.Byte(static_cast<uint16_t>(data + position++));
      if (byte == 0) {
        ds.SetByte(out++, kEscape);
        ds.SetByte(out++, kEscapedZero);
      } else {
        ds.SetByte(out++, byte);
      }
    }
    ds.SetByte(out, 0);
    if (SendPacket(engine, kScratchBuffer) != 0) return 1;
  }
  return 0;
}

void SetComParams(Engine& engine, int speed, int format, int bit0, int bit1) {
  auto params = static_cast<uint8_t>((speed & 0xF0) | (format & 0x0C) | (bit1 != 0 ? 2 : 0) | (bit0 != 0 ? 1 : 0));
  Port(engine).SetPortSetting(terminal::kPortLineParams, params);
}

void SetComSwitch(Engine& engine, int number, int flag) {
  Port(engine).SetPortSetting(static_cast<uint8_t>(number + 1), flag == 0 ? 1 : 0);
}

void SetComMode(Engine& engine, int mode) {
  Port(engine).SetPortSetting(terminal::kPortMode, static_cast<uint8_t>(mode));
}

namespace {

void LibComGetByte(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(ComGetByte(engine))); }
void LibComPutByte(Engine& engine, LibCall& call) { ComPutByte(engine, static_cast<uint8_t>(call.Word(0))); }
void LibComPutString(Engine& engine, LibCall& call) { ComPutString(engine, call.Pointer(0)); }
void LibIsLinkReady(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(IsLinkReady(engine))); }
void LibReceivePacket(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(ReceivePacket(engine, call.Pointer(0))));
}
void LibSendPacket(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(SendPacket(engine, call.Pointer(0))));
}
void LibSendText(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(SendData(engine, call.Pointer(0), call.Int(1), terminal::kPacketMode)));
}
void LibPrepareComPort(Engine& engine, LibCall& call) { PrepareComPort(engine, call.Int(0)); }
void LibSendData(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(SendData(engine, call.Pointer(0), call.Int(1), call.Int(2))));
}
void LibSetComParams(Engine& engine, LibCall& call) {
  SetComParams(engine, call.Int(0), call.Int(1), call.Int(2), call.Int(3));
}
void LibSetComSwitch(Engine& engine, LibCall& call) { SetComSwitch(engine, call.Int(0), call.Int(1)); }
void LibSetComMode(Engine& engine, LibCall& call) { SetComMode(engine, call.Int(0)); }
void LibSetComOption6(Engine& engine, LibCall& call) {
  call.Return(Port(engine).SetPortSetting(terminal::kPortOption6, static_cast<uint8_t>(call.Word(0))) ^ 1);
}
void LibGetComOption6(Engine& engine, LibCall& call) { call.Return(Port(engine).PortOption6()); }
void LibSetComLine1(Engine& engine, LibCall& call) { Port(engine).SetLine(kLine1, call.Int(0) != 0); }
void LibSetComLine2(Engine& engine, LibCall& call) { Port(engine).SetLine(kLine2, call.Int(0) != 0); }
void LibGetComLine1(Engine& engine, LibCall& call) { call.Return(Port(engine).GetLine(kLine1) ? 0 : 1); }
void LibGetComLine2(Engine& engine, LibCall& call) { call.Return(Port(engine).GetLine(kLine2) ? 0 : 1); }

}  // namespace

void BindSerialLibFunctions(LibBindings& bindings) {
  bindings.Bind("ComGetByte", LibComGetByte);
  bindings.Bind("ComPutByte", LibComPutByte);
  bindings.Bind("ComPutString", LibComPutString);
  bindings.Bind("IsLinkReady", LibIsLinkReady);
  bindings.Bind("ReceivePacket", LibReceivePacket);
  bindings.Bind("SendPacket", LibSendPacket);
  bindings.Bind("SendText", LibSendText);
  bindings.Bind("PrepareComPort", LibPrepareComPort);
  bindings.Bind("SendData", LibSendData);
  bindings.Bind("SetComParams", LibSetComParams);
  bindings.Bind("SetComSwitch", LibSetComSwitch);
  bindings.Bind("SetComMode", LibSetComMode);
  bindings.Bind("SetComOption6", LibSetComOption6);
  bindings.Bind("GetComOption6", LibGetComOption6);
  bindings.Bind("SetComLine2", LibSetComLine2);
  bindings.Bind("GetComLine1", LibGetComLine1);
  bindings.Bind("SetComLine1", LibSetComLine1);
  bindings.Bind("GetComLine2", LibGetComLine2);
}

}  // namespace engine
