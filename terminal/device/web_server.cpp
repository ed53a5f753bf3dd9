/*
 * Serves a fixed set of files over HTTP and keeps WebSockets open to the pages that ask for one,
 * all on a single io_context. Listen opens the port and starts the first waits, but handlers run
 * only while the caller is inside Poll, RunUntil or Close. An accepted socket becomes an
 * HttpConnection, which answers requests until one is an upgrade and then hands its socket to a
 * PageSocket. That page joins the shared WebServerState, gets the greeting, and from then on
 * receives broadcasts and passes its texts to the message handler. Connections own themselves
 * through their pending handlers.
 */
#include "terminal/device/web_server.h"

// (Asio 1.74 uses std::exchange without including <utility>.)
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <deque>
#include <optional>

namespace terminal {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A page sends keys and scans; nothing it has to say is longer.
constexpr size_t kMaxPageMessage = 4096;
// Messages waiting for a page that does not read them; past this it is dropped.
constexpr size_t kMaxQueued = 512;
// Counts afresh for each request, so it also ends a kept-alive connection that stays quiet.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Browsers refuse inline scripts and styles under this policy, so the page has to load them from
// paths of their own in the served files.
constexpr const char* kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The host part of a Host header ("127.0.0.1:8080", "[::1]:8080", "localhost").
std::string_view HostName(std::string_view host) {
  // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:8080" gives "::1".
  // Without a closing bracket the result is empty, which IsLoopbackName turns down.
  if (!host.empty() && host.front() == '[') {
    size_t end = host.find(']');
    return end == std::string_view::npos ? std::string_view{} : host.substr(1, end - 1);
  }
  return host.substr(0, host.find(':'));
}

bool IsLoopbackName(std::string_view name) {
  if (name == "localhost") return true;
  boost::system::error_code error;
  net::ip::address address = net::ip::make_address(std::string(name), error);
  return !error && address.is_loopback();
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080. The host may not be
// empty, and the outputs are written only on success. Port 0 is accepted; Listen then reports the
// port the system chose.
bool ParseListenAddress(std::string_view text, std::string* host, uint16_t* port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = text.substr(0, colon);
  std::string_view digits = text.substr(colon + 1);
  if (name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address goes in brackets
  }
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be digits, so "80x" fails. The limit is tested before the cast to 16 bits,
  // which would turn 70000 into 4464.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > 65535) return false;
  *host = std::string(name);
  *port = static_cast<uint16_t>(value);
  return true;
}

class PageSocket;

// Everything the connections share. They hold plain references to it, and the accept and signal
// handlers capture its bare pointer, so it must outlive every handler; owning the io_context sees
// to that.
struct WebServerState {
  WebServerState(WebServer::Files f, WebServer::Handlers h) : files(std::move(f)), handlers(std::move(h)) {}

  void Accept();
  void AwaitSignal();
  void Joined(const std::shared_ptr<PageSocket>& page);
  // Why the request may not be served; empty when it may.
  std::string Refusal(const Request& request, bool upgrade) const;
  Response Answer(const Request& request) const;

  // Declared first, destroyed last: it destroys the handlers still pending,
  // which own the connections.
  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::signal_set signals{io};
  WebServer::Files files;
  WebServer::Handlers handlers;
  // Read both when a peer connects and when its Host header is checked, so Listen sets it before
  // accepting anything.
  bool allow_remote = false;
  bool interrupted = false;
  std::string url;
  // Weak, so that being listed does not keep a page alive: an entry expires once the page's last
  // pending handler is gone.
  std::vector<std::weak_ptr<PageSocket>> pages;
};

namespace {

Response Reply(const Request& request, http::status status, const std::string& content_type, std::string body) {
  Response response{status, request.version()};
  response.set(http::field::server, "pdt");
  response.set(http::field::content_type, content_type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Content-Security-Policy", kSecurityPolicy);
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come before the body is cleared. A HEAD
  // request thus gets the length that GET would report.
  response.prepare_payload();
  if (request.method() == http::verb::head) response.body().clear();
  return response;
}

}  // namespace

// One page's WebSocket: messages go out one after another in order; what
// the page sends goes to the message handler.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(tcp::socket socket, WebServerState& server) : ws_(std::move(socket)), server_(server) {}

  void Accept(Request request) {
    websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A page that stops answering the pings is let go.
    timeout.idle_timeout = std::chrono::seconds(60);
    // A page that is merely quiet stays connected, because browsers answer pings by themselves.
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "pdt"); }));
    // A longer message fails the read, which ends the connection.
    ws_.read_message_max(kMaxPageMessage);
    // The captured pointer keeps the page alive, here and in the handlers below. Joined runs
    // before the first Read, so the greeting is queued before any message from the page is
    // handled.
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->server_.Joined(self);
      self->Read();
    });
  }

  void Send(const std::shared_ptr<const std::string>& message) {
    if (closing_ || broken_) return;
    if (queue_.size() >= kMaxQueued) {
      broken_ = true;
      queue_.clear();
      beast::get_lowest_layer(ws_).socket().close();
      return;
    }
    queue_.push_back(message);
    // A stream allows one write at a time. A size of one means nothing was being written;
    // otherwise the running write's handler goes on to this message.
    if (queue_.size() == 1) Write();
  }

  // Sends what is queued, then the close frame.
  void Close() {
    if (closing_ || broken_) return;
    closing_ = true;
    // With messages still queued, the write handler sends the close frame after the last of them.
    // Send accepts nothing new from here on.
    if (queue_.empty()) SendClose();
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      // The page closing its side also arrives as an error. No new read is started, so this
      // handler's hold on the object ends.
      if (error) {
        self->broken_ = true;
        return;
      }
      // Binary messages are dropped without ending the connection.
      if (self->ws_.got_text()) self->server_.handlers.message(beast::buffers_to_string(self->buffer_.data()));
      // The buffer appends, so without this the next message would arrive glued to this one.
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  void Write() {
    ws_.text(true);
    // The write refers to the string without copying it, so the entry is popped in the handler and
    // not before.
    ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) {
        self->broken_ = true;
        self->queue_.clear();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) {
        self->Write();
      } else if (self->closing_) {
        self->SendClose();
      }
    });
  }

  void SendClose() {
    // The handler does nothing but hold the page until the closing handshake ends, which is what
    // lets pages() fall to zero in WebServer::Close.
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
  }

  websocket::stream<beast::tcp_stream> ws_;
  WebServerState& server_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool closing_ = false;
  bool broken_ = false;
};

namespace {

// One HTTP connection: requests answered in turn until it closes or asks
// for a WebSocket, which it then becomes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, WebServerState& server) : stream_(std::move(socket)), server_(server) {}

  void Read() {
    // A parser reads one message only, so each request gets a new one. The buffer stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(1024);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) {
        self->Shut();
        return;
      }
      self->Serve(self->parser_->release());
    });
  }

 private:
  void Serve(Request request) {
    bool upgrade = websocket::is_upgrade(request);
    std::string refusal = server_.Refusal(request, upgrade);
    if (!refusal.empty()) {
      // Reply copies this flag into the response, so Respond shuts the connection after the
      // refusal.
      request.keep_alive(false);
      Respond(Reply(request, http::status::forbidden, "text/plain; charset=utf-8", refusal + "\n"));
      return;
    }
    if (upgrade) {
      // The WebSocket has timeouts of its own, so the request deadline is lifted before the socket
      // moves. With no further read started here, this connection object then goes away.
      stream_.expires_never();
      std::make_shared<PageSocket>(stream_.release_socket(), server_)->Accept(std::move(request));
      return;
    }
    Respond(server_.Answer(request));
  }

  void Respond(Response response) {
    // The write works from a reference, so the response has to live in the object until the
    // handler has run.
    response_ = std::move(response);
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error || !self->response_.keep_alive()) {
        self->Shut();
        return;
      }
      self->Read();
    });
  }

  void Shut() {
    beast::error_code ignored;
    // Ends the sending side; the socket itself closes with the object, since no new operation
    // follows. An error here just means the connection is already down.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  WebServerState& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response response_;
};

}  // namespace

void WebServerState::Accept() {
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    // Closing the acceptor ends the loop. Other errors concern one connection, so accepting goes
    // on after them.
    if (error == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!error) {
      boost::system::error_code peer_error;
      tcp::endpoint peer = socket.remote_endpoint(peer_error);
      // A peer from another machine gets no answer unless allowed: its socket closes as it goes
      // out of scope.
      if (!peer_error && (allow_remote || peer.address().is_loopback())) {
        // Sends small messages at once instead of waiting to merge them. A failure costs only
        // speed and is ignored.
        socket.set_option(tcp::no_delay(true), peer_error);
        std::make_shared<HttpConnection>(std::move(socket), *this)->Read();
      }
    }
    Accept();
  });
}

void WebServerState::AwaitSignal() {
  signals.async_wait([this](beast::error_code error, int) {
    if (error) return;
    interrupted = true;
    // Waits again, so a second interrupt is caught too and the io_context keeps something to wait
    // for.
    AwaitSignal();
  });
}

void WebServerState::Joined(const std::shared_ptr<PageSocket>& page) {
  // Dropping expired entries here and in Broadcast keeps the list from growing as pages are
  // reloaded.
  std::erase_if(pages, [](const std::weak_ptr<PageSocket>& p) { return p.expired(); });
  pages.push_back(page);
  for (std::string& message : handlers.greeting()) page->Send(std::make_shared<const std::string>(std::move(message)));
}

std::string WebServerState::Refusal(const Request& request, bool upgrade) const {
  // A missing Host header reads as empty, which is not a loopback name and so is refused unless
  // remote use is allowed.
  std::string_view host(request[http::field::host].data(), request[http::field::host].size());
  if (!allow_remote && !IsLoopbackName(HostName(host))) return "pdt serves its page on loopback names only";
  // Browsers name the page that opens a WebSocket; programs may not.
  auto origin = request.find(http::field::origin);
  if (upgrade && origin != request.end() && origin->value() != "http://" + std::string(host)) {
    return "a WebSocket of pdt opens from its own page only";
  }
  return {};
}

Response WebServerState::Answer(const Request& request) const {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return Reply(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "GET only\n");
  }
  std::string_view target(request.target().data(), request.target().size());
  // The query is cut off, so "/?a=1" also gives the index page. The path is then a plain key into
  // the file map: no disk is read and no escapes are decoded.
  target = target.substr(0, target.find('?'));
  std::string path = target == "/" ? "/index.html" : std::string(target);
  auto found = files.find(path);
  if (found == files.end()) return Reply(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n");
  return Reply(request, http::status::ok, found->second.content_type, found->second.body);
}

WebServer::WebServer(Files files, Handlers handlers)
    : impl_(std::make_unique<WebServerState>(std::move(files), std::move(handlers))) {}

// Defined here because deleting the state needs its complete type.
WebServer::~WebServer() = default;

bool WebServer::Listen(const std::string& host, uint16_t port, bool allow_remote, std::string* error) {
  WebServerState& s = *impl_;
  s.allow_remote = allow_remote;
  boost::system::error_code failure;
  tcp::resolver resolver(s.io);
  auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service,
                                failure);
  if (failure || found.empty()) {
    *error = "cannot resolve the address " + host;
    return false;
  }
  // Only the first address found is used, even where a name has several.
  tcp::endpoint endpoint = found.begin()->endpoint();
  if (!allow_remote && !endpoint.address().is_loopback()) {
    *error = host +
             " is not a loopback address; whoever reaches the page uses the terminal, so serving it on a network "
             "needs --allow-remote";
    return false;
  }
  s.acceptor.open(endpoint.protocol(), failure);
  // Set before bind, where it takes effect; on POSIX systems it lets a restarted server take its
  // port again while old connections linger.
  if (!failure) s.acceptor.set_option(net::socket_base::reuse_address(true), failure);
  if (!failure) s.acceptor.bind(endpoint, failure);
  if (!failure) s.acceptor.listen(net::socket_base::max_listen_connections, failure);
  if (failure) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + failure.message();
    return false;
  }
  // Asked back from the system because a port of 0 is replaced by a real one at bind.
  tcp::endpoint bound = s.acceptor.local_endpoint(failure);
  std::string address = bound.address().to_string();
  if (bound.address().is_v6()) address = "[" + address + "]";
  s.url = "http://" + address + ":" + std::to_string(bound.port()) + "/";
  s.signals.add(SIGINT, failure);
  s.AwaitSignal();
  s.Accept();
  return true;
}

const std::string& WebServer::url() const { return impl_->url; }

void WebServer::Broadcast(const std::string& message) {
  // One copy of the text serves all the pages, whose queues share it.
  auto shared = std::make_shared<const std::string>(message);
  std::erase_if(impl_->pages, [](const std::weak_ptr<PageSocket>& p) { return p.expired(); });
  for (const std::weak_ptr<PageSocket>& page : impl_->pages) {
    if (std::shared_ptr<PageSocket> alive = page.lock()) alive->Send(shared);
  }
}

void WebServer::Poll() {
  impl_->io.poll();
  // An io_context that has run out of work stays stopped and would run nothing more until
  // restarted.
  if (impl_->io.stopped()) impl_->io.restart();
}

void WebServer::RunUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  // The signal wait is always pending, so the loop never runs out of work.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Runs at most one handler, so done() is asked again after each and the wait ends no later
    // than the deadline.
    impl_->io.run_one_until(deadline);
    if (impl_->io.stopped()) impl_->io.restart();
  }
}

bool WebServer::interrupted() const { return impl_->interrupted; }

size_t WebServer::pages() const {
  // Counts pages whose handshake succeeded and that still have a handler pending, including those
  // that are closing.
  return static_cast<size_t>(std::count_if(impl_->pages.begin(), impl_->pages.end(),
                                           [](const std::weak_ptr<PageSocket>& p) { return !p.expired(); }));
}

void WebServer::Close(std::chrono::milliseconds linger) {
  boost::system::error_code ignored;
  // Comes first so that no new connection is accepted during the wait below.
  impl_->acceptor.close(ignored);
  for (const std::weak_ptr<PageSocket>& page : impl_->pages) {
    if (std::shared_ptr<PageSocket> alive = page.lock()) alive->Close();
  }
  // The loop has to run for queued messages and close frames to go out. It ends early once every
  // page is gone, and a page that does not answer holds it up no longer than linger.
  RunUntil(std::chrono::steady_clock::now() + linger, [this] { return pages() == 0; });
}

}  // namespace terminal
