/*
 * Parses the --serial option into a spec and builds the attachment it names: a sink that accepts
 * everything, a file opened for appending, or a TCP link. The sink and the file are defined here
 * and reached only through the SerialAttachment interface. The file version remembers its first
 * write or flush failure and reports itself not ready from then on.
 */
#include "terminal/device/serial_attachment.h"

#include <cstdio>

#include "terminal/link/packet_protocol.h"
#include "terminal/device/tcp_link.h"

namespace terminal {
namespace {

// Nothing attached: whatever is sent goes nowhere.
class NoAttachment : public SerialAttachment {
 public:
  // Ready and Send both report success, so a program that sends with nothing attached carries on
  // as if the data had been taken.
  bool Ready() override { return true; }
  void Put(std::string_view) override {}
  bool Send(std::string_view, bool) override { return true; }
};

// Raw bytes appended as sent, each packet as its text and a line feed.
class FileAttachment : public SerialAttachment {
 public:
  // Takes ownership of an open file and closes it in the destructor; copying is deleted because
  // two owners would close it twice.
  explicit FileAttachment(std::FILE* file) : file_(file) {}
  ~FileAttachment() override { std::fclose(file_); }
  FileAttachment(const FileAttachment&) = delete;
  FileAttachment& operator=(const FileAttachment&) = delete;

  bool Ready() override { return ok_; }
  // Raw bytes may stay in the stdio buffer until EndRaw, Idle or a packet flushes them; a packet
  // is flushed at once, so its result covers the write.
  void Put(std::string_view bytes) override { Write(bytes); }
  bool Send(std::string_view packet, bool) override {
    Write(packet);
    Write("\n");
    return Flush();
  }
  void EndRaw() override { Flush(); }
  void Idle() override { Flush(); }

 private:
  void Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) ok_ = false;
  }
  bool Flush() {
    if (std::fflush(file_) != 0) ok_ = false;
    // ok_ is never set back to true, so a short write earlier makes this false even when the flush
    // itself succeeds.
    return ok_;
  }

  std::FILE* file_;
  bool ok_ = true;
};

}  // namespace

std::optional<SerialSpec> ParseSerialSpec(std::string_view text, std::string* error) {
  SerialSpec spec;
  if (text == "none") return spec;
  // The prefix is five characters long; "file:" with no path falls through to the general error at
  // the end.
  if (text.starts_with("file:") && text.size() > 5) {
    spec.kind = SerialSpec::Kind::kFile;
    spec.path = std::string(text.substr(5));
    return spec;
  }
  if (text.starts_with("tcp:")) {
    std::optional<link::HostPort> address = link::SplitHostPort(text.substr(4));
    // Port 0 is refused here even when the text splits properly.
    if (address && address->port != 0) {
      spec.kind = SerialSpec::Kind::kTcp;
      spec.host = address->host;
      spec.port = address->port;
      return spec;
    }
    *error = "--serial: expected tcp:HOST:PORT with a port from 1 to 65535, not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  *error = "--serial: expected none, file:PATH or tcp:HOST:PORT, not \"" + std::string(text) + "\"";
  return std::nullopt;
}

std::unique_ptr<SerialAttachment> MakeSerialAttachment(const SerialSpec& spec, SerialAttachment::Note note,
                                                       std::string* error) {
  switch (spec.kind) {
    case SerialSpec::Kind::kNone:
      return std::make_unique<NoAttachment>();
    case SerialSpec::Kind::kFile: {
      // Append mode keeps what the file already holds, and binary mode writes line ends as they
      // were sent.
      std::FILE* file = std::fopen(spec.path.c_str(), "ab");
      if (file == nullptr) {
        *error = "cannot open the serial file " + spec.path + " for appending";
        return nullptr;
      }
      return std::make_unique<FileAttachment>(file);
    }
    case SerialSpec::Kind::kTcp:
      // Only this kind uses the note; the error string is left alone, as it is for kNone.
      return std::make_unique<TcpLink>(spec.host, spec.port, spec.answer_timeout_ms, std::move(note));
  }
  return nullptr;
}

}  // namespace terminal
