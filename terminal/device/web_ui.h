// The terminal in a web page (pdt --web): another front end of the session
// beside the terminal UI. The page draws the LCD from the dots that the
// screenshots are made of, plays the beeper, and hands over the keys of its
// keypad and of the PC keyboard and the scans typed into its scan box. Every
// page connected watches the same session; closing them all leaves it
// running. The session ends as a terminal UI session does, by Ctrl-C in the
// shell or by the end of its last program, and the pages are then told so.
//
// Single-threaded: the server runs only while the program waits (and,
// briefly, while job code runs without waiting), so that what the pages
// send reaches the device in order, one key or scan at a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "terminal/device/device.h"
#include "terminal/device/script.h"
#include "terminal/device/web_server.h"

namespace terminal {

struct WebOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: a free one
  bool allow_remote = false;
  std::filesystem::path page_dir;  // empty: where the build put the page
};

class WebUi : public Frontend {
 public:
  explicit WebUi(WebOptions options);

  // Reads the page's files and listens; false with the reason in *error.
  bool Start(std::string* error);
  // The page's address, once started.
  const std::string& url() const { return server_->url(); }

  void Wait(Device& device, WaitKind kind) override;
  void Beeped(int tone, int length) override;
  void Watch(Device& device) override;

  // The session has ended with `status` (`message`: what decided it, empty
  // for a clean end): the pages show the last screen and the end, then are
  // closed.
  void End(const Device& device, int status, const std::string& message);

 private:
  // Sends the screen to the pages when what they show has changed.
  void Publish(const Device& device);
  void Take(const std::string& message);
  void CheckInterrupt() const;

  WebOptions options_;
  std::unique_ptr<WebServer> server_;
  std::deque<ScriptEvent> input_;  // keys and scans from the pages, not yet handed over
  std::string screen_;             // the screen message last sent
  std::chrono::steady_clock::time_point next_watch_poll_{};
};

}  // namespace terminal
