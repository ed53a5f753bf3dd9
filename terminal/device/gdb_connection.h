// One gdb connection over TCP: the listener (loopback only unless allowed
// otherwise), and packets framed as the remote protocol frames them
// ("$payload#checksum", acknowledged with '+'), with gdb's interrupt byte
// (Ctrl-C, 0x03) seen between packets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

class GdbConnection {
 public:
  GdbConnection() = default;
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  // Listens on HOST:PORT (PORT 0: any free port). Empty on success, else
  // what failed. A host that is not a loopback address is refused unless
  // `allow_remote`; then a peer from anywhere may connect.
  std::string Listen(const std::string& host_port, bool allow_remote);
  // "HOST:PORT" as listened on, with the port chosen.
  const std::string& address() const { return address_; }

  // Waits for gdb to connect, calling `idle` about five times a second
  // (it may throw to give up). False when accepting failed.
  bool Accept(const std::function<void()>& idle);
  bool connected() const { return fd_ >= 0; }

  // The next packet's payload, or "\x03" for an interrupt; nullopt when gdb
  // has gone (the connection is closed then). Blocks, calling `idle`.
  std::optional<std::string> Receive(const std::function<void()>& idle);
  void Send(std::string_view payload);
  // Whether gdb has sent its interrupt byte; does not block.
  bool Interrupted();
  void Close();
  // Stops listening (after a detach no other gdb is awaited).
  void StopListening();

 private:
  // Reads what is there into in_; false when the peer has gone.
  bool Fill(int timeout_ms);

  int listen_fd_ = -1;
  int fd_ = -1;
  bool allow_remote_ = false;
  std::string address_;
  std::string in_;
  std::string last_sent_;
  bool interrupted_ = false;
};

}  // namespace terminal
