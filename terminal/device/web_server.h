// The HTTP and WebSocket server of pdt's web page (Boost.Beast over Asio):
// serves a fixed set of files and keeps the pages that connect over a
// WebSocket, each getting every message broadcast. It runs on the thread
// that drives it, only inside Poll, RunUntil and Close, so that its
// handlers may use the session directly.
//
// Listens on loopback unless allowed otherwise. A request must name a
// loopback host in its Host header when listening on loopback (so that a
// web site cannot reach the page through a name of its own), and a
// WebSocket handshake from a browser must come from the page itself (its
// Origin is the page's), so that another site open in the browser cannot
// drive the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// "HOST:PORT" ("[::1]:PORT" for an IPv6 address); false when it is not one.
bool ParseListenAddress(std::string_view text, std::string* host, uint16_t* port);

struct WebServerState;

class WebServer {
 public:
  struct File {
    std::string content_type;
    std::string body;
  };
  // By request path ("/index.html"); "/" serves "/index.html".
  using Files = std::map<std::string, File>;
  struct Handlers {
    // The messages that a page gets first when it connects, in order.
    std::function<std::vector<std::string>()> greeting;
    // A text message from a page.
    std::function<void(const std::string&)> message;
  };

  WebServer(Files files, Handlers handlers);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on host:port (port 0: a free one). False with the reason in
  // *error when the address cannot be had, or is not loopback and
  // `allow_remote` is not given. Ctrl-C (SIGINT) is then noted, not fatal.
  bool Listen(const std::string& host, uint16_t port, bool allow_remote, std::string* error);
  // "http://ADDRESS:PORT/" once listening.
  const std::string& url() const;

  void Broadcast(const std::string& message);
  // Runs the handlers that are ready, without waiting.
  void Poll();
  // Runs handlers as they become ready until `done()` holds or the deadline passes.
  void RunUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);
  // Whether Ctrl-C (SIGINT) has arrived.
  bool interrupted() const;
  // The pages connected now.
  size_t pages() const;
  // Stops taking connections, lets each page receive what is queued for
  // it (for at most `linger`) and closes its WebSocket.
  void Close(std::chrono::milliseconds linger);

 private:
  std::unique_ptr<WebServerState> impl_;
};

}  // namespace terminal
