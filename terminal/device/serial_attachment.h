// What is attached to the device's serial port (pdt --serial): nothing, a
// file, or a PC-side receiver over TCP.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

class SerialAttachment {
 public:
  // Receives a short text worth a trace line ("connected 127.0.0.1:7000").
  using Note = std::function<void(const std::string&)>;

  virtual ~SerialAttachment() = default;
  // True when the far end can take data now.
  virtual bool Ready() = 0;
  // Bytes of the raw path, in order.
  virtual void Put(std::string_view bytes) = 0;
  // One packet's text; true when the far end has taken it. `ends_record`:
  // the last packet of its record.
  virtual bool Send(std::string_view packet, bool ends_record) = 0;
  // The raw bytes put so far end a text (one call of the sender's put).
  virtual void MarkTextEnd() {}
  // The raw path's bytes so far are complete (the mode changed, the port
  // was prepared or reset, the session ends).
  virtual void EndRaw() {}
  // The port is prepared for a transfer: a link that was lost may connect again.
  virtual void Prepare() {}
  // The program waits for input: hand on what is buffered.
  virtual void Idle() {}
};

struct SerialSpec {
  enum class Kind { kNone, kFile, kTcp };
  Kind kind = Kind::kNone;
  std::string path;  // kFile
  std::string host;  // kTcp
  uint16_t port = 0;
  // kTcp: how long one attempt waits for the receiver's answer.
  int answer_timeout_ms = 500;
};

// "none", "file:PATH" or "tcp:HOST:PORT"; nothing (and `error` set) when malformed.
std::optional<SerialSpec> ParseSerialSpec(std::string_view text, std::string* error);

// The attachment that `spec` names; null with `error` set when it cannot be
// made (a file that cannot be opened for appending).
std::unique_ptr<SerialAttachment> MakeSerialAttachment(const SerialSpec& spec, SerialAttachment::Note note,
                                                       std::string* error);

}  // namespace terminal
