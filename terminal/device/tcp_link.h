// The serial port attached to pdt-receiver over TCP, in the packet protocol
// of terminal/link/PROTOCOL.md: the link is ready while connected and the
// receiver says it is ready; a packet counts as sent once the receiver
// acknowledged it, after at most kAttempts tries of `answer_timeout_ms`
// each. Each preparation of the port starts a transfer on a connection of
// its own; with a version 2 receiver the records are numbered in it, so
// that a record whose answer was lost is sent again over one new
// connection without being stored twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

  // After raw bytes, first asks the receiver whether it stored them.
  bool Ready() override;
  void Put(std::string_view bytes) override;
  void MarkTextEnd() override { raw_at_boundary_ = true; }
  bool Send(std::string_view packet, bool ends_record) override;
  void EndRaw() override { FinishRaw(); }
  void Prepare() override;
  void Idle() override { FlushPlain(); }

 private:
  // kIdle connects when the link is next used; a connection that was lost
  // stays lost until the port is prepared again, so that a transfer never
  // goes on over a new connection without the node knowing.
  enum class State { kIdle, kConnected, kLost };
  // What the exchange of one answered frame came to.
  enum class Reply { kAck, kRefused, kNoAnswer, kLost };
  using Clock = std::chrono::steady_clock;

  bool Connect();
  void Drop(const std::string& why);
  bool WriteAll(std::string_view bytes);
  // Reads what arrives within `timeout_ms` (0: what is there) and handles
  // its frames; false when the connection ended.
  bool Pump(int timeout_ms);
  void Handle(const link::Frame& frame);
  // Sends `frame` with the next sequence number until the receiver answers
  // it, at most kAttempts times.
  Reply Exchange(link::FrameType type, std::string_view payload);
  // Version 1 ends a record by the packet's length and last byte: a packet
  // whose end it would read otherwise cannot go.
  bool SendVersion1(std::string_view packet, bool ends_record);
  // Version 2: one piece of record `record_`.
  bool SendPiece(std::string_view packet, bool ends_record);
  // After a piece went unanswered: one new connection in the same
  // transfer; the record's pieces again unless the receiver stored it.
  Reply Resume(bool ends_record);
  // The raw path's bytes so far are complete: an end frame and its answer.
  Reply FinishRaw();
  void FlushPlain();
  void NewTransfer();
  void Tell(const std::string& text);

  std::string host_;
  uint16_t port_;
  int answer_timeout_ms_;
  Note note_;
  State state_ = State::kIdle;
  int fd_ = -1;
  bool receiver_ready_ = false;
  int version_ = 1;          // of the connection, from the welcome
  uint32_t last_stored_ = 0;  // the welcome's last record stored of the transfer
  link::FrameReader reader_;
  uint16_t next_sequence_ = 1;
  // The answer to the frame in flight: its sequence number and frame.
  std::optional<link::Frame> answer_;
  uint64_t transfer_ = 0;
  uint32_t record_ = 1;              // the number of the record being sent
  std::vector<std::string> pieces_;  // its pieces sent so far
  std::string plain_;      // raw bytes not yet framed
  bool plain_open_ = false;  // raw bytes went out since the last end frame
  // The raw bytes so far end at a line feed or a text's end: a check may end them.
  bool raw_at_boundary_ = true;
  bool plain_refused_ = false;  // the receiver refused raw bytes of this transfer
  std::string last_note_;
  unsigned ready_polls_ = 0;
};

}  // namespace terminal
