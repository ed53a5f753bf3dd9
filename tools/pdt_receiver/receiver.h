// pdt-receiver's server: accepts the terminals' connections, speaks the
// packet protocol (terminal/link/PROTOCOL.md) and appends each record to
// the output file before it acknowledges it. One thread, one poll loop;
// what a connection may hold is bounded (the longest record, one frame
// being read), and so is the number of connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "terminal/link/link_payloads.h"
#include "terminal/link/packet_protocol.h"
#include "tools/pdt_receiver/transfer_log.h"

namespace receiver {

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  std::string out;
  bool allow_remote = false;
  bool sync = false;   // fdatasync before each acknowledgement
  bool quiet = false;  // no line per record
  // The longest record taken, in received bytes; a longer one is refused
  // and its connection closed. The longest text the terminal's sender
  // hands over is 32767 bytes, each of which may travel as two.
  size_t max_record = 65536;
  // Connections open at once; more wait until one ends.
  size_t max_connections = 1000;
  // The highest protocol version spoken (1 serves as an old receiver would).
  int max_version = terminal::link::kVersion;
  long fail_after = -1;        // refuse once this many records are stored
  long drop_every = 0;         // ignore every K-th data frame
  int delay_ms = 0;            // before answering each data frame
  long disconnect_after = -1;  // close the connection that stored the N-th record, once
};

struct Totals {
  long records = 0;
  long bytes = 0;
  long connections = 0;
  long refused = 0;     // records refused (cannot store)
  long dropped = 0;     // data frames dropped on purpose
  long incomplete = 0;  // records cut off by a connection's end
  long repeats = 0;     // records of a transfer sent again after they were stored
};

class Receiver {
 public:
  // `log` receives the per-record and summary lines (stdout).
  Receiver(Options options, std::FILE* log);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Opens the output and the listening socket; false with `error` set.
  bool Start(std::string* error);
  // The port listened on (after Start).
  uint16_t port() const { return port_; }
  // Serves until SIGINT or SIGTERM; returns the exit status.
  int Run();
  const Totals& totals() const { return totals_; }

 private:
  struct Connection;
  // What a sequenced frame came to.
  enum class Outcome { kTaken, kRefused, kOutOfOrder, kTooLong };
  using Clock = std::chrono::steady_clock;

  // Accepts what waits; when descriptors run out, stops accepting a while.
  void Accept();
  // The listening socket is polled: below the connection limit and not
  // backing off.
  bool Accepting(Clock::time_point now);
  // False when the connection is to be closed.
  bool Serve(Connection& connection);
  bool Handle(Connection& connection, const terminal::link::Frame& frame);
  bool HandleHello(Connection& connection, const terminal::link::Frame& frame);
  bool HandleSequenced(Connection& connection, const terminal::link::Frame& frame);
  Outcome TakePacket(Connection& connection, const std::string& text);
  Outcome TakePiece(Connection& connection, const std::string& payload);
  Outcome EndPlain(Connection& connection);
  // Drops the record that grew too long.
  Outcome TooLong(Connection& connection);
  // Stores one record, with a line feed added when `whole_line` and it has
  // none; false when it cannot.
  bool Store(Connection& connection, std::string record, bool whole_line);
  // Writes the first records of `bytes` (their sizes in order) in one
  // write, as many as may still be stored; the number written.
  size_t WriteRecords(Connection& connection, std::string bytes, std::span<const size_t> sizes);
  // The complete lines of the raw path's bytes, each a record; false when
  // one of them, or what waits for its line feed, is too long.
  bool StorePlainLines(Connection& connection);
  bool CanStore() const;
  // True once, when the records stored since `records_before` reached --disconnect-after.
  bool DisconnectDue(Connection& connection, long records_before);
  bool Answer(Connection& connection, terminal::link::FrameType type, uint16_t sequence, std::string payload = {});
  // Logs why `connection` is closed; false, for the caller to return.
  bool Refuse(Connection& connection, const std::string& why);
  void TellReady(bool ready);
  void Close(int fd);

  Options options_;
  std::FILE* log_;
  int out_fd_ = -1;
  int listen_fd_ = -1;
  int signal_fd_ = -1;
  uint16_t port_ = 0;
  bool failed_ = false;  // a write to the output failed
  bool disconnected_ = false;
  long data_frames_ = 0;
  Clock::time_point accept_again_{};  // after descriptors ran out
  bool out_of_descriptors_ = false;
  bool at_limit_ = false;
  Totals totals_;
  TransferLog transfers_;
  std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace receiver
