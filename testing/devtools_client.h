// Headless Chromium for the tests of pdt's web page, driven through its
// DevTools protocol: Chromium starts on a scratch profile with a DevTools
// port of its own choosing, the client opens page targets over the
// browser's WebSocket (Boost.Beast) and sends them commands as JSON,
// waiting for each answer. Chromium is ended (by its process id) and the
// profile removed when the browser object goes.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// (Asio 1.74 uses std::exchange without including <utility>.)
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/spawn_support.h"

namespace terminal::testing {

using Json = nlohmann::json;

inline std::string DecodeBase64(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    if (value < 0) continue;  // padding
    bits = bits << 6 | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

class HeadlessChromium {
 public:
  // One page target: a tab of its own.
  class Page {
   public:
    Page(HeadlessChromium& browser, std::string target, std::string session)
        : browser_(&browser), target_(std::move(target)), session_(std::move(session)) {}
    // The command's result; a test failure and null when it fails.
    Json Call(const std::string& method, Json params = Json::object()) {
      return browser_->Call(method, std::move(params), session_);
    }
    // The value of a JavaScript expression in the page (null on an exception).
    Json Evaluate(const std::string& expression) {
      Json result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
      if (!result.is_object() || result.contains("exceptionDetails")) return nullptr;
      return result["result"].value("value", Json());
    }
    // Waits until the expression is true; false when it is not within `seconds`.
    bool WaitFor(const std::string& expression, double seconds = 20) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < deadline) {
        if (Evaluate(expression) == Json(true)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    }
    void Navigate(const std::string& url) { Call("Page.navigate", {{"url", url}}); }
    // A key pressed and released, as the keyboard gives it to the page.
    void PressKey(const std::string& key, const std::string& code, int virtual_key, const std::string& text = "") {
      Json down = {{"type", text.empty() ? "rawKeyDown" : "keyDown"}, {"key", key}, {"code", code},
                   {"windowsVirtualKeyCode", virtual_key}};
      if (!text.empty()) down["text"] = text;
      Call("Input.dispatchKeyEvent", down);
      Call("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}, {"code", code},
                                      {"windowsVirtualKeyCode", virtual_key}});
    }
    // A left click at the middle of the element that `selector` finds;
    // false when there is none.
    bool Click(const std::string& selector) {
      Json box = Evaluate("(() => { const e = document.querySelector(" + Json(selector).dump() +
                          "); if (!e) return null; const r = e.getBoundingClientRect();"
                          " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
      if (!box.is_array()) return false;
      for (const char* type : {"mousePressed", "mouseReleased"}) {
        Call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", box[0]}, {"y", box[1]}, {"button", "left"}, {"clickCount", 1}});
      }
      return true;
    }
    // A screenshot of the element's box as PNG bytes (empty when there is none).
    std::string Screenshot(const std::string& selector) {
      Json box = Evaluate("(() => { const r = document.querySelector(" + Json(selector).dump() +
                          ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()");
      if (!box.is_array()) return {};
      Json shot = Call("Page.captureScreenshot",
                       {{"format", "png"},
                        {"clip", {{"x", box[0]}, {"y", box[1]}, {"width", box[2]}, {"height", box[3]}, {"scale", 1}}}});
      return shot.is_object() ? DecodeBase64(shot.value("data", "")) : std::string();
    }
    void Close() { browser_->Call("Target.closeTarget", {{"targetId", target_}}, ""); }

   private:
    HeadlessChromium* browser_;
    std::string target_;
    std::string session_;
  };

  HeadlessChromium() = default;
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;
  ~HeadlessChromium() {
    ws_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
  }

  // Starts Chromium and connects; false with the reason in *why when it
  // cannot start here.
  bool Start(std::string* why) {
    std::string program = Program();
    if (program.empty()) {
      *why = "chromium is not installed";
      return false;
    }
    profile_ = std::filesystem::temp_directory_path() / ("pdt-chromium-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(profile_);
    std::vector<std::string> words = {program,
                                      "--headless",
                                      "--remote-debugging-port=0",
                                      "--user-data-dir=" + profile_.string(),
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--disable-dev-shm-usage",
                                      "--window-size=1000,1000",
                                      "about:blank"};
    if (::geteuid() == 0) words.insert(words.begin() + 1, "--no-sandbox");
    std::string log = (profile_ / "chromium.log").string();
    pid_ = StartProgram(std::move(words), "/dev/null", log);
    if (pid_ == 0) {
      *why = "chromium cannot be started";
      return false;
    }
    // Chromium writes the port it took and the browser's path into the profile.
    std::string port, path;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
      std::ifstream in(profile_ / "DevToolsActivePort");
      if (std::getline(in, port) && std::getline(in, path)) break;
      port.clear();
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port.empty()) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      *why = "chromium did not start its DevTools: " + text.substr(0, 2000);
      return false;
    }
    try {
      namespace net = boost::asio;
      ws_ = std::make_unique<boost::beast::websocket::stream<net::ip::tcp::socket>>(io_);
      net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port)));
      ws_->next_layer().connect(endpoint);
      // No answer within this long is a failure, not a hang.
      timeval timeout{30, 0};
      ::setsockopt(ws_->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      ws_->read_message_max(64 << 20);
      ws_->handshake("127.0.0.1:" + port, path);
    } catch (const std::exception& e) {
      *why = std::string("cannot connect to chromium's DevTools: ") + e.what();
      return false;
    }
    return true;
  }

  // Opens a new tab on `url`.
  std::optional<Page> Open(const std::string& url) {
    Json target = Call("Target.createTarget", {{"url", "about:blank"}}, "");
    if (!target.is_object()) return std::nullopt;
    std::string id = target.value("targetId", "");
    Json attached = Call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}}, "");
    if (!attached.is_object()) return std::nullopt;
    Page page(*this, id, attached.value("sessionId", ""));
    page.Call("Page.enable");
    page.Call("Runtime.enable");
    page.Navigate(url);
    return page;
  }

 private:
  static std::string Program() {
    if (const char* given = std::getenv("CHROMIUM")) return given;
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
      if (::access(path, X_OK) == 0) return path;
    }
    return {};
  }

  Json Call(const std::string& method, Json params, const std::string& session) {
    Json command = {{"id", ++last_id_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    try {
      ws_->text(true);
      ws_->write(boost::asio::buffer(command.dump()));
      for (;;) {
        boost::beast::flat_buffer buffer;
        ws_->read(buffer);
        Json answer = Json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
        if (!answer.is_object() || answer.value("id", -1) != last_id_) continue;  // an event
        if (answer.contains("error")) {
          ADD_FAILURE() << method << ": " << answer["error"].dump();
          return nullptr;
        }
        return answer["result"];
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << method << ": " << e.what();
      return nullptr;
    }
  }

  pid_t pid_ = 0;
  std::filesystem::path profile_;
  boost::asio::io_context io_;
  std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
  int last_id_ = 0;
};

}  // namespace terminal::testing
