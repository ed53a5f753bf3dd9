#include "terminal/device/web_ui.h"

#include "terminal/device/script_player.h"
#include "terminal/device/web_page_files.h"
#include "terminal/device/web_protocol.h"

namespace terminal {
namespace {

// A wait without input returns after this, as the terminal UI's does, so
// that a program's own loop goes on (a running clock shows).
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// While job code runs without waiting, the pages are served this often.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// Keys and scans that the pages may send ahead of the program.
constexpr size_t kMaxWaitingInput = 256;
// How long the pages get to receive the end before pdt closes them.
constexpr auto kEndLinger = std::chrono::milliseconds(2000);

}  // namespace

WebUi::WebUi(WebOptions options) : options_(std::move(options)) {}

bool WebUi::Start(std::string* error) {
  std::filesystem::path dir = options_.page_dir.empty() ? DefaultWebPageDir() : options_.page_dir;
  std::optional<WebServer::Files> files = LoadWebPage(dir, error);
  if (!files) return false;
  WebServer::Handlers handlers;
  handlers.greeting = [this] {
    std::vector<std::string> messages = {HelloMessage()};
    if (!screen_.empty()) messages.push_back(screen_);
    return messages;
  };
  handlers.message = [this](const std::string& message) { Take(message); };
  server_ = std::make_unique<WebServer>(std::move(*files), std::move(handlers));
  return server_->Listen(options_.host, options_.port, options_.allow_remote, error);
}

void WebUi::Take(const std::string& message) {
  std::string error;
  std::optional<ScriptEvent> event = ParsePageMessage(message, &error);
  if (!event) {
    server_->Broadcast(NoteMessage("refused: " + error));
    return;
  }
  if (input_.size() >= kMaxWaitingInput) {
    server_->Broadcast(NoteMessage("too many keys ahead of the program: dropped"));
    return;
  }
  input_.push_back(std::move(*event));
}

void WebUi::CheckInterrupt() const {
  if (server_->interrupted()) throw SessionEnd{kInterruptedStatus, "interrupted (Ctrl-C)", Ending::kInterrupted};
}

void WebUi::Publish(const Device& device) {
  std::string screen = ScreenMessage(device);
  if (screen == screen_) return;
  screen_ = std::move(screen);
  server_->Broadcast(screen_);
}

void WebUi::Wait(Device& device, WaitKind) {
  Publish(device);
  if (input_.empty()) {
    server_->RunUntil(std::chrono::steady_clock::now() + kWaitSlice,
                      [this] { return !input_.empty() || server_->interrupted(); });
  } else {
    server_->Poll();
  }
  CheckInterrupt();
  if (input_.empty()) return;
  ScriptEvent event = std::move(input_.front());
  input_.pop_front();
  if (event.kind == ScriptEvent::Kind::kKey) {
    device.DeliverKey(event.key);
  } else if (!device.DeliverScan(Scan{event.data, kScriptScanCodeType, 0})) {
    server_->Broadcast(NoteMessage("scanner is off: scan dropped"));
  }
}

void WebUi::Watch(Device& device) {
  auto now = std::chrono::steady_clock::now();
  if (now < next_watch_poll_) return;
  next_watch_poll_ = now + kWatchInterval;
  Publish(device);
  server_->Poll();
  CheckInterrupt();
}

void WebUi::Beeped(int tone, int length) { server_->Broadcast(BeepMessage(tone, length)); }

void WebUi::End(const Device& device, int status, const std::string& message) {
  Publish(device);
  server_->Broadcast(EndMessage(status, message));
  server_->Close(kEndLinger);
}

}  // namespace terminal
