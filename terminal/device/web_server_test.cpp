// The web page's server in the same process: what it serves, and whom it
// refuses (other hosts' names, other sites' WebSockets, non-loopback
// addresses without --allow-remote). The server runs on a thread of its
// own, which is the only one that touches it.
#include "terminal/device/web_server.h"

#include <gtest/gtest.h>

// (Asio 1.74 uses std::exchange without including <utility>.)
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

namespace terminal {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

TEST(WebServer, ParsesListenAddresses) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    uint16_t port;
  };
  // 65535 is the largest port that fits uint16_t, and 65536 is one past it. An IPv6 address needs
  // its brackets, so "::1:80" is refused rather than split at its last colon, and the letter o in
  // "8o" refuses the whole text instead of yielding port 8.
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080}, {"localhost:0", "localhost", 0}, {"[::1]:65535", "::1", 65535},
      {"127.0.0.1:65536", nullptr, 0},      {"127.0.0.1:", nullptr, 0},     {":80", nullptr, 0},
      {"127.0.0.1", nullptr, 0},            {"::1:80", nullptr, 0},         {"127.0.0.1:8o", nullptr, 0},
      {"[]:80", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    // Starts at 1, which no case expects, so "localhost:0" passes only if the parser really writes
    // its 0.
    uint16_t port = 1;
    bool parsed = ParseListenAddress(c.text, &host, &port);
    EXPECT_EQ(parsed, c.host != nullptr);
    // EXPECT_EQ does not end the test, so a wrongly accepted text still gets here; the second
    // condition keeps its null host out of the comparison.
    if (parsed && c.host != nullptr) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// Port 0 rules out a port already in use as the cause of the failure, and the message must give
// both the reason and the option that lifts it.
TEST(WebServer, ListensOnLoopbackOnlyUnlessAllowed) {
  WebServer server({}, {[] { return std::vector<std::string>{}; }, [](const std::string&) {}});
  std::string error;
  EXPECT_FALSE(server.Listen("0.0.0.0", 0, false, &error));
  EXPECT_NE(error.find("not a loopback address"), std::string::npos) << error;
  EXPECT_NE(error.find("--allow-remote"), std::string::npos) << error;
}

// The clients in these tests use blocking calls, so the server has to be driven from a second
// thread while the test's own thread waits for answers.
class RunningServer : public ::testing::Test {
 protected:
  void SetUp() override {
    WebServer::Files files = {{"/index.html", {"text/html; charset=utf-8", "<p>page</p>"}},
                              {"/pdt.js", {"text/javascript; charset=utf-8", "// js"}}};
    server_ = std::make_unique<WebServer>(
        std::move(files),
        WebServer::Handlers{[] { return std::vector<std::string>{"hello"}; },
                            [this](const std::string& message) { received_.push_back(message); }});
    std::string error;
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0, false, &error)) << error;
    std::string url = server_->url();  // http://127.0.0.1:PORT/
    port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    // Started last, once Listen and url() are done with, so that the server has a single user from
    // here on. The condition never holds, so each RunUntil lasts to its 20 ms deadline, and stop_
    // is looked at in between.
    thread_ = std::thread([this] {
      while (!stop_) server_->RunUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), [] { return false; });
    });
  }
  // May run twice, since a test can call it early to stop the server; after the join the thread is
  // no longer joinable and the second call does nothing. The same check covers a SetUp that failed
  // before starting the thread.
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  tcp::socket Connect() {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    return socket;
  }
  // Makes a new connection for each request and asks the server not to keep it open, so no case
  // depends on the one before. The 11 is Beast's way of writing HTTP/1.1.
  http::response<http::string_body> Get(const std::string& target, const std::string& host,
                                        http::verb verb = http::verb::get) {
    beast::tcp_stream stream(Connect());
    http::request<http::string_body> request{verb, target, 11};
    request.set(http::field::host, host);
    request.keep_alive(false);
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(verb == http::verb::head);  // a HEAD answer has the length of a body it leaves out
    http::read(stream, buffer, parser);
    return parser.release();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::unique_ptr<WebServer> server_;
  std::vector<std::string> received_;  // touched by the server's thread until joined
  uint16_t port_ = 0;
  // Atomic because the test's thread sets it while the server's thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  net::io_context io_;
};

TEST_F(RunningServer, ServesItsFilesAndNothingElse) {
  struct Case {
    const char* target;
    http::verb verb;
    http::status status;
    const char* body;
  };
  // A query is ignored when the file is looked up, but "/../index.html" is not tidied into
  // "/index.html". A null body means that only the status is checked.
  const Case cases[] = {
      {"/", http::verb::get, http::status::ok, "<p>page</p>"},
      {"/index.html?x=1", http::verb::get, http::status::ok, "<p>page</p>"},
      {"/pdt.js", http::verb::get, http::status::ok, "// js"},
      {"/pdt.js", http::verb::head, http::status::ok, ""},
      {"/../index.html", http::verb::get, http::status::not_found, nullptr},
      {"/etc/passwd", http::verb::get, http::status::not_found, nullptr},
      {"/", http::verb::post, http::status::method_not_allowed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    http::response<http::string_body> response = Get(c.target, Host(), c.verb);
    EXPECT_EQ(response.result(), c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(response.body(), c.body);
    }
  }
  EXPECT_EQ(Get("/", Host())[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(Get("/", "localhost:" + std::to_string(port_)).result(), http::status::ok);
  // A name that is not loopback's: a site that rebinds its own name.
  EXPECT_EQ(Get("/", "attacker.example:" + std::to_string(port_)).result(), http::status::forbidden);
}

TEST_F(RunningServer, TakesWebSocketsOfItsOwnPageOnly) {
  struct Case {
    std::string origin;  // empty: none (a program, not a browser)
    bool accepted;
  };
  // The fourth origin begins with the page's own, so comparing only the beginning would let it in.
  // "null" is what browsers send for a page without a usable origin, which differs from sending no
  // Origin at all.
  const Case cases[] = {
      {"http://" + Host(), true},
      {"", true},
      {"http://attacker.example", false},
      {"http://" + Host() + ".attacker.example", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    beast::websocket::stream<tcp::socket> ws(Connect());
    // Runs during the handshake below, within the same pass of the loop, so capturing the case by
    // reference is sound.
    ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& request) {
      if (!c.origin.empty()) request.set(http::field::origin, c.origin);
    }));
    beast::error_code error;
    ws.handshake(Host(), "/session", error);
    EXPECT_EQ(!error, c.accepted) << error.message();
    if (error) continue;
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "hello");
    ws.write(net::buffer(std::string(R"({"key":"x"})")));
    ws.close(beast::websocket::close_code::normal);
  }
  // Joins the server's thread before received_ is read, as that thread appends to it. Two of the
  // five cases are accepted and each sends one message, hence two entries.
  TearDown();
  EXPECT_EQ(received_, std::vector<std::string>(2, R"({"key":"x"})"));
}

}  // namespace
}  // namespace terminal
