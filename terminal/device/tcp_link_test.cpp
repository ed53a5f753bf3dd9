// The terminal's side of the link against a receiver played by the test:
// what goes on the wire when an answer never comes, when the receiver has
// stored the record before its answer was lost, and when the port is
// prepared again.
#include "terminal/device/tcp_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "terminal/link/link_payloads.h"

namespace terminal {
namespace {

// One accepted connection of the played receiver.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { ::close(fd_); }
  // The next frame, or nothing when the connection ended (or 3 s passed).
  std::optional<link::Frame> Read() {
    link::Frame frame{link::FrameType::kAck};
    for (;;) {
      if (reader_.Next(frame) == link::FrameReader::Result::kFrame) return frame;
      pollfd wait{fd_, POLLIN, 0};
      char buffer[4096];
      ssize_t count = ::poll(&wait, 1, 3000) == 1 ? ::recv(fd_, buffer, sizeof buffer, 0) : 0;
      if (count <= 0) return std::nullopt;
      reader_.Feed(std::string_view(buffer, static_cast<size_t>(count)));
    }
  }
  void Write(link::FrameType type, uint16_t sequence, const std::string& payload = "") {
    std::string bytes = link::EncodeFrame({type, sequence, payload});
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Reads the hello and welcomes it as version 2; the hello's transfer id.
  uint64_t Welcome(uint32_t last_stored) {
    std::optional<link::Frame> hello = Read();
    std::optional<link::Hello> parsed = hello ? link::ParseHello(hello->payload) : std::nullopt;
    Write(link::FrameType::kWelcome, 0, link::EncodeWelcome({true, 2, last_stored}));
    return parsed ? parsed->transfer : 0;
  }

 private:
  int fd_;
  link::FrameReader reader_;
};

// Plays one handler per connection, in the order they come.
class PlayedReceiver {
 public:
  using Handler = std::function<void(Peer&)>;
  explicit PlayedReceiver(std::vector<Handler> handlers) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listen_, 4);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, handlers = std::move(handlers)] {
      for (const Handler& handler : handlers) {
        // A connection that never comes ends the play (and fails the test's checks).
        pollfd wait{listen_, POLLIN, 0};
        int fd = ::poll(&wait, 1, 5000) == 1 ? ::accept(listen_, nullptr, nullptr) : -1;
        if (fd < 0) return;
        Peer peer(fd);
        handler(peer);
      }
    });
  }
  ~PlayedReceiver() {
    ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  uint16_t port() const { return port_; }
  // Waits until every handler has run.
  void Join() { thread_.join(); }

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// "R 1 end abc": a record piece as its number, whether it ends, its text.
std::string Describe(const link::Frame& frame) {
  if (frame.type != link::FrameType::kRecord) return std::string(1, static_cast<char>(frame.type));
  std::optional<link::RecordPiece> piece = link::ParsePiece(frame.payload);
  if (!piece) return "R unreadable";
  return "R " + std::to_string(piece->record) + (piece->ends_record ? " end " : " more ") + std::string(piece->text);
}

// Answers every piece until the connection ends; what came, described.
void AnswerAll(Peer& peer, std::vector<std::string>& seen) {
  while (std::optional<link::Frame> frame = peer.Read()) {
    seen.push_back(Describe(*frame));
    peer.Write(link::FrameType::kAck, frame->sequence);
  }
}

TEST(TcpLinkTest, ARecordWithoutAnAnswerGoesAgainWholeOverANewConnection) {
  uint64_t first_transfer = 0, second_transfer = 0;
  std::vector<std::string> lost, again;
  const std::string full(120, 'x');
  PlayedReceiver receiver({[&](Peer& peer) {
                             first_transfer = peer.Welcome(0);
                             std::optional<link::Frame> piece = peer.Read();
                             peer.Write(link::FrameType::kAck, piece->sequence);
                             // The last piece is never answered, however often it comes.
                             while (std::optional<link::Frame> frame = peer.Read()) lost.push_back(Describe(*frame));
                           },
                           [&](Peer& peer) {
                             second_transfer = peer.Welcome(0);
                             AnswerAll(peer, again);
                           }});
  {
    TcpLink link("127.0.0.1", receiver.port(), 50, nullptr);
    EXPECT_TRUE(link.Ready());
    EXPECT_TRUE(link.Send(full, false));
    EXPECT_TRUE(link.Send("end", true));
    EXPECT_TRUE(link.Send("next", true));
  }
  receiver.Join();
  EXPECT_EQ(lost, std::vector<std::string>(TcpLink::kAttempts, "R 1 end end"));
  EXPECT_EQ(again, (std::vector<std::string>{"R 1 more " + full, "R 1 end end", "R 2 end next"}));
  EXPECT_EQ(second_transfer, first_transfer);
}

TEST(TcpLinkTest, TheWelcomeTellsThatTheRecordWasStoredBeforeItsAnswerWasLost) {
  std::vector<std::string> again;
  PlayedReceiver receiver({[&](Peer& peer) {
                             peer.Welcome(0);
                             while (peer.Read()) {
                             }
                           },
                           [&](Peer& peer) {
                             peer.Welcome(1);
                             AnswerAll(peer, again);
                           }});
  {
    TcpLink link("127.0.0.1", receiver.port(), 50, nullptr);
    EXPECT_TRUE(link.Send("one", true));
    EXPECT_TRUE(link.Send("two", true));
  }
  receiver.Join();
  EXPECT_EQ(again, std::vector<std::string>{"R 2 end two"});
}

TEST(TcpLinkTest, RawBytesRefusedKeepTheLinkNotReadyUntilTheNextTransfer) {
  uint64_t first_transfer = 0, second_transfer = 0;
  std::vector<std::string> seen;
  PlayedReceiver receiver({[&](Peer& peer) {
                             first_transfer = peer.Welcome(0);
                             while (std::optional<link::Frame> frame = peer.Read()) {
                               seen.push_back(frame->type == link::FrameType::kPlain ? "P " + frame->payload
                                                                                     : Describe(*frame));
                               if (frame->type == link::FrameType::kEnd) peer.Write(link::FrameType::kNak, frame->sequence, "S");
                             }
                           },
                           [&](Peer& peer) {
                             second_transfer = peer.Welcome(0);
                             AnswerAll(peer, seen);
                           }});
  {
    TcpLink link("127.0.0.1", receiver.port(), 50, nullptr);
    EXPECT_TRUE(link.Ready());
    link.Put("A");
    EXPECT_TRUE(link.Ready());  // in the middle of a line: nothing asked
    link.Put("1\r\n");
    EXPECT_FALSE(link.Ready());  // the end frame was refused
    EXPECT_FALSE(link.Ready());
    link.Prepare();
    EXPECT_TRUE(link.Ready());
    link.Put("#");
    link.MarkTextEnd();  // a text without a line feed ends at the check
    EXPECT_TRUE(link.Ready());
  }
  receiver.Join();
  EXPECT_EQ(seen, (std::vector<std::string>{"P A1\r\n", "E", "P", "E"}));
  EXPECT_NE(second_transfer, first_transfer);
}

TEST(TcpLinkTest, AVersion1ReceiverGetsOnlyThePacketsWhoseEndItReadsRightly) {
  std::vector<std::string> first, second;
  auto version1 = [](std::vector<std::string>& seen) {
    return [&seen](Peer& peer) {
      peer.Read();
      peer.Write(link::FrameType::kWelcome, 0, std::string(1, '\1'));
      while (std::optional<link::Frame> frame = peer.Read()) {
        seen.push_back(std::string(1, static_cast<char>(frame->type)) + " " + frame->payload);
        peer.Write(link::FrameType::kAck, frame->sequence);
      }
      seen.push_back("closed");
    };
  };
  PlayedReceiver receiver({version1(first), version1(second)});
  const std::string full(120, 'x'), line(119, 'l');
  {
    TcpLink link("127.0.0.1", receiver.port(), 50, nullptr);
    EXPECT_TRUE(link.Send("short", true));
    EXPECT_TRUE(link.Send(full, false));
    EXPECT_TRUE(link.Send(line + "\n", true));
    EXPECT_TRUE(link.Send(full, false));
    EXPECT_FALSE(link.Send(full, true));  // would be joined to the next record
    EXPECT_FALSE(link.Ready());           // the connection is closed
    link.Prepare();
    EXPECT_FALSE(link.Send(line + "\n", false));  // would end its record early
  }
  receiver.Join();
  EXPECT_EQ(first, (std::vector<std::string>{"D short", "D " + full, "D " + line + "\n", "D " + full, "closed"}));
  EXPECT_EQ(second, std::vector<std::string>{"closed"});
}

}  // namespace
}  // namespace terminal
