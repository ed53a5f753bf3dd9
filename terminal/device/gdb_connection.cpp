/*
 * Carries gdb's remote protocol over one TCP connection at a time. Listen opens the listening
 * socket, Accept waits on it for a peer, and then Receive and Send exchange packets until either
 * side closes. Fill is the one place that reads from the socket: it appends to in_, from which
 * Receive cuts packets and Interrupted picks out an interrupt byte. A descriptor of -1 means
 * closed, and the loops and calls test for it, so closing may happen at several points.
 */
#include "terminal/device/gdb_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace terminal {
namespace {

// The longest single wait in Accept and Receive, and so the bound on the time between two idle
// calls while nothing arrives.
constexpr int kIdleMilliseconds = 200;
constexpr char kInterrupt = 0x03;
constexpr size_t kMaxPending = 1 << 16;

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

// The sum of the bytes modulo 256, taken over the payload in its escaped form. "OK" gives 0x4F +
// 0x4B = 0x9A. The cast keeps bytes from 0x80 up from counting as negative where char is signed.
int Checksum(std::string_view payload) {
  unsigned sum = 0;
  for (char ch : payload) sum += static_cast<unsigned char>(ch);
  return static_cast<int>(sum & 0xFF);
}

}  // namespace

GdbConnection::~GdbConnection() {
  Close();
  StopListening();
}

std::string GdbConnection::Listen(const std::string& host_port, bool allow_remote) {
  allow_remote_ = allow_remote;
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:0" splits
  // into "[::1]" and "0", and the brackets come off below.
  size_t colon = host_port.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == host_port.size()) {
    return "--gdb: expected HOST:PORT, not \"" + host_port + "\"";
  }
  std::string host = host_port.substr(0, colon);
  std::string port = host_port.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
    return "--gdb: cannot listen on " + host_port + ": " + gai_strerror(error);
  }
  std::string result;
  // Tries the resolved addresses in turn until one listens. The result holds the latest failure
  // meanwhile and is cleared on success, so an address that was passed over earlier leaves no
  // error behind.
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // The test is on the resolved address, not on the text, so a host name passes if it resolves
    // to loopback.
    if (!allow_remote && !IsLoopback(at->ai_addr)) {
      result = "--gdb: " + host + " is not a loopback address; --allow-remote lets pdt listen there";
      continue;
    }
    int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    // Lets a restarted server bind its port again while old connections on it linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      result = "--gdb: cannot listen on " + host_port + ": " + std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks the port, so the real one has to be asked for after bind.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    uint16_t chosen = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    std::string shown = at->ai_family == AF_INET6 ? "[" + host + "]" : host;
    address_ = shown + ":" + std::to_string(chosen);
    listen_fd_ = fd;
    result.clear();
    break;
  }
  freeaddrinfo(found);
  // A failing socket call sets no message in the loop, so this supplies one.
  if (listen_fd_ < 0 && result.empty()) result = "--gdb: cannot listen on " + host_port;
  return result;
}

// Also ends, with false, when the idle callback stops the listening.
bool GdbConnection::Accept(const std::function<void()>& idle) {
  while (listen_fd_ >= 0 && fd_ < 0) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    int ready = poll(&waiting, 1, kIdleMilliseconds);
    if (ready < 0 && errno != EINTR) return false;
    // A timeout and a signal both come here, so idle runs in either case.
    if (ready <= 0) {
      if (idle) idle();
      continue;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A refused peer is dropped at once and the wait goes on for another.
    if (!allow_remote_ && !IsLoopback(reinterpret_cast<sockaddr*>(&peer))) {
      close(fd);
      continue;
    }
    int on = 1;
    // Packets are small and each waits for a reply, so they should not be held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    // Bytes left over from an earlier connection must not be read as the start of this one.
    in_.clear();
    interrupted_ = false;
  }
  return fd_ >= 0;
}

// True does not mean that data came: a timeout or an interrupted call also gives true, and the
// caller looks at in_ again. A read of zero bytes is the peer's orderly close.
bool GdbConnection::Fill(int timeout_ms) {
  pollfd waiting{fd_, POLLIN, 0};
  int ready = poll(&waiting, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count <= 0) {
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    Close();
    return false;
  }
  in_.append(buffer, static_cast<size_t>(count));
  return true;
}

std::optional<std::string> GdbConnection::Receive(const std::function<void()>& idle) {
  for (;;) {
    if (fd_ < 0) return std::nullopt;
    // Acknowledgements and stray bytes before a packet; a '-' asks for the
    // last packet again.
    size_t start = 0;
    while (start < in_.size() && in_[start] != '$') {
      if (in_[start] == kInterrupt) {
        in_.erase(0, start + 1);
        interrupted_ = false;
        return std::string(1, kInterrupt);
      }
      if (in_[start] == '-' && !last_sent_.empty()) Send(last_sent_);
      ++start;
    }
    in_.erase(0, start);
    // A '#' inside a payload travels escaped, so the first one ends the packet. Both checksum
    // digits must be there too: "$g#67" has its '#' at 2 and is complete at 5 bytes; until then
    // the loop reads more.
    size_t hash = in_.find('#');
    if (!in_.empty() && hash != std::string::npos && hash + 2 < in_.size()) {
      std::string payload = in_.substr(1, hash - 1);
      unsigned checksum = 0;
      // Checked before unescaping, because the checksum covers the bytes as sent.
      bool sound = std::sscanf(in_.substr(hash + 1, 2).c_str(), "%2x", &checksum) == 1 &&
                   static_cast<int>(checksum) == Checksum(payload);
      in_.erase(0, hash + 3);
      // A '-' makes gdb send the packet again, and the loop then waits for the repeat.
      if (::write(fd_, sound ? "+" : "-", 1) != 1) {
        Close();
        return std::nullopt;
      }
      if (!sound) continue;
      // Escaped bytes: '}' and the byte xor 0x20.
      std::string unescaped;
      for (size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '}' && i + 1 < payload.size()) {
          // The pair "}]" becomes "}", as 0x5D xor 0x20 is 0x7D.
          unescaped.push_back(static_cast<char>(payload[++i] ^ 0x20));
        } else {
          unescaped.push_back(payload[i]);
        }
      }
      return unescaped;
    }
    // gdb's packets are a few kilobytes at most: more without a packet's
    // end is no gdb.
    if (in_.size() > kMaxPending) {
      Close();
      return std::nullopt;
    }
    if (!Fill(kIdleMilliseconds)) return std::nullopt;
    if (idle) idle();
  }
}

// Frames and writes a packet without waiting for its acknowledgement, which Receive deals with on
// its next call. "OK" goes out as "$OK#9a".
void GdbConnection::Send(std::string_view payload) {
  if (fd_ < 0) return;
  std::string framed;
  framed.reserve(payload.size() + 4);
  framed.push_back('$');
  std::string escaped;
  for (char ch : payload) {
    // '*' is escaped as well, since gdb reads it in replies as a run-length mark.
    if (ch == '$' || ch == '#' || ch == '}' || ch == '*') {
      escaped.push_back('}');
      escaped.push_back(static_cast<char>(ch ^ 0x20));
    } else {
      escaped.push_back(ch);
    }
  }
  framed += escaped;
  char sum[4];
  std::snprintf(sum, sizeof sum, "#%02x", Checksum(escaped));
  framed += sum;
  // Stored unescaped, since a repeat passes through here again. The payload may then be a view of
  // last_sent_ itself, so the copy is made before the assignment.
  last_sent_ = std::string(payload);
  // A write may take only part of the packet; the rest follows from where it stopped.
  for (size_t done = 0; done < framed.size();) {
    ssize_t count = ::write(fd_, framed.data() + done, framed.size() - done);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      Close();
      return;
    }
    done += static_cast<size_t>(count);
  }
}

bool GdbConnection::Interrupted() {
  if (fd_ < 0) return false;
  // A timeout of 0 takes only what has already arrived. Whatever else is read stays in in_ for
  // Receive.
  if (!Fill(0)) return false;
  size_t at = in_.find(kInterrupt);
  if (at == std::string::npos) return false;
  in_.erase(at, 1);
  return true;
}

void GdbConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void GdbConnection::StopListening() {
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

}  // namespace terminal
