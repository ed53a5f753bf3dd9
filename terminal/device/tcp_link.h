// The serial port attached to pdt-receiver over TCP, in the packet protocol
// of PACKET_LINK.md: the link is ready while connected and the receiver
// says it is ready; a packet counts as sent once the receiver acknowledged
// it, after at most kAttempts tries of `answer_timeout_ms` each.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "terminal/link/packet_protocol.h"
#include "terminal/device/serial_attachment.h"

namespace terminal {

class TcpLink : public SerialAttachment {
 public:
  static constexpr int kAttempts = 5;

  TcpLink(std::string host, uint16_t port, int answer_timeout_ms, Note note);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  bool Ready() override;
  void Put(std::string_view bytes) override;
  bool Send(std::string_view packet) override;
  void EndRaw() override;
  void Prepare() override;
  void Idle() override { FlushPlain(); }

 private:
  // kIdle connects when the link is next used; a connection that was lost
  // stays lost until the port is prepared again, so that a transfer never
  // goes on over a new connection without the node knowing.
  enum class State { kIdle, kConnected, kLost };
  using Clock = std::chrono::steady_clock;

  bool Connect();
  void Drop(const std::string& why);
  bool WriteAll(std::string_view bytes);
  // Reads what arrives within `timeout_ms` (0: what is there) and handles
  // its frames; false when the connection ended.
  bool Pump(int timeout_ms);
  void Handle(const link::Frame& frame);
  // Sends `frame` with the next sequence number until the receiver answers
  // it; true for an acknowledgement.
  bool Exchange(link::FrameType type, std::string_view payload);
  void FlushPlain();
  void Tell(const std::string& text);

  std::string host_;
  uint16_t port_;
  int answer_timeout_ms_;
  Note note_;
  State state_ = State::kIdle;
  int fd_ = -1;
  bool receiver_ready_ = false;
  link::FrameReader reader_;
  uint16_t next_sequence_ = 1;
  // The answer to the frame in flight: its sequence number and frame.
  std::optional<link::Frame> answer_;
  std::string plain_;      // raw bytes not yet framed
  bool plain_open_ = false;  // raw bytes went out since the last end frame
  std::string last_note_;
  unsigned ready_polls_ = 0;
};

}  // namespace terminal
