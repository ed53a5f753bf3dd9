#include "terminal/device/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "terminal/link/link_payloads.h"

namespace terminal {
namespace {

constexpr int kConnectTimeoutMs = 2000;
// Raw bytes go out in frames of at most this many.
constexpr size_t kPlainChunk = 4096;
constexpr unsigned kPumpEvery = 32;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

TcpLink::TcpLink(std::string host, uint16_t port, int answer_timeout_ms, Note note)
    : host_(std::move(host)), port_(port), answer_timeout_ms_(answer_timeout_ms), note_(std::move(note)) {
  NewTransfer();
}

void TcpLink::NewTransfer() {
  std::random_device random;
  transfer_ = static_cast<uint64_t>(random()) << 32 | random();
  record_ = 1;
  pieces_.clear();
  plain_refused_ = false;
}

TcpLink::~TcpLink() {
  EndRaw();
  if (fd_ >= 0) ::close(fd_);
}

void TcpLink::Tell(const std::string& text) {
  // Repeated connection attempts would write the same line at every poll.
  if (text == last_note_) return;
  last_note_ = text;
  if (note_) note_(text);
}

bool TcpLink::Connect() {
  std::string where = host_ + ":" + std::to_string(port_);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || found == nullptr) {
    Tell("cannot resolve " + host_);
    return false;
  }
  int fd = -1;
  std::string failure = "no address";
  bool timed_out = false;
  for (addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = ETIMEDOUT;
      socklen_t size = sizeof error;
      if (::poll(&wait, 1, kConnectTimeoutMs) == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      result = error == 0 ? 0 : -1;
      errno = error;
    }
    if (result != 0) {
      timed_out = timed_out || errno == ETIMEDOUT;
      failure = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    Tell("cannot connect to " + where + ": " + failure);
    // A refusal is quick to ask again at the next poll; a host that does not
    // answer would hold up every poll, so it waits for the next preparation.
    if (timed_out) state_ = State::kLost;
    return false;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  state_ = State::kConnected;
  reader_ = link::FrameReader();
  next_sequence_ = 1;
  receiver_ready_ = false;
  answer_.reset();
  // The receiver answers the greeting with its ready state and the version
  // that the connection speaks.
  if (!WriteAll(link::EncodeFrame({link::FrameType::kHello, 0, link::EncodeHello({link::kVersion, transfer_})}))) {
    return false;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  while (!answer_ && state_ == State::kConnected) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) {
      Drop("no welcome from " + where);
      return false;
    }
    Pump(left);
  }
  if (state_ != State::kConnected) return false;
  std::optional<link::Welcome> welcome = link::ParseWelcome(answer_->payload);
  answer_.reset();
  if (!welcome || welcome->version > link::kVersion) {
    Drop("the receiver at " + where + " answered with a welcome of another version");
    return false;
  }
  version_ = welcome->version;
  last_stored_ = welcome->last_stored;
  Tell("connected " + where);
  return true;
}

void TcpLink::Drop(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::kLost;
  receiver_ready_ = false;
  plain_.clear();
  plain_open_ = false;
  raw_at_boundary_ = true;
  Tell(why);
}

void TcpLink::Prepare() {
  FinishRaw();
  // A transfer starts: on a connection of its own, so that the receiver
  // hears its transfer id in the hello.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::kIdle;
  receiver_ready_ = false;
  NewTransfer();
}

bool TcpLink::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd wait{fd_, POLLOUT, 0};
      if (::poll(&wait, 1, answer_timeout_ms_ * kAttempts) == 1) continue;
      Drop("connection stalled");
      return false;
    }
    Drop(std::string("connection lost: ") + (sent < 0 ? std::strerror(errno) : "closed"));
    return false;
  }
  return true;
}

bool TcpLink::Pump(int timeout_ms) {
  if (state_ != State::kConnected) return false;
  pollfd wait{fd_, POLLIN, 0};
  int ready = ::poll(&wait, 1, timeout_ms);
  if (ready <= 0) return true;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
    if (count > 0) {
      reader_.Feed(std::string_view(buffer, static_cast<size_t>(count)));
      if (static_cast<size_t>(count) < sizeof buffer) break;
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count < 0 && errno == EINTR) continue;
    Drop(count == 0 ? "receiver closed the connection" : std::string("connection lost: ") + std::strerror(errno));
    return false;
  }
  link::Frame frame;
  for (;;) {
    link::FrameReader::Result result = reader_.Next(frame);
    if (result == link::FrameReader::Result::kNeedMore) break;
    if (result == link::FrameReader::Result::kBroken) {
      Drop("receiver does not speak the packet protocol");
      return false;
    }
    // A damaged answer is ignored: the frame in flight is sent again.
    if (result == link::FrameReader::Result::kFrame) Handle(frame);
  }
  return true;
}

void TcpLink::Handle(const link::Frame& frame) {
  switch (frame.type) {
    case link::FrameType::kWelcome:
    case link::FrameType::kStatus: {
      bool ready = !frame.payload.empty() && frame.payload[0] == 1;
      if (frame.type == link::FrameType::kWelcome) answer_ = frame;
      if (ready != receiver_ready_) Tell(ready ? "receiver ready" : "receiver not ready");
      receiver_ready_ = ready;
      break;
    }
    case link::FrameType::kAck:
    case link::FrameType::kNak:
      answer_ = frame;
      break;
    default:
      break;  // frames meant for the receiver
  }
}

TcpLink::Reply TcpLink::Exchange(link::FrameType type, std::string_view payload) {
  uint16_t sequence = next_sequence_++;
  std::string bytes = link::EncodeFrame({type, sequence, std::string(payload)});
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!WriteAll(bytes)) return Reply::kLost;
    auto deadline = Clock::now() + std::chrono::milliseconds(answer_timeout_ms_);
    for (;;) {
      if (answer_ && answer_->sequence == sequence) {
        bool acknowledged = answer_->type == link::FrameType::kAck;
        auto reason = static_cast<link::NakReason>(answer_->payload.empty() ? 0 : answer_->payload.front());
        answer_.reset();
        if (acknowledged) return Reply::kAck;
        if (reason == link::NakReason::kBadFrame) break;  // send it again
        Tell(reason == link::NakReason::kCannotStore ? "receiver cannot store" : "receiver refused out of order");
        return Reply::kRefused;
      }
      answer_.reset();  // a late answer to an earlier frame
      int left = MillisecondsLeft(deadline);
      if (left == 0) break;
      if (!Pump(left)) return Reply::kLost;
    }
  }
  return Reply::kNoAnswer;
}

namespace {

std::string NoAnswer() { return "no answer from the receiver after " + std::to_string(TcpLink::kAttempts) + " attempts"; }

}  // namespace

bool TcpLink::Ready() {
  if (state_ == State::kIdle) Connect();
  // Raw bytes count as delivered only once the receiver says it stored
  // them: until then the next text does not go. A check in the middle of a
  // line put byte by byte leaves the line whole.
  if (state_ == State::kConnected && (plain_open_ || !plain_.empty()) && raw_at_boundary_) FinishRaw();
  // A ready link is polled once per record of a transfer: looking at the
  // socket every kPumpEvery polls notices a change soon enough, while a
  // link that is not ready is looked at every time.
  if (state_ == State::kConnected && (!receiver_ready_ || ++ready_polls_ % kPumpEvery == 0)) Pump(0);
  return state_ == State::kConnected && receiver_ready_ && !plain_refused_;
}

void TcpLink::Put(std::string_view bytes) {
  if (state_ == State::kIdle) Connect();
  if (state_ != State::kConnected) return;  // a line with nobody listening
  plain_.append(bytes);
  if (!bytes.empty()) raw_at_boundary_ = bytes.back() == '\n';
  if (plain_.size() >= kPlainChunk) FlushPlain();
}

void TcpLink::FlushPlain() {
  while (!plain_.empty() && state_ == State::kConnected) {
    size_t size = std::min(plain_.size(), kPlainChunk);
    if (!WriteAll(link::EncodeFrame({link::FrameType::kPlain, 0, plain_.substr(0, size)}))) return;
    plain_.erase(0, size);
    plain_open_ = true;
  }
}

TcpLink::Reply TcpLink::FinishRaw() {
  FlushPlain();
  if (!plain_open_ || state_ != State::kConnected) return Reply::kAck;
  plain_open_ = false;
  Reply reply = Exchange(link::FrameType::kEnd, {});
  if (reply == Reply::kRefused) {
    // Lines of it are not on the PC: nothing more goes in this transfer.
    plain_refused_ = true;
    Tell("receiver refused raw bytes: the link stays not ready until the port is prepared again");
  } else if (reply == Reply::kNoAnswer) {
    Drop(NoAnswer());
  }
  return reply;
}

bool TcpLink::Send(std::string_view packet, bool ends_record) {
  if (state_ == State::kIdle) Connect();
  if (state_ != State::kConnected) return false;
  FlushPlain();
  return version_ >= 2 ? SendPiece(packet, ends_record) : SendVersion1(packet, ends_record);
}

bool TcpLink::SendVersion1(std::string_view packet, bool ends_record) {
  bool read_as_end = packet.size() < link::kFullPacket || (!packet.empty() && packet.back() == '\n');
  if (read_as_end != ends_record) {
    // Closing the connection makes the receiver drop the record's pieces
    // that it holds, so that nothing is joined or cut.
    Drop(std::string("the receiver speaks version 1, which would ") +
         (ends_record ? "join this record to the next" : "end this record early"));
    return false;
  }
  Reply reply = Exchange(link::FrameType::kData, packet);
  // The receiver's state is unknown: start afresh on a new connection later.
  if (reply == Reply::kNoAnswer) Drop(NoAnswer());
  return reply == Reply::kAck;
}

bool TcpLink::SendPiece(std::string_view packet, bool ends_record) {
  pieces_.emplace_back(packet);
  Reply reply = Exchange(link::FrameType::kRecord, link::EncodePiece(record_, ends_record, packet));
  if (reply == Reply::kNoAnswer) reply = Resume(ends_record);
  if (reply != Reply::kAck || ends_record) pieces_.clear();
  if (reply == Reply::kAck && ends_record) ++record_;
  return reply == Reply::kAck;
}

TcpLink::Reply TcpLink::Resume(bool ends_record) {
  Drop(NoAnswer() + ": connecting again");
  state_ = State::kIdle;
  if (!Connect()) return Reply::kLost;
  if (version_ < 2) {
    Drop("the receiver came back speaking version 1: the transfer cannot go on");
    return Reply::kLost;
  }
  if (last_stored_ >= record_) {
    // The receiver stored the record before its answer was lost.
    if (ends_record) return Reply::kAck;
    Drop("the receiver holds a record that the terminal has not finished");
    return Reply::kLost;
  }
  for (size_t i = 0; i < pieces_.size(); ++i) {
    bool last = ends_record && i + 1 == pieces_.size();
    Reply reply = Exchange(link::FrameType::kRecord, link::EncodePiece(record_, last, pieces_[i]));
    if (reply == Reply::kNoAnswer) Drop(NoAnswer());
    if (reply != Reply::kAck) return reply;
  }
  return Reply::kAck;
}

}  // namespace terminal
