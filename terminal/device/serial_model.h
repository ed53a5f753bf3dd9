// The device's serial port: the line parameters, switches, mode, option 6
// and lines that programs set (each change a trace line), the raw path and
// the packet path onto what pdt --serial attached, and the link as a script
// switches it. The link is ready when the script's switch is up and the
// attachment is ready.
#pragma once

#include <array>
#include <memory>

#include "terminal/device/serial_attachment.h"
#include "terminal/device/trace.h"
#include "terminal/firmware/packet_link.h"
#include "terminal/firmware/serial_port.h"

namespace terminal {

class SerialModel : public SerialPort, public PacketLink {
 public:
  // `trace` must outlive the model. A null attachment is nothing attached.
  SerialModel(Trace& trace, std::unique_ptr<SerialAttachment> attachment, bool link_up);
  ~SerialModel() override;
  SerialModel(const SerialModel&) = delete;
  SerialModel& operator=(const SerialModel&) = delete;

  void Attach(std::unique_ptr<SerialAttachment> attachment, bool link_up);
  // The script's link up and link down.
  void SetLinkUp(bool up) { link_up_ = up; }
  // The ready state as last polled, for display.
  bool shown_ready() const { return shown_ready_; }
  uint8_t mode() const { return mode_; }
  uint8_t line_params() const { return line_params_; }
  // The program waits for input: buffered bytes go out.
  void Idle();

  // SerialPort
  std::optional<uint8_t> GetByte() override { return std::nullopt; }
  void PutByte(uint8_t byte) override;
  void PutBytes(std::string_view bytes) override {
    attachment_->Put(bytes);
    attachment_->MarkTextEnd();
  }
  void Reset() override;
  void SetLine(uint8_t line, bool on) override;
  bool GetLine(uint8_t line) override;
  uint8_t SetPortSetting(uint8_t setting, uint8_t value) override;
  uint8_t PortOption6() override { return option6_; }
  void Prepare() override;
  // PacketLink
  bool LinkReady() override;
  bool SendPacket(std::string_view text, bool ends_text) override;
  std::optional<std::string> ReceivePacket() override { return std::nullopt; }

 private:
  Trace& trace_;
  std::unique_ptr<SerialAttachment> attachment_;
  bool link_up_;
  bool shown_ready_ = false;
  uint8_t line_params_ = 0;
  std::array<bool, 2> switches_{};  // switch 1 and 2, off at power-on
  uint8_t mode_ = kPacketMode;
  uint8_t option6_ = 0;
  std::array<bool, 2> lines_{};
};

}  // namespace terminal
