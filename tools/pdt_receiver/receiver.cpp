#include "tools/pdt_receiver/receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <vector>

namespace receiver {

namespace link = terminal::link;

namespace {

// A packet of fewer data bytes than this ends its record.
constexpr size_t kFullPacket = 120;

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&ip);
  }
  return false;
}

std::string PeerName(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  return std::string(host) + ":" + port;
}

}  // namespace

struct Receiver::Connection {
  int fd = -1;
  std::string peer;
  link::FrameReader reader;
  uint16_t last_sequence = 0;  // of the last sequenced frame answered
  bool answered = false;       // a sequenced frame has been answered
  link::Frame last_answer{link::FrameType::kAck};
  std::string held;   // packets of a record not yet complete
  std::string plain;  // raw-path bytes after the last stored line
};

Receiver::Receiver(Options options, std::FILE* log) : options_(std::move(options)), log_(log) {}

Receiver::~Receiver() {
  for (auto& [fd, connection] : connections_) ::close(fd);
  for (int fd : {out_fd_, listen_fd_, signal_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Receiver::Start(std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options_.port);
  if (::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    *error = "cannot resolve the address " + options_.host;
    return false;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  if (!options_.allow_remote && !IsLoopback(found->ai_addr)) {
    *error = options_.host +
             " is not a loopback address; the protocol has no authentication, so listening on a network "
             "needs --allow-remote";
    return false;
  }
  out_fd_ = ::open(options_.out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out_fd_ < 0) {
    *error = "cannot open " + options_.out + " for appending: " + std::strerror(errno);
    return false;
  }
  listen_fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (listen_fd_ >= 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listen_fd_ < 0 || ::bind(listen_fd_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listen_fd_, 256) != 0) {
    *error = "cannot listen on " + options_.host + ":" + port + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // Ctrl-C and SIGTERM arrive as readable data, so that the loop ends cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  return signal_fd_ >= 0;
}

int Receiver::Run() {
  std::vector<pollfd> waits;
  std::vector<int> gone;
  for (;;) {
    waits.clear();
    waits.push_back({signal_fd_, POLLIN, 0});
    waits.push_back({listen_fd_, POLLIN, 0});
    for (auto& [fd, connection] : connections_) waits.push_back({fd, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "pdt-receiver: poll: %s\n", std::strerror(errno));
      return 1;
    }
    if (waits[0].revents != 0) break;
    if (waits[1].revents & POLLIN) Accept();
    gone.clear();
    for (size_t i = 2; i < waits.size(); ++i) {
      if (waits[i].revents == 0) continue;
      auto it = connections_.find(waits[i].fd);
      if (it != connections_.end() && !Serve(*it->second)) gone.push_back(waits[i].fd);
    }
    for (int fd : gone) Close(fd);
  }
  while (!connections_.empty()) Close(connections_.begin()->first);
  std::fprintf(log_, "received %ld records (%ld bytes) over %ld connections; %ld refused, %ld dropped on purpose, %ld incomplete\n",
               totals_.records, totals_.bytes, totals_.connections, totals_.refused, totals_.dropped, totals_.incomplete);
  std::fflush(log_);
  return 0;
}

void Receiver::Accept() {
  for (;;) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!options_.allow_remote && !IsLoopback(reinterpret_cast<sockaddr*>(&address))) {
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->peer = PeerName(address);
    connections_[fd] = std::move(connection);
    ++totals_.connections;
  }
}

void Receiver::Close(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = *it->second;
  if (!connection.held.empty() || !connection.plain.empty()) {
    ++totals_.incomplete;
    std::fprintf(log_, "dropped an incomplete record of %zu bytes from %s\n",
                 connection.held.size() + connection.plain.size(), connection.peer.c_str());
  }
  ::close(fd);
  connections_.erase(it);
}

bool Receiver::Serve(Connection& connection) {
  char buffer[65536];
  ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (count == 0) return false;
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  connection.reader.Feed(std::string_view(buffer, static_cast<size_t>(count)));
  link::Frame frame;
  for (;;) {
    switch (connection.reader.Next(frame)) {
      case link::FrameReader::Result::kNeedMore:
        return true;
      case link::FrameReader::Result::kBroken:
        std::fprintf(log_, "closed %s: not the packet protocol\n", connection.peer.c_str());
        return false;
      case link::FrameReader::Result::kBadCrc:
        if (!Answer(connection, link::FrameType::kNak, frame.sequence,
                    std::string(1, static_cast<char>(link::NakReason::kBadFrame)))) {
          return false;
        }
        break;
      case link::FrameReader::Result::kFrame:
        if (!Handle(connection, frame)) return false;
        break;
    }
  }
}

bool Receiver::CanStore() const {
  return !failed_ && (options_.fail_after < 0 || totals_.records < options_.fail_after);
}

bool Receiver::Answer(Connection& connection, link::FrameType type, uint16_t sequence, std::string payload) {
  std::string bytes = link::EncodeFrame({type, sequence, std::move(payload)});
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t sent = ::send(connection.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      rest.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd wait{connection.fd, POLLOUT, 0};
      if (::poll(&wait, 1, 5000) != 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

void Receiver::TellReady(bool ready) {
  for (auto& [fd, connection] : connections_) Answer(*connection, link::FrameType::kStatus, 0, std::string(1, ready ? 1 : 0));
}

bool Receiver::Store(Connection& connection, std::string record, bool whole_line) {
  if (whole_line && (record.empty() || record.back() != '\n')) record.push_back('\n');
  size_t size = record.size();
  return WriteRecords(connection, std::move(record), {&size, 1}) == 1;
}

size_t Receiver::WriteRecords(Connection& connection, std::string bytes, std::span<const size_t> sizes) {
  // As many as may still be stored, in one write: whole records only.
  size_t count = sizes.size();
  if (failed_) count = 0;
  if (options_.fail_after >= 0) count = std::min<size_t>(count, static_cast<size_t>(std::max(0L, options_.fail_after - totals_.records)));
  totals_.refused += static_cast<long>(sizes.size() - count);
  if (count == 0) return 0;
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length += sizes[i];
  ssize_t written = ::write(out_fd_, bytes.data(), length);
  if (written != static_cast<ssize_t>(length) || (options_.sync && ::fdatasync(out_fd_) != 0)) {
    // A short write may have left part of a record: the file is not ours to
    // repair blindly, so say so and take nothing more.
    std::fprintf(log_, "cannot write %s: %s\n", options_.out.c_str(), written < 0 ? std::strerror(errno) : "short write");
    failed_ = true;
    totals_.refused += static_cast<long>(count);
    TellReady(false);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    ++totals_.records;
    totals_.bytes += static_cast<long>(sizes[i]);
    if (!options_.quiet) {
      std::fprintf(log_, "record %ld: %zu bytes from %s\n", totals_.records, sizes[i], connection.peer.c_str());
    }
  }
  if (!CanStore()) TellReady(false);
  return count;
}

bool Receiver::StorePlainLines(Connection& connection) {
  std::vector<size_t> sizes;
  size_t start = 0;
  for (size_t end; (end = connection.plain.find('\n', start)) != std::string::npos; start = end + 1) {
    sizes.push_back(end + 1 - start);
  }
  if (start == 0) return false;
  WriteRecords(connection, connection.plain.substr(0, start), sizes);
  connection.plain.erase(0, start);
  return true;
}

bool Receiver::Handle(Connection& connection, const link::Frame& frame) {
  switch (frame.type) {
    case link::FrameType::kHello:
      return Answer(connection, link::FrameType::kWelcome, 0, std::string(1, CanStore() ? 1 : 0));
    case link::FrameType::kPlain: {
      long before = totals_.records;
      connection.plain += frame.payload;
      StorePlainLines(connection);
      return !DisconnectDue(connection, before);
    }
    case link::FrameType::kData:
      if (options_.drop_every > 0 && ++data_frames_ % options_.drop_every == 0) {
        ++totals_.dropped;
        return true;
      }
      return HandleSequenced(connection, frame);
    case link::FrameType::kEnd:
      return HandleSequenced(connection, frame);
    default:
      return true;  // frames meant for the terminal
  }
}

bool Receiver::HandleSequenced(Connection& connection, const link::Frame& frame) {
  if (connection.answered && frame.sequence == connection.last_sequence) {
    // A repetition: the terminal missed the answer. Nothing is stored twice.
    return Answer(connection, connection.last_answer.type, frame.sequence, connection.last_answer.payload);
  }
  if (frame.sequence != static_cast<uint16_t>(connection.last_sequence + 1)) {
    return Answer(connection, link::FrameType::kNak, frame.sequence,
                  std::string(1, static_cast<char>(link::NakReason::kOutOfOrder)));
  }
  if (frame.type == link::FrameType::kData && options_.delay_ms > 0) ::poll(nullptr, 0, options_.delay_ms);
  long before = totals_.records;
  bool taken = true;
  if (frame.type == link::FrameType::kData) {
    if (!CanStore()) {
      ++totals_.refused;
      taken = false;
    } else {
      connection.held += frame.payload;
      bool ends = frame.payload.size() < kFullPacket || (!frame.payload.empty() && frame.payload.back() == '\n');
      if (ends) {
        taken = Store(connection, std::move(connection.held), true);
        connection.held.clear();
      }
    }
  } else {
    StorePlainLines(connection);
    if (!connection.plain.empty()) taken = Store(connection, std::move(connection.plain), false);
    connection.plain.clear();
  }
  connection.answered = true;
  connection.last_sequence = frame.sequence;
  connection.last_answer = taken ? link::Frame{link::FrameType::kAck}
                                 : link::Frame{link::FrameType::kNak, 0,
                                               std::string(1, static_cast<char>(link::NakReason::kCannotStore))};
  if (!Answer(connection, connection.last_answer.type, frame.sequence, connection.last_answer.payload)) return false;
  return !DisconnectDue(connection, before);
}

bool Receiver::DisconnectDue(Connection& connection, long records_before) {
  long after = options_.disconnect_after;
  if (after < 0 || disconnected_ || records_before >= after || totals_.records < after) return false;
  disconnected_ = true;
  std::fprintf(log_, "disconnecting %s after %ld records, as asked\n", connection.peer.c_str(), totals_.records);
  return true;
}

}  // namespace receiver
