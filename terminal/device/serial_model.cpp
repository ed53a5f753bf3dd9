/*
 * Models the device's serial port: it keeps the port settings and control lines, writes changes to
 * the trace, and passes raw bytes and packets to whatever is attached. An attachment is in place
 * from construction on, so the methods call it without a null check. EndRaw marks where raw output
 * is complete: on reset, on leaving or resetting a raw mode, when the attachment is replaced, and
 * at destruction.
 */
#include "terminal/device/serial_model.h"

namespace terminal {

SerialModel::SerialModel(Trace& trace, std::unique_ptr<SerialAttachment> attachment, bool link_up)
    : trace_(trace), link_up_(link_up) {
  Attach(std::move(attachment), link_up);
}

SerialModel::~SerialModel() {
  if (attachment_) attachment_->EndRaw();
}

void SerialModel::Attach(std::unique_ptr<SerialAttachment> attachment, bool link_up) {
  // The old attachment must finish its raw bytes first, as the assignment below destroys it.
  if (attachment_) attachment_->EndRaw();
  attachment_ = std::move(attachment);
  // A default spec is kNone, which uses neither the note nor the error pointer, so both can be
  // null.
  if (!attachment_) attachment_ = MakeSerialAttachment(SerialSpec{}, nullptr, nullptr);
  link_up_ = link_up;
}

void SerialModel::Idle() { attachment_->Idle(); }

void SerialModel::PutByte(uint8_t byte) {
  char ch = static_cast<char>(byte);
  // The view points at a local character and is valid only during this call.
  attachment_->Put(std::string_view(&ch, 1));
}

void SerialModel::Reset() {
  trace_.Line("serial reset");
  attachment_->EndRaw();
}

void SerialModel::Prepare() {
  trace_.Line("serial prepare");
  attachment_->Prepare();
}

void SerialModel::SetLine(uint8_t line, bool on) {
  if (line != 1 && line != 2) return;
  lines_[line - 1u] = on;
  trace_.Line("serial line " + std::to_string(line) + (on ? " on" : " off"));
}

bool SerialModel::GetLine(uint8_t line) { return (line == 1 || line == 2) && lines_[line - 1u]; }

// Returns 0 when the setting is known and 1 when it is not, in which case nothing is changed or
// traced.
uint8_t SerialModel::SetPortSetting(uint8_t setting, uint8_t value) {
  switch (setting) {
    case kPortLineParams:
      line_params_ = value;
      trace_.Line("serial params " + TraceHex(value));
      return 0;
    case kPortSwitch1:
    case kPortSwitch2: {
      // AL 0 turns the switch on.
      int number = setting - kPortSwitch1 + 1;
      switches_[static_cast<size_t>(number - 1)] = value == 0;
      trace_.Line("serial switch " + std::to_string(number) + (value == 0 ? " on" : " off"));
      return 0;
    }
    case kPortMode:
      // The raw path's bytes are complete once the mode changes.
      if (mode_ != kPacketMode) attachment_->EndRaw();
      // Stored only after the test above, which needs the mode being left.
      mode_ = value;
      trace_.Line("serial mode " + std::to_string(value));
      return 0;
    case kPortOption6:
      option6_ = value;
      trace_.Line("serial option6 " + std::to_string(value));
      return 0;
    default:
      return 1;
  }
}

bool SerialModel::LinkReady() {
  // While the link is down the attachment is not asked at all; the answer is also kept in
  // shown_ready_.
  shown_ready_ = link_up_ && attachment_->Ready();
  return shown_ready_;
}

bool SerialModel::SendPacket(std::string_view text, bool ends_text) {
  if (!link_up_) return false;
  return attachment_->Send(text, ends_text);
}

}  // namespace terminal
