// A hand-driven client of pdt-receiver for tests: frames written on a TCP
// connection to 127.0.0.1, the answers read back as short texts.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "terminal/link/link_payloads.h"
#include "terminal/link/packet_protocol.h"

namespace terminal::testing {

// Opens one TCP connection, writes encoded frames on it and turns each frame that comes back into
// a short text a test can compare. Every send ends in SendBytes, which a test may also call itself
// with bytes that form no valid frame. Nothing waits for a reply on its own: the test picks the
// sequence numbers and calls Answer when it expects one. Bytes received beyond the current frame
// stay in reader_ for the next call.
class WireClient {
 public:
  explicit WireClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~WireClient() { Close(); }
  // The object owns its descriptor; a copy would close the same number a second time.
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // Setting fd_ to -1 makes a second call harmless, such as the destructor's after a test has
  // closed the connection itself.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // False once the receiver closed the connection.
  bool SendBytes(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write on a closed connection into an error return; without it SIGPIPE
    // would end the test program.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(link::FrameType type, uint16_t sequence, const std::string& payload = "") {
    return SendBytes(link::EncodeFrame({type, sequence, payload}));
  }
  // A version 2 hello for `transfer`.
  bool Hello(uint64_t transfer) { return Send(link::FrameType::kHello, 0, link::EncodeHello({2, transfer})); }
  bool Piece(uint16_t sequence, uint32_t record, bool ends, const std::string& text) {
    return Send(link::FrameType::kRecord, sequence, link::EncodePiece(record, ends, text));
  }
  // The next answer as "A 3", "N 4 Q", "W 1" (version 1), "W 1 2 5" (ready,
  // version, last record stored), or "closed" / "none" / "broken".
  std::string Answer(int timeout_ms = 5000) {
    link::Frame frame{link::FrameType::kAck};
    for (;;) {
      // Buffered bytes are tried before the socket, so two frames that came in one recv serve two
      // calls without a poll.
      link::FrameReader::Result result = reader_.Next(frame);
      if (result == link::FrameReader::Result::kFrame) break;
      if (result != link::FrameReader::Result::kNeedMore) return "broken";
      pollfd wait{fd_, POLLIN, 0};
      // The timeout holds for each wait, so a frame that arrives in parts starts it afresh.
      if (::poll(&wait, 1, timeout_ms) != 1) return "none";
      char buffer[512];
      ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) return "closed";
      reader_.Feed(std::string_view(buffer, static_cast<size_t>(count)));
    }
    std::string text(1, static_cast<char>(frame.type));
    // A one-byte welcome is left to the branch below.
    if (frame.type == link::FrameType::kWelcome && frame.payload.size() > 1) {
      std::optional<link::Welcome> welcome = link::ParseWelcome(frame.payload);
      if (!welcome) return "W unreadable";
      return text + " " + std::to_string(welcome->ready) + " " + std::to_string(welcome->version) + " " +
             std::to_string(welcome->last_stored);
    }
    if (frame.type == link::FrameType::kWelcome || frame.type == link::FrameType::kStatus) {
      // The byte is printed as a number, and an empty payload gives -1.
      return text + " " + std::to_string(frame.payload.empty() ? -1 : frame.payload[0]);
    }
    text += " " + std::to_string(frame.sequence);
    if (!frame.payload.empty()) text += " " + frame.payload;
    return text;
  }
  // The answer, passing over status frames.
  std::string AnswerPastStatus(int timeout_ms = 5000) {
    std::string answer;
    // "closed", "none" and "broken" also end the loop. Each status frame passed over starts a new
    // timeout.
    while ((answer = Answer(timeout_ms)).starts_with("S ")) {
    }
    return answer;
  }

 private:
  int fd_ = -1;
  link::FrameReader reader_;
};

}  // namespace terminal::testing
